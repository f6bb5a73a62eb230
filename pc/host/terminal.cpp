// The sysop's terminal: the 80x25 video memory drawn with curses, keys read
// back as BIOS keys, the bell and the sysop's shell; or, headless, the DOS
// console text copied to the host's standard error.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "host/terminal.h"

#include "dos/cp437.h"
#include "host/curses.h"
#include "host/host.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

namespace pc {

namespace {

// The console of the wiring, for detach_terminal at program end. Cleared by
// the console's destructor, so a machine that goes away takes it along.
LocalConsole* g_console = nullptr;

// Ties the console's life to the machine's: attach code moves the console in here, and it is
// destroyed with the holder.
struct ConsoleHolder : Machine::Owned {
    std::unique_ptr<LocalConsole> console;
};

// Carries on after partial writes and interrupted calls. Any other failure, or a write of zero
// bytes, ends it silently with the rest of the text dropped, since console text is not worth
// stopping the door for.
void write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

// A report's lines in UTF-8, without beeps and carriage returns; empty lines
// left out.
std::vector<std::string> report_lines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else if (c != '\r' && c != '\x07')
            append_cp437(lines.back(), uint8_t(c));
    }
    std::erase_if(
        lines, [](const std::string& l) { return l.find_first_not_of(' ') == std::string::npos; });
    return lines;
}

// US keyboard scan codes of the letters, for ALT+letter.
int letter_scan(int c) {
    // Scan codes run on along each keyboard row, so a row's first code plus the position gives the
    // key: 's' is second in its row, 0x1E + 1 = 0x1F.
    static const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int first[] = {0x10, 0x1E, 0x2C};
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    // The zero test is needed because strchr would otherwise find the string's own terminator and
    // return a scan code for character 0.
    for (int r = 0; r < 3; ++r)
        if (const char* p = c ? std::strchr(rows[r], c) : nullptr)
            return first[r] + int(p - rows[r]);
    return -1;
}

// Curses needs a UTF-8 character type to draw the CP437 glyphs; when the
// host's locale is not one, C.UTF-8 is taken (only LC_CTYPE is touched).
void use_utf8_ctype() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// PC colour number (0-7) to curses colour.
const short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Whether descriptors a and b lead to the same file or terminal; sa must be the fstat of a. Inode
// numbers are compared first, then device numbers, which match when two nodes name one character
// device.
bool same_open_file(int a, const struct stat& sa, int b) {
    struct stat sb {};
    if (b < 0 || ::fstat(b, &sb) != 0) return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev) return true;
    // /dev/tty and the terminal's own node are different files: a terminal
    // is the controlling terminal of one session only.
    if (isatty(a) && isatty(b)) {
        // tcgetsid gives -1 when the session cannot be told, so the test keeps two failures from
        // counting as a match.
        pid_t s = tcgetsid(a);
        return s != -1 && s == tcgetsid(b);
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- keys

int bios_key(TermKey k, bool alt) {
    // Keys without an ASCII code come back as 256 plus the scan code: ALT+A is 256 + 0x1E = 286.
    // The digit row runs from 0x78 for 1 to 0x80 for 9, with 0 after it at 0x81. A key with no ALT
    // form gives -1, which decode_keys relies on.
    if (alt) {
        if (k.is_code) return -1;
        int scan = letter_scan(k.value);
        if (scan >= 0) return 256 + scan;
        if (k.value >= '1' && k.value <= '9') return 256 + 0x78 + (k.value - '1');
        if (k.value == '0') return 256 + 0x81;
        return -1;
    }
    // The decimal results follow the same 256-plus-scan-code rule: F1 is 256 + 59 = 315 and F10 is
    // 324. F11 and F12 do not follow on from F10 and so have their own cases. Backspace and Enter
    // return plain ASCII codes.
    if (k.is_code) {
        if (k.value >= KEY_F(1) && k.value <= KEY_F(10)) return 315 + (k.value - KEY_F(1));
        switch (k.value) {
        case KEY_F(11): return 389;
        case KEY_F(12): return 390;
        case KEY_HOME:
        case KEY_A1: return 327;
        case KEY_UP: return 328;
        case KEY_PPAGE:
        case KEY_A3: return 329;
        case KEY_LEFT: return 331;
        case KEY_B2: return 332;
        case KEY_RIGHT: return 333;
        case KEY_END:
        case KEY_C1: return 335;
        case KEY_DOWN: return 336;
        case KEY_NPAGE:
        case KEY_C3: return 337;
        case KEY_IC: return 338;
        case KEY_DC: return 339;
        case KEY_BTAB: return 256 + 0x0F;
        case KEY_BACKSPACE: return 8;
        case KEY_ENTER: return 13;
        default: return -1;
        }
    }
    int c = k.value;
    if (c == '\r' || c == '\n') return 13;
    if (c == 0x7F) return 8;       // the Backspace key of most terminals
    if (c == 0) return 256 + 0x03; // Ctrl+@
    if (c < 0) return -1;
    return cp437_from_unicode(char32_t(c));
}

// Terminals send ALT+key as ESC and then the key, so an ESC with a key behind it in the same batch
// is tried as ALT first: ESC, 'x' becomes 256 + 0x2D = 301. If the pair has no ALT form, as with
// ESC and cursor up, both are decoded separately. An ESC at the end of the batch is the ESC key
// itself.
void decode_keys(const std::vector<TermKey>& in, std::vector<int>& out) {
    for (size_t i = 0; i < in.size(); ++i) {
        if (!in[i].is_code && in[i].value == 27 && i + 1 < in.size()) {
            int alt = bios_key(in[i + 1], true);
            if (alt >= 0) {
                out.push_back(alt);
                ++i;
                continue;
            }
        }
        int code = bios_key(in[i]);
        if (code >= 0) out.push_back(code);
    }
}

// Takes codes of 0 and up, as decode_keys lets through. Below 256 is a character; from 256 the
// code is passed on with its offset still in it.
void push_bios_key(KeyBuffer& kb, int code) {
    if (code < 256)
        kb.push_char(uint8_t(code));
    else
        kb.push_extended(uint16_t(code));
}

// ---------------------------------------------------------------- wiring

bool is_wired_line(int fd, const MachineOptions& opts) {
    // A descriptor that cannot be examined counts as not wired.
    struct stat sa {};
    if (::fstat(fd, &sa) != 0) return false;
    for (const auto& line : opts.com) {
        if (!line) continue;
        std::string s = *line;
        if (s == "stdio") {
            if (same_open_file(fd, sa, 0) || same_open_file(fd, sa, 1)) return true;
            continue;
        }
        // Only the descriptor matters here, so the telnet prefixes are stripped first:
        // "telnet:fd:5" is compared as descriptor 5.
        if (s.rfind("telnet:", 0) == 0) s.erase(0, 7);
        if (s.rfind("telnetd:", 0) == 0) s.erase(0, 8);
        if (s.rfind("fd:", 0) == 0) {
            if (same_open_file(fd, sa, std::atoi(s.c_str() + 3))) return true;
            continue;
        }
        // What is left is a device path. It is looked up by name and not opened, so the check does
        // not disturb the line; a path that does not exist cannot match.
        struct stat sb {};
        if (::stat(s.c_str(), &sb) != 0) continue;
        if ((sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) ||
            (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev))
            return true;
    }
    return false;
}

LocalConsole::~LocalConsole() {
    // A console attached later may have taken the pointer over, and that one must stay registered.
    if (g_console == this) g_console = nullptr;
}

// ---------------------------------------------------------------- terminal

Terminal::Terminal(Machine& m, int fd, bool own_tty) : m_(m), fd_(fd), own_tty_(own_tty) {}

std::unique_ptr<Terminal> Terminal::open(Machine& m, int fd, const char* term_type, bool own_tty,
                                         std::string& error) {
    std::unique_ptr<Terminal> t(new Terminal(m, fd, own_tty));
    const char* type = term_type ? term_type : std::getenv("TERM");
    if (!type || !*type) type = "xterm";
    int in_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int out_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (in_fd >= 0) t->in_ = fdopen(in_fd, "r");
    if (out_fd >= 0) t->out_ = fdopen(out_fd, "w");
    if (!t->in_ || !t->out_) {
        if (!t->in_ && in_fd >= 0) ::close(in_fd);
        if (!t->out_ && out_fd >= 0) ::close(out_fd);
        error = std::string("console: ") + std::strerror(errno);
        return nullptr;
    }
    t->c_ = LoadCurses(error);
    if (!t->c_) return nullptr;
    const Curses& c = *t->c_;
    use_utf8_ctype();
    t->scr_ = c.newterm(type, t->out_, t->in_);
    if (!t->scr_) {
        error = std::string("cannot draw on the console: unknown terminal type ") + type;
        return nullptr;
    }
    c.set_term(t->scr_);
    t->open_ = true;
    c.raw();
    c.noecho();
    c.nonl();
    c.intrflush(*c.stdscr, FALSE);
    c.keypad(*c.stdscr, TRUE);
    c.meta(*c.stdscr, TRUE);
    c.nodelay(*c.stdscr, TRUE);
    c.scrollok(*c.stdscr, FALSE);
    c.set_escdelay(40);
    // A draw always runs to its end: the sysop's keys are read between
    // draws, not looked for in the middle of one.
    c.typeahead(-1);
    t->setup_colours();
    for (int b = 0; b < 256; ++b) {
        char32_t g = cp437_glyph(uint8_t(b));
        t->glyphs_[b] = wcwidth(wchar_t(g)) == 1 ? wchar_t(g) : L'?';
    }
    Terminal* self = t.get();
    m.add_poller(self);
    m.beep = [self] { self->bell(); };
    m.run_shell = [self] { return self->run_shell(); };
    // Until a screen has once been left (endwin) and taken up again, the
    // library writes its output out at every cursor movement: a draw of a
    // scrolling window would cost a write to the terminal for each row. The
    // first draw, which paints every cell anyway, takes it up again, and
    // from then on each draw goes out in one write.
    c.endwin();
    t->draw();
    return t;
}

Terminal::~Terminal() {
    close();
    if (scr_) c_->delscreen(scr_);
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (fd_ >= 0) ::close(fd_);
}

void Terminal::setup_colours() {
    if (!c_->has_colors() || c_->start_color() == ERR) return;
    const int pairs = *c_->colour_pairs;
    bright_colours_ = *c_->colours >= 16 && pairs >= 128;
    int needed = bright_colours_ ? 128 : 64;
    if (pairs < needed) return;
    colour_ = true;
    // With a pair to spare every combination gets its own; otherwise pair 0
    // (the terminal's default colours) stands for light grey on black.
    pair_base_ = pairs > needed ? 1 : 0;
    for (int fg = 0; fg < needed / 8; ++fg)
        for (int bg = 0; bg < 8; ++bg) {
            int p = pair_of(fg, bg);
            if (p == 0) continue;
            short cf = short(kCursesColour[fg & 7] + (fg & 8));
            c_->init_pair(short(p), cf, kCursesColour[bg]);
        }
}

// With a spare pair every index moves up by one: light grey on black is 7 * 8 + 0 + 1 = 57.
// Without one, pair 0 serves as light grey on black, and black on black, whose index is 0, takes
// the freed 56. setup_colours and put_cell must both number pairs through here.
int Terminal::pair_of(int fg, int bg) const {
    int idx = fg * 8 + bg;
    if (pair_base_) return idx + pair_base_;
    if (idx == 7 * 8) return 0;
    if (idx == 0) return 7 * 8;
    return idx;
}

void Terminal::put_cells(int row, int first, int last, const uint8_t* cells) {
    cchar_t line[kCols];
    for (int col = first; col <= last; ++col) {
        uint8_t ch = cells[2 * col], attr = cells[2 * col + 1];
        int fg = attr & 0x0F, bg = (attr >> 4) & 7;
        attr_t a = A_NORMAL;
        int pair = 0;
        if (colour_) {
            if (!bright_colours_) {
                if (fg & 8) a |= A_BOLD;
                fg &= 7;
            }
            pair = pair_of(fg, bg);
        } else {
            if (fg & 8) a |= A_BOLD;
            if (bg != 0) a |= A_REVERSE;
        }
        if (attr & 0x80) a |= A_BLINK;
        wchar_t w[2] = {glyphs_[ch], 0};
        line[col - first] = cchar_t{};
        c_->setcchar(&line[col - first], w, a, short(pair), nullptr);
    }
    if (c_->wmove(*c_->stdscr, row, first) != ERR)
        c_->wadd_wchnstr(*c_->stdscr, line, last - first + 1);
}

bool Terminal::draw() {
    if (!open_) return false;
    const uint8_t* v = m_.mem(uint32_t(m_.video().segment()) << 4);
    bool changed = false;
    // Each row that changed is written from its first changed cell to its
    // last in one call; the library sends only what differs from what the
    // terminal shows.
    constexpr size_t kRowBytes = kCols * 2;
    for (int row = 0; row < kRows; ++row) {
        const uint8_t* now = v + row * kRowBytes;
        uint8_t* was = last_.data() + row * kRowBytes;
        int first = 0, last = kCols - 1;
        if (!full_) {
            if (std::memcmp(now, was, kRowBytes) == 0) continue;
            while (now[2 * first] == was[2 * first] && now[2 * first + 1] == was[2 * first + 1])
                ++first;
            while (now[2 * last] == was[2 * last] && now[2 * last + 1] == was[2 * last + 1]) --last;
        }
        put_cells(row, first, last, now);
        std::memcpy(was, now, kRowBytes);
        changed = true;
    }
    full_ = false;
    const VideoState& vs = m_.video();
    int row = vs.cursor_row < kRows ? vs.cursor_row : kRows - 1;
    int col = vs.cursor_col < kCols ? vs.cursor_col : kCols - 1;
    int visible = vs.cursor_hidden() ? 0 : 1;
    if (!changed && row == last_row_ && col == last_col_ && visible == last_visible_) return false;
    if (visible != last_visible_) c_->curs_set(visible);
    last_row_ = row;
    last_col_ = col;
    last_visible_ = visible;
    c_->wmove(*c_->stdscr, row, col);
    c_->wrefresh(*c_->stdscr);
    return true;
}

void Terminal::read_keys() {
    if (!open_) return;
    std::vector<TermKey> keys;
    wint_t wch = 0;
    for (int n = 0; n < 256; ++n) {
        int r = c_->wget_wch(*c_->stdscr, &wch);
        if (r == ERR) break;
        if (r == KEY_CODE_YES && wch == KEY_RESIZE) {
            full_ = true;
            c_->clearok(*c_->curscr, TRUE);
            continue;
        }
        keys.push_back(TermKey{r == KEY_CODE_YES, int32_t(wch)});
    }
    if (keys.empty()) return;
    std::vector<int> codes;
    decode_keys(keys, codes);
    for (int c : codes) push_bios_key(m_.keys(), c);
}

bool Terminal::due(int64_t now_us) const {
    return now_us >= next_us_ || next_us_ - now_us > kIntervalUs; // a clock set back is due
}

bool Terminal::drawn() const {
    const VideoState& vs = m_.video();
    int row = vs.cursor_row < kRows ? vs.cursor_row : kRows - 1;
    int col = vs.cursor_col < kCols ? vs.cursor_col : kCols - 1;
    int visible = vs.cursor_hidden() ? 0 : 1;
    return !full_ && row == last_row_ && col == last_col_ && visible == last_visible_ &&
           std::memcmp(m_.mem(uint32_t(vs.segment()) << 4), last_.data(), last_.size()) == 0;
}

void Terminal::poll(int64_t now_us) {
    // Called at every instruction boundary: nothing but a clock comparison
    // until the next look is due.
    if (!due(now_us)) return;
    next_us_ = now_us + kIntervalUs;
    held_ = false;
    read_keys();
    draw();
}

int64_t Terminal::max_wait_us() const {
    if (!held_) return INT64_MAX;
    int64_t left = next_us_ - m_.clock().poll_time_us();
    return left > 0 ? left : 0;
}

void Terminal::fds(std::vector<int>& out) const {
    if (open_) out.push_back(fileno(in_));
}

void Terminal::before_wait() {
    // On the host clock the terminal is drawn at most once an interval: a
    // wait soon after a draw (a door waiting on a slow caller's line again
    // and again) holds what changed until the interval is over, and the wait
    // ends then for it. On a clock that a test moves, every wait draws.
    if (m_.clock().coarse_polling()) {
        int64_t now = m_.clock().poll_time_us();
        if (!due(now)) {
            held_ = !drawn();
            return;
        }
        next_us_ = now + kIntervalUs;
    }
    held_ = false;
    draw();
}

void Terminal::after_wait(int64_t) {
    // Read before the hang-up test, so keys typed just before the terminal went away still arrive.
    read_keys();
    // A terminal that has hung up (its window closed, its pty gone) reads as
    // ready for ever: waiting on it would turn every wait of the door into a
    // busy loop. From then on the door runs without a console, as if started
    // with --console=none.
    pollfd p{fileno(in_), POLLIN, 0};
    if (open_ && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        open_ = false;
        m_.console_lost = true;
    }
}

void Terminal::bell() {
    if (open_) c_->beep();
}

int Terminal::run_shell() {
    if (!open_) return -1;
    c_->def_prog_mode();
    c_->endwin();
    // Leaving curses leaves its screen too: put what the door last showed
    // (the notice to type EXIT) on the terminal, above the shell's prompt.
    print_last_screen();
    write_all(fd_, "\r\n");
    int status = -1;
    bool started = false;
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) == 0) {
        pid_t pid = fork();
        if (pid == 0) {
            // The sysop's shell, on the sysop's terminal and nothing else.
            if (!own_tty_) {
                setsid();
                ioctl(fd_, TIOCSCTTY, 0);
            }
            dup2(fd_, 0);
            dup2(fd_, 1);
            dup2(fd_, 2);
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN, SIGWINCH, SIGPIPE})
                std::signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const char* sh = std::getenv("SHELL");
            if (!sh || !*sh) sh = "/bin/sh";
            execl(sh, sh, static_cast<char*>(nullptr));
            int e = errno;
            (void)!::write(pipefd[1], &e, sizeof e);
            _exit(127);
        }
        ::close(pipefd[1]);
        if (pid > 0) {
            struct sigaction ign {
            }, old_int{}, old_quit{};
            ign.sa_handler = SIG_IGN;
            sigaction(SIGINT, &ign, &old_int);
            sigaction(SIGQUIT, &ign, &old_quit);
            int e = 0;
            ssize_t n;
            while ((n = ::read(pipefd[0], &e, sizeof e)) < 0 && errno == EINTR) {
            }
            started = n != ssize_t(sizeof e);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            sigaction(SIGINT, &old_int, nullptr);
            sigaction(SIGQUIT, &old_quit, nullptr);
        }
        ::close(pipefd[0]);
    }
    if (own_tty_) {
        // Take the terminal back should the shell have left another process
        // group in the foreground.
        struct sigaction ign {
        }, old{};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGTTOU, &ign, &old);
        tcsetpgrp(fd_, getpgrp());
        sigaction(SIGTTOU, &old, nullptr);
    }
    c_->reset_prog_mode();
    c_->clearok(*c_->curscr, TRUE);
    full_ = true;
    last_visible_ = -1;
    draw();
    if (!started) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void Terminal::print_last_screen() {
    const uint8_t* v = m_.mem(uint32_t(m_.video().segment()) << 4);
    // The terminal is back in the sysop's own modes: end lines as they need.
    termios tio{};
    bool crlf = tcgetattr(fd_, &tio) != 0 || !(tio.c_oflag & OPOST) || !(tio.c_oflag & ONLCR);
    const char* eol = crlf ? "\r\n" : "\n";
    std::string text;
    size_t kept = 0; // length of text up to the last row with something on it
    for (int r = 0; r < kRows; ++r) {
        int end = kCols;
        auto blank = [](uint8_t c) { return c == 0 || c == ' ' || c == 0xFF; };
        while (end > 0 && blank(v[(r * kCols + end - 1) * 2])) --end;
        for (int c = 0; c < end; ++c) append_cp437(text, v[(r * kCols + c) * 2]);
        text += eol;
        if (end > 0) kept = text.size();
    }
    text.resize(kept);
    write_all(fd_, text);
    if (m_.console_lost) return; // nobody there to read what follows
    // The reports that the last screen no longer shows (the program's exit
    // routine clears it), below it, so that the sysop reads them afterwards.
    for (Machine::SysopReport& r : m_.sysop_reports) {
        std::vector<std::string> lines = report_lines(r.text);
        if (lines.empty()) continue;
        r.echoed = true;
        if (text.find(lines[0].substr(0, 40)) != std::string::npos) continue;
        std::string shown;
        for (const std::string& l : lines) shown += l + eol;
        if (kept) write_all(fd_, eol);
        write_all(fd_, shown);
        kept = 0;
    }
}

void Terminal::close() {
    if (!open_) return;
    open_ = false;
    m_.remove_poller(this);
    m_.beep = nullptr;
    m_.run_shell = nullptr;
    c_->set_term(scr_);
    c_->curs_set(1);
    c_->endwin();
    print_last_screen();
}

// ---------------------------------------------------------------- headless

HeadlessEcho::HeadlessEcho(Machine& m, int fd) : m_(m), fd_(fd) {
    m.add_poller(this);
    m.console_echo = [this](uint8_t c) { put(c); };
}

HeadlessEcho::~HeadlessEcho() {
    close();
}

void HeadlessEcho::put(uint8_t c) {
    // The line feed alone ends a line in the log, and a bell has no place in it.
    if (c == '\r' || c == 7) return;
    if (c == '\n') {
        buf_ += '\n';
        flush();
        return;
    }
    append_cp437(buf_, c);
    // Bounds the buffer for text that goes on without a line feed, such as a prompt or progress
    // dots.
    if (buf_.size() >= 512) flush();
}

void HeadlessEcho::flush() {
    if (buf_.empty()) return;
    write_all(fd_, buf_);
    buf_.clear();
}

void HeadlessEcho::close() {
    if (!open_) return;
    open_ = false;
    // Writes out a last line that had no line feed.
    flush();
    m_.remove_poller(this);
    m_.console_echo = nullptr;
}

// ---------------------------------------------------------------- attach

bool attach_terminal(Machine& m, const MachineOptions& opts, std::string& error) {
    std::string console = opts.console;
    bool implicit = console.empty();
    if (implicit) {
        bool stdio_line = false;
        for (const auto& line : opts.com) stdio_line |= line && *line == "stdio";
        // With no console named, the terminal is used only if both standard input and output are
        // one and no COM line runs over them.
        console = !stdio_line && isatty(0) && isatty(1) ? "tty" : "none";
    }
    auto adopt = [&m](std::unique_ptr<LocalConsole> c) {
        // g_console only points at the console; the machine owns it.
        g_console = c.get();
        m.own<ConsoleHolder>().console = std::move(c);
    };
    auto headless = [&] {
        m.has_console = false;
        // Console text for the log, unless standard error is a caller's line
        // or a socket: a BBS that hands its caller's socket over as the
        // standard descriptors may name it only later, in a drop file, and a
        // log is never a socket.
        struct stat st {};
        bool socket = ::fstat(2, &st) == 0 && S_ISSOCK(st.st_mode);
        if (!is_wired_line(2, opts) && !socket) adopt(std::make_unique<HeadlessEcho>(m, 2));
        return true;
    };
    if (console == "none") return headless();

    bool own_tty = console == "tty";
    const char* path = own_tty ? "/dev/tty" : console.c_str();
    // O_NOCTTY keeps the opened terminal from becoming the door's controlling terminal.
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string problem;
    if (fd < 0)
        problem = own_tty ? "--console=tty: no controlling terminal"
                          : "cannot open console " + console + ": " + std::strerror(errno);
    else if (!isatty(fd))
        problem = "console " + console + " is not a terminal";
    else if (is_wired_line(fd, opts))
        problem = "console " + console + " is one of the COM lines";
    if (!problem.empty()) {
        if (fd >= 0) ::close(fd);
        // A console that was merely assumed falls back to headless; one that was asked for by name
        // is an error.
        if (implicit) return headless();
        error = problem;
        return false;
    }
    // Terminal now owns fd, so a failure here must not close it again.
    std::unique_ptr<Terminal> t = Terminal::open(m, fd, nullptr, own_tty, error);
    if (!t) return false;
    adopt(std::move(t));
    return true;
}

void caller_line_attached(int fd) {
    // The cast gives null both for no console and for a curses terminal, neither of which needs
    // stopping.
    auto* echo = dynamic_cast<HeadlessEcho*>(g_console);
    if (!echo) return;
    struct stat sa {};
    if (::fstat(fd, &sa) != 0) return;
    // Catches a caller's line that was not yet known when the console was attached, before log
    // text can reach the caller.
    if (echo->fd() == fd || same_open_file(fd, sa, echo->fd())) echo->stop();
}

// Works out has_console without starting curses: a named console is opened just long enough to see
// whether it is a terminal. Console text goes to standard output in every case.
void attach_check_console(Machine& m, const MachineOptions& opts) {
    std::string console = opts.console;
    if (console.empty()) {
        bool stdio_line = false;
        for (const auto& line : opts.com) stdio_line |= line && *line == "stdio";
        m.has_console = !stdio_line && isatty(0) && isatty(1);
    } else if (console == "none") {
        m.has_console = false;
    } else {
        int fd =
            ::open(console == "tty" ? "/dev/tty" : console.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        m.has_console = fd >= 0 && isatty(fd);
        if (fd >= 0) ::close(fd);
    }
    auto echo = std::make_unique<HeadlessEcho>(m, 1);
    g_console = echo.get();
    m.own<ConsoleHolder>().console = std::move(echo);
}

void detach_terminal() {
    if (g_console) g_console->close();
    Machine* m = installed_machine();
    if (!m) return;
    // What neither the sysop's screen, standard error nor the log took.
    bool opened = false;
    for (const Machine::SysopReport& r : m->sysop_reports) {
        if (r.logged || r.echoed) continue;
        if (!opened) openlog("raffleton", LOG_PID, LOG_USER);
        opened = true;
        std::string line;
        for (const std::string& l : report_lines(r.text)) line += (line.empty() ? "" : " ") + l;
        syslog(LOG_ERR, "%s", line.c_str());
    }
    if (opened) closelog();
}

} // namespace pc
