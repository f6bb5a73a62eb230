// The telnet layer of a socket line. It works at one of two ends.
//
// Behind a BBS (telnet:fd:N, a DOOR32.SYS comm type 2): what the BBS's telnet
// server hands a door is the raw connection, on which the caller's client may
// still send commands and option negotiation, and on which a data byte 0xFF
// must be sent twice. It answers nothing: the BBS's server negotiated the
// session before the door started, and a reply from the door to a late
// answer of the client would start the negotiation over.
//
// As the server (telnetd:fd:N): the door is the telnet server the client
// connected to. It offers WILL ECHO, WILL SUPPRESS-GO-AHEAD and WILL BINARY
// and asks DO BINARY, as BBS telnet servers do, so that a plain client goes to
// character mode, leaves the echo to the door, and passes CP437 high bytes and
// bare CRs as they are; and it asks DO TERMINAL-TYPE (RFC 1091) and DO NAWS
// (RFC 1073), to learn the caller's terminal. It answers the client's WILL,
// WONT, DO and DONT by the rules of RFC 854, 857 and 858, keeping each
// option's state on both sides (RFC 1143's states, without its queue): a
// request that would not change an option's state gets no answer, so no two
// ends can loop. It accepts ECHO, SUPPRESS-GO-AHEAD and BINARY on its side,
// BINARY, SUPPRESS-GO-AHEAD, TERMINAL-TYPE and NAWS on the client's, and
// refuses every other option. A client that will send its terminal type is
// asked for it (SB TERMINAL-TYPE SEND); its IS answer and every window size
// the client reports are kept (terminal()). While the client has not agreed
// to the door's BINARY, a CR the door sends goes as CR NUL.
//
// Input at either end: IAC IAC gives one 0xFF; IAC WILL/WONT/DO/DONT and their
// option byte, IAC SB ... IAC SE and every other IAC command are taken out;
// CR NUL and CR LF (what a client sends for Enter) read as one CR. The filter
// keeps its state between reads, so a sequence split over two reads is still
// taken out. A subnegotiation longer than kMaxSubnegotiation bytes is
// dropped whole, up to its IAC SE: none of it is ever data. One that a
// command ends instead (the client left it open) ends there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// What a client told the server of its terminal.
struct TelnetTerminal {
    std::string type;          // the TERMINAL-TYPE IS answer; empty when none came
    int columns = 0, rows = 0; // the last NAWS report; 0 when none came (or unknown)
    // The client has answered the door's DO TERMINAL-TYPE (WONT, or WILL and
    // then its IS) and its DO NAWS (WONT, or WILL and then a size).
    bool type_settled = false, size_settled = false;
    int size_reports = 0; // how many NAWS reports came
};

class TelnetFilter {
  public:
    enum class End : uint8_t { BehindBbs, Server };
    explicit TelnetFilter(End end = End::BehindBbs) : end_(end) {}

    // The server's opening offers (nothing behind a BBS), to be sent first.
    void start(std::vector<uint8_t>& out);
    // Appends the data bytes of `n` received bytes to `out`, and the answers
    // to the client's negotiation to `replies`.
    void input(const uint8_t* data, size_t n, std::vector<uint8_t>& out,
               std::vector<uint8_t>& replies);
    void input(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
        std::vector<uint8_t> replies;
        input(data, n, out, replies);
    }
    // Appends one data byte as it goes on the connection.
    void output(uint8_t b, std::vector<uint8_t>& out) const {
        out.push_back(b);
        if (b == kIac) out.push_back(kIac);
        if (b == '\r' && end_ == End::Server && us_[kBinary] != Q::Yes) out.push_back(0);
    }

    // How many of the first `n` bytes of `s` output() sends as they are,
    // one each: those before the first IAC, or CR while a CR goes with NUL.
    size_t plain_prefix(const uint8_t* s, size_t n) const;

    // Whether an option is on at the door's end (us) or the client's (him).
    bool us(uint8_t option) const { return us_[option] == Q::Yes; }
    bool him(uint8_t option) const { return him_[option] == Q::Yes; }
    const TelnetTerminal& terminal() const { return terminal_; }
    bool server() const { return end_ == End::Server; }

    static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                             kSb = 250, kSe = 240;
    static constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;
    static constexpr uint8_t kIs = 0, kSend = 1; // TERMINAL-TYPE's subcommands
    static constexpr size_t kMaxSubnegotiation = 256;

  private:
    enum class State : uint8_t {
        Data,   // plain data
        Iac,    // after IAC: the command byte
        Option, // after WILL/WONT/DO/DONT: the option byte
        Sub,    // inside SB ... IAC SE
        SubIac, // IAC inside a subnegotiation
    };
    // An option's state at one end (RFC 1143).
    enum class Q : uint8_t { No, Yes, WantNo, WantYes };
    void negotiate(uint8_t command, uint8_t option, std::vector<uint8_t>& replies);
    void settle(uint8_t option, bool on, std::vector<uint8_t>& replies);
    void subnegotiation();
    void sub_byte(uint8_t b) {
        if (sub_length_ < kMaxSubnegotiation) sub_[sub_length_] = b;
        if (sub_length_ <= kMaxSubnegotiation) ++sub_length_; // past the cap: stays there
    }
    static void send(uint8_t command, uint8_t option, std::vector<uint8_t>& out) {
        out.insert(out.end(), {kIac, command, option});
    }

    End end_;
    State state_ = State::Data;
    uint8_t command_ = 0;   // the negotiation command whose option byte is next
    size_t sub_length_ = 0; // bytes inside the subnegotiation so far, up to the cap + 1
    std::array<uint8_t, kMaxSubnegotiation> sub_{}; // its bytes, while they fit
    bool cr_ = false; // the last data byte was a CR: a NUL or LF after it is dropped
    std::array<Q, 256> us_{}, him_{};
    TelnetTerminal terminal_;
};

} // namespace pc
