// The lines behind the serial ports (board/line.h).
//
// HostLine is a real line on the host: a serial device through termios, or a
// stream descriptor (a socket, a pipe pair, a pty) handed over by a BBS.
#pragma once

#include "board/line.h"
#include "board/machine.h"
#include "host/telnet.h"
#include "host/utf8.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <termios.h>
#include <vector>

namespace pc {

// Puts a stream line on inherited descriptor `fd` behind a COM port of a
// built machine (host/lines.cpp), for a BBS that names the caller's connection
// by descriptor in its drop file. The port is the one already wired to that
// descriptor if there is one, else the first of COM1..COM4 left unwired by the
// machine options. `telnet` makes it a telnet line. Returns the port, 1-4;
// 0 when `fd` is not an open descriptor; -1 when every port is wired to
// something else.
int attach_handle_line(Machine& m, int fd, bool telnet);

// A line on the host.
//
// A stream (socket, pipe pair, pty, or a terminal without modem lines) has
// CTS and DSR up and DCD up until the far side hangs up: end of file, EIO,
// POLLHUP, EPIPE, or an end signal to the program. It is not paced to the rate.
// A serial device (a terminal whose modem lines can be read) takes its speed
// and format from the UART and DTR and RTS from the modem control register,
// and gives CTS, DSR, RI and DCD.
//
// A telnet line (set_telnet) carries the telnet protocol on top: data bytes
// 0xFF are doubled on the way out, and commands and option negotiation are
// taken out of what comes in (host/telnet.h). Behind a BBS it answers nothing;
// as the server (set_telnet_server) it negotiates, its answers going out with
// the door's output, and greet() learns the caller's terminal before the
// program's first byte.
//
// A line whose caller's terminal speaks UTF-8 (set_utf8) translates: each
// byte the program sends goes as the UTF-8 form of its CP437 glyph, and what
// the caller types comes in as CP437 (host/utf8.h). Every other line carries
// the program's bytes as they are.
//
// Output is buffered: it is written when the machine is about to wait, when
// the buffer reaches a threshold, and otherwise within a few milliseconds.
// Input is read when a wait ends and every few milliseconds while the program
// runs; between those, an instruction boundary costs one clock comparison.
class HostLine : public Line, public Poller, public Machine::Owned {
  public:
    // Inherited descriptors (the program's standard streams, fd:N); they are
    // left open at the end, with their file flags and terminal settings put
    // back.
    HostLine(std::string name, int in_fd, int out_fd);
    // A device by path. `lazy`: opened on first use (activate), and a failure
    // then reads as a line without carrier, reported by open_problem() or
    // else on standard error when the machine ends. Otherwise open_device()
    // is called by the wiring.
    HostLine(std::string name, std::string path, bool lazy);
    ~HostLine() override;
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    bool open_device(std::string& error);
    bool hung_up() const { return hung_up_; }
    // Why opening the device on first use failed ("DEVICE: reason"), or "".
    // The program has been told: the line no longer says it at the end.
    std::string open_problem();

    // A port left unwired: the default device, not opened yet.
    bool spare() const { return lazy_; }
    // Turns a spare line into a line on inherited descriptor `fd` (left open
    // at the end, like fd:N), for a descriptor the program learns of only
    // after the machine is built.
    void adopt(int fd);
    // True when the line is on descriptor `fd` or on the same open file.
    bool uses(int fd) const;
    // A telnet line behind a BBS's server (answers nothing), or off.
    void set_telnet(bool on);
    // The bytes read from and written to the descriptors go to `trace`
    // (board/trace.h) too, as they are on the wire.
    void set_trace(Trace* trace) { trace_ = trace; }
    // A telnet line whose server is the door: its opening offers go out first.
    void set_telnet_server();
    bool telnet() const { return telnet_ != nullptr; }
    const TelnetFilter* telnet_filter() const { return telnet_.get(); }

    // The caller's terminal speaks UTF-8: the line translates both ways.
    void set_utf8(bool on);
    bool utf8() const { return utf8_out_ != nullptr; }
    // The character set of the caller's terminal is to be found out by the
    // greeting (a telnet server line only).
    void detect_charset() { detect_charset_ = true; }

    // The greeting of a telnet server line, before the program runs: the
    // door's offers and questions go out, and it waits at most kGreetingUs
    // (less when every answer has come) for the terminal type, the window
    // size and, when the character set is to be detected, the answer to a
    // cursor-position probe after a two-byte UTF-8 character: a terminal
    // that moved one column speaks UTF-8, one that moved two shows bytes.
    // What the client sent that is not an answer is thrown away. The
    // outcome goes to the trace. Nothing happens on another line.
    void greet();
    static constexpr int64_t kGreetingUs = 3000000;
    // The probe goes once the options are settled, or this long after the
    // offers for a client that says nothing of them.
    static constexpr int64_t kProbeAfterUs = 1000000;
    // One line that says what the greeting learnt: "terminal TYPE, WxH, UTF-8".
    std::string terminal_summary() const;

    // A caller's line of the wiring holds what the caller types until the
    // port raises RTS, as a modem with hardware flow control does: keys typed
    // before the program opens the port wait for it, instead of landing in a
    // receive register that opening the port clears.
    void hold_input_until_rts() { hold_input_ = true; }

    size_t available() const override {
        return hold_input_ && !port_rts_ ? 0 : in_.size() - in_head_;
    }
    int read() override;
    bool room() const override { return pending_output() < kOutputCap; }
    void write(uint8_t b) override {
        if (out_fd_ < 0 || hung_up_) return; // nobody there: the byte is gone
        if (bytewise_ || out_.size() == out_.capacity() || out_.size() + 1 >= flush_at_)
            [[unlikely]]
            return write_slow(b);
        // Room in the buffer, so push_back cannot grow it (the compiler is
        // told, and keeps the growth out of this path), and no flush due.
        if (std::to_address(out_.end()) == out_.data() + out_.capacity()) __builtin_unreachable();
        out_.push_back(b);
    }
    size_t write_run(const uint8_t* s, size_t n) override;
    ModemInputs modem() const override;
    void set_control(bool dtr, bool rts) override;
    void set_format(uint16_t divisor, uint8_t lcr) override;
    void activate() override;

    void poll(int64_t now_us) override {
        if (now_us >= due_us_) service(now_us);
    }
    void fds(std::vector<int>& out) const override;
    void out_fds(std::vector<int>& out) const override;
    int64_t max_wait_us() const override;
    void before_wait() override { flush(); }
    void after_wait(int64_t now_us) override {
        news_ = false;
        service(now_us);
        // The program woke, for a key perhaps: the first byte it writes to a
        // line with nothing queued goes at once, as an idle UART sends it, so
        // that a key's echo (or the first byte of a visit) does not wait for
        // the rest of the program's work; the bytes after it collect until
        // the next wait, the service interval or a threshold's worth.
        if (pending_output() == 0) flush_at_ = out_.size() + 1;
    }

    // Output pending, for tests and benchmarks.
    size_t pending_output() const { return out_.size() - out_head_; }

    static constexpr size_t kFlushThreshold = 4096;
    // Output held for a far side that is not reading: past this the port
    // sees no room (its transmitter stays full) and the program waits.
    static constexpr size_t kOutputCap = 64 << 10;
    // Input read ahead of the program.
    static constexpr size_t kInputCap = 1 << 20;
    static constexpr int64_t kServiceIntervalUs = 2000;
    // How often a wait looks at a serial device's modem lines, which poll()
    // cannot wait on.
    static constexpr int64_t kModemLookUs = 250000;

  private:
    void setup_descriptors();
    void service(int64_t now_us);
    void read_input();
    void flush();
    // write() of a byte for a telnet line, a full buffer or a flush due. Out
    // of line, so that the plain byte's path stays short.
    [[gnu::noinline]] void write_slow(uint8_t b);
    void telnet_output(uint8_t b);
    void utf8_output(uint8_t b);
    void take_input(const uint8_t* buf, size_t n);
    // Telnet answers wait in the output: while it is full the line reads
    // nothing more, so a client that asks and never reads is not answered
    // without end.
    bool input_stopped() const { return telnet_ && pending_output() >= kOutputCap; }
    void hang_up();
    void apply_format();
    void apply_control();

    std::string name_;
    Trace* trace_ = nullptr;
    std::string path_;
    int in_fd_ = -1, out_fd_ = -1;
    bool own_fd_ = false; // opened by path: closed at the end
    bool lazy_ = false;   // not yet opened
    bool dead_ = false;   // a lazy open failed
    std::string dead_reason_;
    bool dead_reported_ = false;
    bool socket_ = false;    // send/recv with MSG_DONTWAIT; file flags untouched
    bool has_modem_ = false; // TIOCMGET works: a serial device
    bool hung_up_ = false;
    int in_flags_ = -1, out_flags_ = -1; // file flags to put back, -1 = unchanged
    bool term_saved_ = false;
    termios term_saved_attr_{};
    int term_fd_ = -1;
    ModemInputs device_modem_;
    bool dtr_ = false, rts_ = false;
    bool hold_input_ = false, port_rts_ = false;
    bool news_ = false; // room again or a hang-up since the last wait
    uint16_t divisor_ = 0;
    uint8_t lcr_ = 0x03;
    int64_t due_us_ = 0;
    std::vector<uint8_t> in_;
    size_t in_head_ = 0;
    std::vector<uint8_t> out_;
    size_t out_head_ = 0; // out_ before this has gone
    // out_'s size that calls for a flush: 1 on a line idle since the start
    // or the last wait (the first byte goes at once, see after_wait).
    size_t flush_at_ = 1;
    std::unique_ptr<TelnetFilter> telnet_;
    // The bytes a UTF-8 caller is sent for each byte, and its typing's decoder.
    const Utf8Forms* utf8_out_ = nullptr;
    Utf8Decoder utf8_in_;
    bool detect_charset_ = false;
    bool bytewise_ = false; // telnet or UTF-8: each byte of output is looked at
    int size_reports_ = 0;  // window sizes the trace has been told of
};

// SIGPIPE ignored; SIGHUP, SIGTERM and SIGINT caught: none ends the program
// at once. The first of the three to come reads as loss of carrier on every
// line, and end_signal_name() names it from then on (null before).
void install_line_signal_handlers();
// Makes the machine's waits end when one of them comes.
void watch_end_signals(Machine& m);
// True for the program's own descriptors behind that (never a caller's line).
bool is_end_signal_pipe(int fd);
const char* end_signal_name();

} // namespace pc
