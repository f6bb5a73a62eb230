// The door as a telnet server (a telnetd line) under what a hostile caller
// sends. Byte 0: bit 0 makes the caller's terminal UTF-8; bit 1 makes the
// caller a flooder, who sends the rest of the input over and over (128 KiB
// in all, in pieces of 4 KiB) and reads none of the door's answers until the
// door stops reading; bits 2-7 the size of the pieces the bytes come in
// otherwise (1-64). The rest is what
// the caller sends, on a socket the door's line serves.
//
// The line's memory must stay bounded (its output within the cap and one
// read's answers, its input within its cap), and the keys the door reads must
// be exactly what the caller typed: the data bytes left once every telnet
// command and whole subnegotiation is taken out (IAC IAC one 0xFF, CR NUL and
// CR LF one CR), then, on a UTF-8 line, decoded as one stream. So no option
// request, nothing of a subnegotiation however long, and no split read ever
// becomes a key. What the line learnt of the terminal must be in range.
#include "fuzz/support.h"

#include "pc/cp437.h"
#include "pc/hostline.h"
#include "pc/telnet.h"

#include <algorithm>
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using pc::TelnetFilter;
constexpr uint8_t kIac = TelnetFilter::kIac;

// The data bytes of a telnet stream, by the protocol's rules.
std::vector<uint8_t> TypedBytes(const std::vector<uint8_t>& wire) {
    std::vector<uint8_t> data;
    bool cr = false;
    size_t i = 0, n = wire.size();
    auto command = [&] { // wire[i] follows an IAC
        uint8_t c = wire[i++];
        if (c == kIac) {
            data.push_back(kIac);
            cr = false;
        } else if (c >= TelnetFilter::kWill && c <= TelnetFilter::kDont) {
            ++i; // the option byte
        } else if (c == TelnetFilter::kSb) {
            // Up to IAC SE; IAC IAC is a parameter byte; IAC and any other
            // command ends it, and that command counts.
            for (;;) {
                while (i < n && wire[i] != kIac) ++i;
                if (i + 1 >= n) {
                    i = n;
                    return false;
                }
                if (wire[i + 1] == kIac) {
                    i += 2;
                    continue;
                }
                if (wire[++i] != TelnetFilter::kSe) return true;
                ++i;
                return false;
            }
        }
        return false;
    };
    while (i < n) {
        uint8_t b = wire[i++];
        if (b == kIac) {
            while (i < n && command()) {
            }
        } else if (cr && (b == 0 || b == '\n')) {
            cr = false;
        } else {
            data.push_back(b);
            cr = b == '\r';
        }
    }
    return data;
}

// What the caller's side of the socket takes of the door's output.
void Drain(int fd) {
    uint8_t buf[65536];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool utf8 = data[0] & 1, flood = data[0] & 2;
    const size_t piece = 1 + (data[0] >> 2);
    std::vector<uint8_t> wire(data + 1, data + size);
    if (flood && !wire.empty())
        while (wire.size() < (128u << 10)) wire.insert(wire.end(), data + 1, data + size);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    const int door = fds[0], caller = fds[1];
    int small = 4096; // both ends: a flood stalls the door soon
    ::setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(caller, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    std::vector<uint8_t> typed;
    {
        pc::HostLine line("COM1", door, door);
        line.set_telnet_server();
        if (utf8) line.set_utf8(true);
        // One read of 4096 bytes answers at most three bytes for each.
        const size_t output_bound = pc::HostLine::kOutputCap + 3 * 4096 + 64;
        const size_t input_bound = pc::HostLine::kInputCap + 4096;
        bool reading = !flood; // a flooder starts reading once the door stops
        size_t sent = 0;
        int idle = 0, stuck = 0;
        while (idle < 2) {
            size_t n = std::min(flood ? 4096 : piece, wire.size() - sent);
            ssize_t w = n ? ::write(caller, wire.data() + sent, n) : 0;
            if (w > 0) sent += size_t(w);
            line.after_wait(0);
            fuzz::Check(line.pending_output() <= output_bound, "output past its bound");
            fuzz::Check(line.available() <= input_bound, "input past its bound");
            for (int b; (b = line.read()) >= 0;) typed.push_back(uint8_t(b));
            if (reading) Drain(caller);
            if (sent == wire.size()) {
                // All sent: the rounds go on while the socket holds some or
                // answers wait, which the caller now reads.
                int unread = 0;
                ::ioctl(door, FIONREAD, &unread);
                idle = unread || line.pending_output() ? 0 : idle + 1;
                reading = true;
            } else if (w > 0) {
                stuck = 0;
            } else {
                // The door has stopped reading: the flooder reads from now
                // on, and the door must go on.
                fuzz::Check(!reading || ++stuck < 1000, "the door stopped reading for good");
                reading = true;
            }
        }
        fuzz::Check(!line.hung_up(), "the line hung up");
        const pc::TelnetTerminal& term = line.telnet_filter()->terminal();
        fuzz::Check(term.type.size() <= 40, "terminal type too long");
        for (char c : term.type) fuzz::Check(c > 0x20 && c < 0x7F, "terminal type unprintable");
        fuzz::Check(term.columns >= 0 && term.columns <= 0xFFFF && term.rows >= 0 &&
                        term.rows <= 0xFFFF,
                    "window size out of range");
    }
    ::close(door);
    ::close(caller);

    std::vector<uint8_t> expected = TypedBytes(wire);
    if (utf8) {
        std::vector<uint8_t> decoded;
        pc::Utf8Decoder().input(expected.data(), expected.size(), decoded);
        expected.swap(decoded);
    }
    fuzz::Check(typed == expected, "the keys read are not what the caller typed");
    return 0;
}
