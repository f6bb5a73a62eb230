// The telnet layer of a socket line: what a BBS's telnet server hands a door
// is the raw connection, on which the caller's client may still send commands
// and option negotiation, and on which a data byte 0xFF must be sent twice.
//
// Input: IAC IAC gives one 0xFF; IAC WILL/WONT/DO/DONT and their option byte,
// IAC SB ... IAC SE and every other IAC command are taken out; CR NUL and
// CR LF (what a client sends for Enter) read as one CR. The filter keeps its
// state between reads, so a sequence split over two reads is still taken out.
//
// It answers nothing: the BBS's server negotiated the session before the door
// started, and a reply from the door to a late answer of the client would
// start the negotiation over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

class TelnetFilter {
  public:
    // Appends the data bytes of `n` received bytes to `out`.
    void input(const uint8_t* data, size_t n, std::vector<uint8_t>& out);
    // Appends one data byte as it goes on the connection.
    static void output(uint8_t b, std::vector<uint8_t>& out) {
        out.push_back(b);
        if (b == kIac) out.push_back(kIac);
    }

    static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                             kSb = 250, kSe = 240;

  private:
    enum class State : uint8_t {
        Data,   // plain data
        Iac,    // after IAC: the command byte
        Option, // after WILL/WONT/DO/DONT: the option byte
        Sub,    // inside SB ... IAC SE
        SubIac, // IAC inside a subnegotiation
    };
    State state_ = State::Data;
    bool cr_ = false; // the last data byte was a CR: a NUL or LF after it is dropped
};

} // namespace pc
