// The sysop's terminal: the virtual screen drawn with curses, the sysop's keys
// turned into BIOS keys, the bell and the sysop's shell. Without a terminal
// (headless) the DOS console text goes to the host's standard error instead,
// unless that is one of the caller's lines.
#pragma once

#include "board/machine.h"
#include "host/options.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct screen; // curses' SCREEN

namespace pc {

struct Curses;

// ---------------------------------------------------------------- keys

// One key as curses reads it: a function-key code (KEY_...) or a character
// (a Unicode code point; control characters as themselves).
struct TermKey {
    bool is_code = false;
    int32_t value = 0;
};

// The BIOS key for one key: 0-255 for a key with a character (CP437), 256 +
// scan code for one without, -1 for a key the PC keyboard does not have.
// `alt` is set when the key came right after an ESC.
int bios_key(TermKey k, bool alt = false);

// Decodes the keys read in one go: ESC followed by a letter or digit is ALT
// with that key; any other ESC is the Escape key itself.
void decode_keys(const std::vector<TermKey>& in, std::vector<int>& out);

// Puts a BIOS key into the machine's keyboard buffer.
void push_bios_key(KeyBuffer& kb, int code);

// ---------------------------------------------------------------- terminal

// What the console of the wiring can end with (the terminal or the headless
// echo): leave the terminal, show the last screen.
class LocalConsole : public Poller {
  public:
    ~LocalConsole() override;
    virtual void close() = 0;
};

class Terminal : public LocalConsole {
  public:
    // Draws onto terminal `fd` (taken over; closed on failure too) of type
    // `term_type` (null: $TERM). `own_tty` says the device is the process's
    // controlling terminal. Null with a one-line message when curses cannot
    // use it.
    static std::unique_ptr<Terminal> open(Machine& m, int fd, const char* term_type, bool own_tty,
                                          std::string& error);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void poll(int64_t now_us) override;
    void fds(std::vector<int>& out) const override;
    int64_t max_wait_us() const override;
    void before_wait() override;
    void after_wait(int64_t now_us) override;

    // Draws what changed since the last draw; true when anything was written.
    bool draw();
    // Reads the waiting keys into the machine's keyboard buffer.
    void read_keys();
    // Runs the sysop's shell on this terminal; its exit status, or -1.
    int run_shell();
    void bell();
    // Leaves curses, restores the terminal and prints the last screen as text.
    void close() override;

    static constexpr int kRows = 25, kCols = 80;
    static constexpr int64_t kIntervalUs = 10000;

  private:
    Terminal(Machine& m, int fd, bool own_tty);
    void setup_colours();
    int pair_of(int fg, int bg) const;
    // Writes cells `first` to `last` of `row` from video memory's `cells`
    // (character and attribute bytes of the whole row) into the window.
    void put_cells(int row, int first, int last, const uint8_t* cells);
    // True when the next look is due at `now_us`.
    bool due(int64_t now_us) const;
    // True when the terminal shows what video memory and the cursor hold.
    bool drawn() const;
    void print_last_screen();

    Machine& m_;
    int fd_;
    bool own_tty_;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    const Curses* c_ = nullptr; // the library, loaded at open
    ::screen* scr_ = nullptr;
    bool open_ = false;
    bool full_ = true; // next draw writes every cell
    std::array<uint8_t, kRows * kCols * 2> last_{};
    int last_row_ = -1, last_col_ = -1, last_visible_ = -1;
    int64_t next_us_ = 0;
    bool held_ = false; // a draw waits for the interval's end
    bool colour_ = false, bright_colours_ = false;
    int pair_base_ = 0;
    std::array<wchar_t, 256> glyphs_{};
};

// The console text of a headless machine, copied to `fd` as UTF-8: CR and BEL
// dropped, LF kept. Written a line at a time and whenever the machine waits.
class HeadlessEcho : public LocalConsole {
  public:
    HeadlessEcho(Machine& m, int fd);
    int fd() const { return fd_; }
    // Stops the echo, throwing away what it has not written yet.
    void stop() {
        buf_.clear();
        close();
    }
    ~HeadlessEcho() override;
    void poll(int64_t) override {}
    void before_wait() override { flush(); }
    void after_wait(int64_t) override {}
    void put(uint8_t c);
    void flush();
    void close() override;

  private:
    Machine& m_;
    int fd_;
    bool open_ = true;
    std::string buf_;
};

// True when `fd` is the same open file (device and inode) as one of the lines
// wired in `opts`: "stdio" is fds 0 and 1, "fd:N" and "telnet:fd:N" fd N, a
// device its path.
bool is_wired_line(int fd, const MachineOptions& opts);

// A caller's line has been put on descriptor `fd` at run time (a DOOR32.SYS
// handle): when the headless console's text goes to the same open file, it
// stops, so that nothing meant for the sysop reaches the caller.
void caller_line_attached(int fd);

} // namespace pc
