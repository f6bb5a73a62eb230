#include "host/telnet.h"

#include <cstring>

namespace pc {

namespace {

bool we_take(uint8_t option) {
    return option == TelnetFilter::kBinary || option == TelnetFilter::kEcho ||
           option == TelnetFilter::kSga;
}

bool client_may(uint8_t option) {
    return option == TelnetFilter::kBinary || option == TelnetFilter::kSga;
}

} // namespace

size_t TelnetFilter::plain_prefix(const uint8_t* s, size_t n) const {
    if (const void* iac = std::memchr(s, kIac, n)) n = size_t(static_cast<const uint8_t*>(iac) - s);
    if (end_ == End::Server && us_[kBinary] != Q::Yes)
        if (const void* cr = std::memchr(s, '\r', n))
            n = size_t(static_cast<const uint8_t*>(cr) - s);
    return n;
}

void TelnetFilter::start(std::vector<uint8_t>& out) {
    if (end_ != End::Server) return;
    for (uint8_t option : {kEcho, kSga, kBinary}) {
        us_[option] = Q::WantYes;
        send(kWill, option, out);
    }
    him_[kBinary] = Q::WantYes;
    send(kDo, kBinary, out);
}

void TelnetFilter::negotiate(uint8_t command, uint8_t option, std::vector<uint8_t>& replies) {
    if (end_ != End::Server) return; // behind a BBS: the BBS's server answered
    switch (command) {
    case kWill: // the client will, or agrees to our DO
        switch (him_[option]) {
        case Q::No:
            if (client_may(option)) {
                him_[option] = Q::Yes;
                send(kDo, option, replies);
            } else {
                send(kDont, option, replies);
            }
            break;
        case Q::Yes: break;
        case Q::WantNo: him_[option] = Q::No; break; // answered our DONT with WILL: an error
        case Q::WantYes: him_[option] = Q::Yes; break;
        }
        break;
    case kWont:
        switch (him_[option]) {
        case Q::No: break;
        case Q::Yes:
            him_[option] = Q::No;
            send(kDont, option, replies);
            break;
        case Q::WantNo:
        case Q::WantYes: him_[option] = Q::No; break;
        }
        break;
    case kDo: // the client asks us to, or agrees to our WILL
        switch (us_[option]) {
        case Q::No:
            if (we_take(option)) {
                us_[option] = Q::Yes;
                send(kWill, option, replies);
            } else {
                send(kWont, option, replies);
            }
            break;
        case Q::Yes: break;
        case Q::WantNo: us_[option] = Q::No; break;
        case Q::WantYes: us_[option] = Q::Yes; break;
        }
        break;
    case kDont:
        switch (us_[option]) {
        case Q::No: break;
        case Q::Yes:
            us_[option] = Q::No;
            send(kWont, option, replies);
            break;
        case Q::WantNo:
        case Q::WantYes: us_[option] = Q::No; break;
        }
        break;
    }
}

void TelnetFilter::input(const uint8_t* data, size_t n, std::vector<uint8_t>& out,
                         std::vector<uint8_t>& replies) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = data[i];
        switch (state_) {
        case State::Data:
            if (b == kIac) {
                state_ = State::Iac; // a command between CR and NUL leaves them a pair
            } else if (cr_ && (b == 0 || b == '\n')) {
                cr_ = false;
            } else {
                out.push_back(b);
                cr_ = b == '\r';
            }
            break;
        case State::Iac:
            if (b == kIac) {
                out.push_back(kIac);
                cr_ = false;
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                command_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                sub_length_ = 0;
                state_ = State::Sub;
            } else {
                state_ = State::Data; // NOP, GA, AYT, a stray SE, ...: dropped
            }
            break;
        case State::Option:
            negotiate(command_, b, replies);
            state_ = State::Data;
            break;
        case State::Sub:
            if (++sub_length_ > kMaxSubnegotiation) {
                // Too long for any subnegotiation the door could meet: it is
                // dropped, and this byte is data again.
                state_ = State::Data;
                --i;
            } else if (b == kIac) {
                state_ = State::SubIac;
            }
            break;
        case State::SubIac:
            if (b == kSe) {
                state_ = State::Data;
            } else if (b == kIac) {
                state_ = State::Sub; // a doubled 0xFF inside the parameters
            } else {
                // A client that left its subnegotiation open: what follows
                // is a command of its own, so the data after it is not lost.
                state_ = State::Iac;
                --i;
            }
            break;
        }
    }
}

} // namespace pc
