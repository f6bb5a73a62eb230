#include "pc/telnet.h"

namespace pc {

void TelnetFilter::input(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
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
                state_ = State::Option;
            } else if (b == kSb) {
                state_ = State::Sub;
            } else {
                state_ = State::Data; // NOP, GA, AYT, a stray SE, ...: dropped
            }
            break;
        case State::Option: state_ = State::Data; break;
        case State::Sub:
            if (b == kIac) state_ = State::SubIac;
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
