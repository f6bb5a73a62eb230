/*
 * Separates a caller's data from the telnet commands mixed into it and, as the server, negotiates
 * options. input() is a state machine whose state lives in the object, so a command may be split
 * between two reads at any byte. It hands finished option commands to negotiate() and finished
 * parameter blocks to subnegotiation(), which fills terminal_. Each option has two separate
 * states, us_ for our side and him_ for the client's. Answers are appended to `replies` for the
 * caller to send; behind a BBS there are none.
 */
#include "host/telnet.h"

#include <cstring>

namespace pc {

namespace {

// The same three options start() offers; a DO for another one is answered WONT.
bool we_take(uint8_t option) {
    return option == TelnetFilter::kBinary || option == TelnetFilter::kEcho ||
           option == TelnetFilter::kSga;
}

// Echo is absent, so a client's WILL ECHO gets DONT. Binary and SGA are in both lists because
// telnet agrees each direction by itself.
bool client_may(uint8_t option) {
    return option == TelnetFilter::kBinary || option == TelnetFilter::kSga ||
           option == TelnetFilter::kTtype || option == TelnetFilter::kNaws;
}

// The longest terminal type kept (RFC 1091 allows 40 characters).
constexpr size_t kMaxTerminalType = 40;

} // namespace

// Counts the leading bytes that can go out untouched; 0 means the first one needs handling. The
// second search covers just what the first left, so the nearer stop wins: for 'a', 'b', CR, 0xFF
// the result is 2, or 3 once our binary mode is on.
size_t TelnetFilter::plain_prefix(const uint8_t* s, size_t n) const {
    if (const void* iac = std::memchr(s, kIac, n)) n = size_t(static_cast<const uint8_t*>(iac) - s);
    // Outside binary mode telnet gives a CR meaning together with the byte after it, so it cannot
    // pass as plain data.
    if (end_ == End::Server && us_[kBinary] != Q::Yes)
        if (const void* cr = std::memchr(s, '\r', n))
            n = size_t(static_cast<const uint8_t*>(cr) - s);
    return n;
}

// WantYes is recorded with each offer so that negotiate() takes the client's agreement as an
// answer. Left at No, a DO would be met with a second WILL.
void TelnetFilter::start(std::vector<uint8_t>& out) {
    if (end_ != End::Server) return;
    for (uint8_t option : {kEcho, kSga, kBinary}) {
        us_[option] = Q::WantYes;
        send(kWill, option, out);
    }
    for (uint8_t option : {kBinary, kTtype, kNaws}) {
        him_[option] = Q::WantYes;
        send(kDo, option, out);
    }
}

// The client's side of an option has just turned on or off.
void TelnetFilter::settle(uint8_t option, bool on, std::vector<uint8_t>& replies) {
    // Agreeing to TTYPE does not yet give the type: it has to be asked for, and type_settled waits
    // for the reply. A refusal settles it at once with nothing learnt. NAWS needs no question, as
    // the client sends its size unasked.
    if (option == kTtype) {
        if (on)
            replies.insert(replies.end(), {kIac, kSb, kTtype, kSend, kIac, kSe});
        else
            terminal_.type_settled = true;
    } else if (option == kNaws && !on) {
        terminal_.size_settled = true;
    }
}

void TelnetFilter::subnegotiation() {
    // sub_ starts with the option byte; the framing IAC SB and IAC SE are not in it.
    if (end_ != End::Server || sub_length_ == 0) return;
    const uint8_t* p = sub_.data();
    if (p[0] == kTtype && sub_length_ >= 2 && p[1] == kIs && him_[kTtype] == Q::Yes) {
        terminal_.type.clear();
        // Spaces, control bytes and bytes from 0x7F up become '?', so the name stays one printable
        // word.
        for (size_t i = 2; i < sub_length_ && terminal_.type.size() < kMaxTerminalType; ++i)
            terminal_.type += p[i] > 0x20 && p[i] < 0x7F ? char(p[i]) : '?';
        terminal_.type_settled = true;
    } else if (p[0] == kNaws && sub_length_ == 5 && him_[kNaws] == Q::Yes) {
        // Two 16-bit numbers, high byte first: 0, 80, 0, 24 is 80 by 24. input() has already
        // undone doubled 0xFF bytes, so a width of 255 still makes five bytes. A later report
        // replaces the size.
        terminal_.columns = p[1] << 8 | p[2];
        terminal_.rows = p[3] << 8 | p[4];
        terminal_.size_settled = true;
        ++terminal_.size_reports;
    }
}

// A reply goes out when the client opens a change, not when it answers ours or repeats what is
// already agreed; otherwise two ends could acknowledge each other forever.
void TelnetFilter::negotiate(uint8_t command, uint8_t option, std::vector<uint8_t>& replies) {
    if (end_ != End::Server) return; // behind a BBS: the BBS's server answered
    switch (command) {
    case kWill: // the client will, or agrees to our DO
        switch (him_[option]) {
        case Q::No:
            if (client_may(option)) {
                him_[option] = Q::Yes;
                send(kDo, option, replies);
                settle(option, true, replies);
            } else {
                send(kDont, option, replies);
            }
            break;
        case Q::Yes: break;
        case Q::WantNo: him_[option] = Q::No; break; // answered our DONT with WILL: an error
        // Our DO is answered, so no second DO is sent.
        case Q::WantYes:
            him_[option] = Q::Yes;
            settle(option, true, replies);
            break;
        }
        break;
    case kWont:
        switch (him_[option]) {
        case Q::No: break;
        case Q::Yes:
            him_[option] = Q::No;
            send(kDont, option, replies);
            settle(option, false, replies);
            break;
        case Q::WantNo:
        // A refusal of our DO needs no reply, but settle() must still hear of it, or the greeting
        // would go on waiting for this answer.
        case Q::WantYes:
            him_[option] = Q::No;
            settle(option, false, replies);
            break;
        }
        break;
    // The mirror of the two cases above for our own side. settle() is not called, since our
    // options tell nothing about the terminal.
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
            // For binary this makes plain_prefix() stop at CR again.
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
                // Enter may come as CR NUL or CR LF; the CR has gone through already, so its
                // partner is dropped. An LF without a CR before it is kept.
                cr_ = false;
            } else {
                out.push_back(b);
                cr_ = b == '\r';
            }
            break;
        case State::Iac:
            if (b == kIac) {
                out.push_back(kIac);
                // A doubled 0xFF is a data byte, so it parts a CR from a NUL or LF that comes
                // later.
                cr_ = false;
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                // Kept in the object because the option byte may arrive with the next read.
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
            if (b == kIac)
                state_ = State::SubIac;
            else
                sub_byte(b);
            break;
        case State::SubIac:
            if (b == kSe) {
                // One too long for any the door could meet is dropped whole.
                if (sub_length_ <= kMaxSubnegotiation) subnegotiation();
                state_ = State::Data;
            } else if (b == kIac) {
                sub_byte(kIac); // a doubled 0xFF inside the parameters
                state_ = State::Sub;
            } else {
                // A client that left its subnegotiation open: what follows
                // is a command of its own, so the data after it is not lost.
                state_ = State::Iac;
                // The loop's ++i brings the same byte back, now read as a command. At i = 0 the
                // unsigned index wraps and returns to 0.
                --i;
            }
            break;
        }
    }
}

} // namespace pc
