// The caller's terminal (libvterm) and the line it sits on.
#include "tests/support/caller.h"

#include "pc/cp437.h"

#include <vterm.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

// Control codes that move the cursor, ring the bell or start an escape sequence pass through
// unchanged. Every other byte, including low ones such as 0x01, goes to append_cp437.
std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        uint8_t b = uint8_t(c);
        bool acts = b == 0x00 || b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0C ||
                    b == 0x0D || b == 0x1B;
        if (acts)
            out += c;
        else
            pc::append_cp437(out, b);
    }
    return out;
}

// ---------------------------------------------------------------- screen

namespace {

// ANSI colour index (0 black, 1 red, ... 7 white) to the PC's colour number.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Returns a PC colour number from 0 to 15. Bold brightens a foreground only: the default becomes
// 15 instead of 7, and a default background is 0.
int pc_colour(const VTermColor& c, bool is_fg, bool bold) {
    if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return is_fg ? (bold ? 15 : 7) : 0;
    // A colour given as RGB has no PC number, so callers get -1.
    if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
    int idx = c.indexed.idx;
    // Indexes from 8 up fold onto the bright half by their low three bits: 9 gives kAnsiToPc[1] +
    // 8 = 12.
    int pc = idx < 8 ? kAnsiToPc[idx] : kAnsiToPc[idx & 7] + 8;
    // Bold red is 4 + 8 = 12; a colour that is already bright stays as it is.
    if (is_fg && bold && pc < 8) pc += 8;
    return pc;
}

// A cell never written to reads as a space, which keeps later columns of a row in their place.
std::string cell_text(const VTermScreenCell& cell) {
    std::string s;
    if (!cell.chars[0]) return " ";
    // A cell may hold a base character plus combining ones. The list ends at a zero, or at the
    // array's end when it is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
        pc::append_utf8(s, char32_t(cell.chars[i]));
    return s;
}

std::string cut_trailing_blanks(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace

// Keeps the rows that scroll off the top, so that a test can find text that
// went past.
struct ScreenCallbacks {
    // libvterm calls this during vterm_input_write, so scrolled_ grows in the middle of a feed,
    // oldest row first.
    static int push_line(int cols, const VTermScreenCell* cells, void* self) {
        std::string line;
        for (int i = 0; i < cols; ++i) line += cell_text(cells[i]);
        static_cast<CallerScreen*>(self)->scrolled_.push_back(cut_trailing_blanks(line));
        return 1;
    }
};

CallerScreen::CallerScreen(int rows, int cols, Emulation emulation)
    : rows_(rows), cols_(cols), emulation_(emulation) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer, not a copy, so the table must outlive every screen. It can be
    // shared because the instance travels separately as the user pointer.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks cb{};
        cb.sb_pushline = &ScreenCallbacks::push_line;
        return cb;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // The screen layer needs a reset before its first use.
    vterm_screen_reset(screen_, 1);
    // Replies the terminal itself produces, such as a cursor position report, pile up in answers_
    // until take_answers empties it.
    vterm_output_set_callback(
        vt_,
        [](const char* s, size_t len, void* self) {
            static_cast<CallerScreen*>(self)->answers_.append(s, len);
        },
        this);
}

std::string CallerScreen::take_answers() {
    std::string a;
    a.swap(answers_);
    return a;
}

CallerScreen::~CallerScreen() {
    // This frees the screen and state layers too, so screen_ needs no release of its own.
    vterm_free(vt_);
}

void CallerScreen::feed(std::string_view bytes) {
    // A PC's ANSI driver clears its screen with ESC [ 2 J and with a form
    // feed, and homes the cursor either way. libvterm clears without moving
    // the cursor and takes a form feed for a line feed, so on a Pc both are
    // handed to it as clear and home.
    static constexpr std::string_view kSpecial[] = {"\x1b[s", "\x1b[u", "\x1b[2J"};
    const bool pc = emulation_ == Emulation::Pc;
    // An escape sequence cut off at the end of the last feed is put back in front of the new
    // bytes.
    std::string in = pending_ + std::string(bytes);
    pending_.clear();
    std::string out;
    // Hands libvterm everything gathered so far. Code that needs an up-to-date cursor must call
    // this first.
    auto write = [this, &out] {
        std::string utf8 = raw_utf8_ ? out : cp437_to_utf8(out);
        vterm_input_write(vt_, utf8.data(), utf8.size());
        out.clear();
    };
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\x1b') {
            std::string_view rest = std::string_view(in).substr(i);
            // True when the input ends inside what may become a special sequence. A chunk ending
            // in ESC [ is held back for the next feed; one ending in ESC [ 3 matches no prefix and
            // goes on.
            bool cut_off = false;
            for (std::string_view seq : kSpecial)
                cut_off |= rest.size() < seq.size() && seq.substr(0, rest.size()) == rest;
            if (cut_off) {
                pending_ = std::string(rest);
                break;
            }
            if (rest.substr(0, 3) == kSpecial[0] || rest.substr(0, 3) == kSpecial[1]) {
                bool save = in[i + 2] == 's';
                // Both emulations count here, before the Pc branch leaves. On Pc the sequence then
                // goes no further, so the cursor stays put.
                ++(save ? saves_ : restores_);
                i += 2;
                if (pc) continue;
                // The text before the sequence must reach libvterm first, or the position read
                // below would be stale.
                write();
                VTermState* state = vterm_obtain_state(vt_);
                if (save) {
                    VTermPos p{};
                    vterm_state_get_cursorpos(state, &p);
                    saved_row_ = p.row;
                    saved_col_ = p.col;
                } else {
                    // A restore becomes an absolute move. Saved positions count from 0 and the
                    // sequence from 1, so row 4, column 9 gives ESC [ 5 ; 10 H.
                    out += "\x1b[" + std::to_string(saved_row_ + 1) + ";" +
                           std::to_string(saved_col_ + 1) + "H";
                }
                continue;
            }
            if (pc && rest.substr(0, 4) == kSpecial[2]) {
                out += "\x1b[2J\x1b[H";
                i += 3;
                continue;
            }
        }
        if (in[i] == '\f' && emulation_ != Emulation::Vt) {
            out += "\x1b[2J\x1b[H";
            continue;
        }
        out += in[i];
    }
    write();
    vterm_screen_flush_damage(screen_);
}

// Skips the CP437 conversion, the special sequences and pending_; the text must already be UTF-8.
void CallerScreen::feed_utf8(std::string_view text) {
    vterm_input_write(vt_, text.data(), text.size());
    vterm_screen_flush_damage(screen_);
}

// Row and col count from 1, while libvterm counts from 0.
CallerScreen::Cell CallerScreen::cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    Cell out;
    out.ch = cell_text(c);
    out.fg = pc_colour(c.fg, true, c.attrs.bold);
    out.bg = pc_colour(c.bg, false, false);
    out.blink = c.attrs.blink;
    // Swapped after bold is applied, so bold reverse text in default colours reports fg 0 on bg
    // 15.
    if (c.attrs.reverse) std::swap(out.fg, out.bg);
    return out;
}

std::string CallerScreen::row_text(int row) const {
    std::string line;
    for (int col = 1; col <= cols_; ++col) {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
        line += cell_text(c);
    }
    return cut_trailing_blanks(line);
}

std::string CallerScreen::row(int row) const {
    return row_text(row);
}

std::vector<std::string> CallerScreen::rows() const {
    std::vector<std::string> out;
    for (int r = 1; r <= rows_; ++r) out.push_back(row_text(r));
    return out;
}

// Scrolled-off rows come first, then the whole screen. Blank rows still add a newline, so text
// that wraps over two rows has a newline within it.
std::string CallerScreen::text() const {
    std::string out;
    for (const std::string& l : scrolled_) out += l + "\n";
    for (int r = 1; r <= rows_; ++r) out += row_text(r) + "\n";
    return out;
}

int CallerScreen::cursor_row() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.row + 1;
}

int CallerScreen::cursor_col() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.col + 1;
}

// ---------------------------------------------------------------- line

CallerLine::CallerLine(Kind kind, Terminal terminal) : kind_(kind), terminal_(terminal) {
    screen_.set_raw_utf8(terminal == Terminal::Utf8Telnet);
    // A write to a closed connection must fail, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    if (kind == Kind::Socket) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            throw std::runtime_error("socketpair");
        // Both ends stay open here. While door_fd_ is open the reader sees no end of file, which
        // is why release_door_end exists.
        fd_ = sv[0];
        door_fd_ = sv[1];
    } else if (kind == Kind::Tcp) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_fd_, 1) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("listen on the loopback");
        // The port was left at 0 in the bind, so the system picked a free one, and getsockname
        // reports which.
        port_ = ntohs(a.sin_port);
    } else {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0)
            throw std::runtime_error("posix_openpt");
        // ptsname returns a static buffer that a later call may overwrite, so the name is copied
        // at once.
        door_path_ = ptsname(fd_);
        slave_fd_ = ::open(door_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_fd_ < 0) throw std::runtime_error("open " + door_path_);
        // Raw from the start: nothing typed is echoed or translated before
        // the door takes the line over.
        termios t{};
        tcgetattr(slave_fd_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_fd_, TCSANOW, &t);
    }
    // The reader polls this pipe, so it must exist before the thread starts.
    if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    // A Tcp line has no connection yet; accept_door starts its reader.
    if (kind != Kind::Tcp) thread_ = std::thread([this] { reader(); });
}

// For Tcp, waits for the door to connect. A timeout leaves the listener open, so the call can be
// repeated. The other kinds, or a second call after success, only report whether the line is open.
bool CallerLine::accept_door(std::chrono::milliseconds timeout) {
    if (listen_fd_ < 0) return fd_ >= 0;
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, int(timeout.count())) != 1) return false;
    fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd_ < 0) return false;
    ::close(listen_fd_);
    listen_fd_ = -1;
    thread_ = std::thread([this] { reader(); });
    return true;
}

CallerLine::~CallerLine() {
    // The thread uses the descriptors and the screen, and destroying a joinable std::thread ends
    // the program, so it goes first.
    stop_reader();
    for (int fd : {fd_, door_fd_, slave_fd_, listen_fd_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

void CallerLine::release_door_end() {
    if (door_fd_ >= 0) ::close(door_fd_);
    door_fd_ = -1;
}

// Runs on its own thread until a wake-up, end of file or an error.
void CallerLine::reader() {
    char buf[4096];
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the data, so a stop wins even when bytes are waiting. The wake-up byte
        // stays in the pipe for read_again to take out.
        if (p[1].revents) return;
        if (!p[0].revents) continue;
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            // Held across received_, the screen and the reply, so other threads see them in step.
            // type takes no lock, so calling it from here cannot deadlock.
            std::lock_guard<std::mutex> lock(mu_);
            std::string data = terminal_ == Terminal::Utf8Telnet
                                   ? telnet_in(std::string_view(buf, size_t(n)))
                                   : std::string(buf, size_t(n));
            received_ += data;
            screen_.feed(data);
            if (std::string a = screen_.take_answers(); !a.empty()) type(a);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // End of file, or EIO on a pty whose door end is gone: nothing more
        // comes.
        if (n == 0 || errno != EAGAIN) return;
    }
}

// Does nothing when no thread is running. A reader that already ended by itself is still joinable
// and is joined here.
void CallerLine::stop_reader() {
    if (!thread_.joinable()) return;
    char c = 0;
    if (::write(wake_[1], &c, 1) < 0) {
    }
    thread_.join();
}

void CallerLine::read_again() {
    if (thread_.joinable() || fd_ < 0) return;
    char c = 0;
    // Left in the pipe, this byte would make the new reader return at once.
    if (::read(wake_[0], &c, 1) < 0) { // the wake-up that stopped the reader
    }
    thread_ = std::thread([this] { reader(); });
}

// Returns the input without telnet commands and answers them. A command split over two reads
// carries on, because command_ lasts between calls.
std::string CallerLine::telnet_in(std::string_view in) {
    static const std::string IAC = "\xFF", SE = "\xF0";
    constexpr char kWill = char(251), kWont = char(252), kDo = char(253), kDont = char(254),
                   kSb = char(250), kTtype = 24, kNaws = 31;
    std::string data, answer;
    // Gives each distinct reply one time per line, so that two sides repeating themselves cannot
    // loop.
    auto once = [&](const std::string& what) {
        for (const std::string& a : answered_)
            if (a == what) return;
        answered_.push_back(what);
        answer += what;
    };
    for (char c : in) {
        if (command_.empty()) {
            if (c == IAC[0])
                command_ = c;
            else
                data += c;
            continue;
        }
        command_ += c;
        if (command_.size() == 2 && c == IAC[0]) { // a doubled FFh is data
            data += c;
            command_.clear();
        } else if (command_.size() == 2 && c != kSb && (c < kWill || c > kDont)) {
            // A two-byte command takes no option, so it ends here without a reply.
            command_.clear();
        } else if (command_.size() == 3 && command_[1] >= kWill && command_[1] <= kDont) {
            char option = command_[2];
            // Options this side agrees to perform; the next line lists those it lets the door
            // perform. Others are refused with WONT or DONT.
            bool ours = option == 0 || option == 3 || option == kTtype || option == kNaws;
            bool theirs = option == 0 || option == 1 || option == 3;
            if (command_[1] == kDo) {
                once(IAC + (ours ? kWill : kWont) + option);
                // The window size follows the WILL: 0x0050 is 80 columns and 0x0018 is 24 rows.
                // The explicit length keeps the zero bytes.
                if (option == kNaws)
                    once(IAC + kSb + kNaws + std::string("\x00\x50\x00\x18", 4) + IAC + SE);
            } else if (command_[1] == kWill) {
                once(IAC + (theirs ? kDo : kDont) + option);
            }
            command_.clear();
        } else if (command_[1] == kSb && command_.size() >= 4 &&
                   command_.substr(command_.size() - 2) == IAC + SE) {
            // Does not go through once, so each request for the terminal type gets its answer.
            if (command_.size() >= 4 && command_[2] == kTtype && command_[3] == 1)
                answer += IAC + kSb + kTtype + '\0' + "XTERM-256COLOR" + IAC + SE;
            command_.clear();
        }
    }
    if (!answer.empty()) type(answer);
    return data;
}

// Loops because a write may take only part of the bytes. On an error other than EINTR the rest is
// dropped silently.
void CallerLine::type(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

void CallerLine::hang_up() {
    // The reader must be gone before fd_ closes, or it could poll a number the system has since
    // given to another file.
    stop_reader();
    // Shutdown ends the connection even if another descriptor for this socket is open. A pty has
    // no such call; closing its master hangs it up.
    if (kind_ != Kind::Pty) shutdown(fd_, SHUT_RDWR);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (slave_fd_ >= 0) ::close(slave_fd_);
    slave_fd_ = -1;
}

std::string CallerLine::received() const {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
}

std::string CallerLine::screen_text() const {
    std::lock_guard<std::mutex> lock(mu_);
    return screen_.text();
}

std::vector<std::string> CallerLine::screen_rows() const {
    std::lock_guard<std::mutex> lock(mu_);
    return screen_.rows();
}

CallerScreen::Cell CallerLine::cell(int row, int col) const {
    std::lock_guard<std::mutex> lock(mu_);
    return screen_.cell(row, col);
}

int CallerLine::cursor_row() const {
    std::lock_guard<std::mutex> lock(mu_);
    return screen_.cursor_row();
}

int CallerLine::cursor_col() const {
    std::lock_guard<std::mutex> lock(mu_);
    return screen_.cursor_col();
}

int CallerLine::cursor_saves() const {
    std::lock_guard<std::mutex> lock(mu_);
    return screen_.cursor_saves();
}

int CallerLine::cursor_restores() const {
    std::lock_guard<std::mutex> lock(mu_);
    return screen_.cursor_restores();
}

namespace {
// Tests the condition before the clock, so even a zero timeout checks once.
template <class F> bool poll_until(F done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
} // namespace

// Each try takes and releases the lock, letting the reader work in between. Text that arrived
// before the call, or has scrolled off, also matches.
bool CallerLine::wait_for(const std::string& text, std::chrono::milliseconds timeout) const {
    return poll_until([&] { return screen_text().find(text) != std::string::npos; }, timeout);
}

// Searches everything received so far, so a match may span several reads. On a telnet line the
// commands are already removed.
bool CallerLine::wait_bytes(const std::string& bytes, std::chrono::milliseconds timeout) const {
    return poll_until([&] { return received().find(bytes) != std::string::npos; }, timeout);
}

} // namespace testsupport
