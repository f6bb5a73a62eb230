// The caller's side of a visit: a terminal emulator (libvterm) fed the bytes
// the door sends, on the far end of a socket pair or a pty that the built
// door takes as its COM port.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace testsupport {

// The bytes a PC sends, as a UTF-8 terminal must be fed them (what a BBS
// that translates for its door sends): the control bytes that act on a
// terminal (NUL, BEL, BS, TAB, LF, FF, CR, ESC) pass unchanged, every other
// byte becomes its CP437 glyph.
std::string cp437_to_utf8(std::string_view bytes);

// An ANSI terminal of `rows` by `cols` cells, as a caller's terminal program.
//
// libvterm has no SCO cursor save and restore: it reads ESC [ s as DECSLRM
// (left and right margins), which homes the cursor, and ignores ESC [ u. The
// screen therefore takes both sequences out of the stream before libvterm
// sees them and counts them.
//
// `Pc` is a terminal that clears as a PC's ANSI driver does: ESC [ 2 J and a
// form feed both blank the screen and home the cursor; ESC [ s and ESC [ u
// are only counted (a test of them checks the received bytes). `Vt` is a
// VT-class terminal as libvterm, xterm and tmux are: ESC [ 2 J clears without
// moving the cursor and a form feed is a line feed; ESC [ s and ESC [ u save
// and restore the cursor's place. `VtClearingOnFormFeed` is that terminal for
// a caller without ANSI, whose one clear is the form feed.
enum class Emulation { Pc, Vt, VtClearingOnFormFeed };

class CallerScreen {
  public:
    explicit CallerScreen(int rows = 25, int cols = 80, Emulation emulation = Emulation::Pc);
    ~CallerScreen();
    CallerScreen(const CallerScreen&) = delete;
    CallerScreen& operator=(const CallerScreen&) = delete;

    // CP437 bytes as they came down the line (UTF-8 ones on a screen made
    // raw_utf8: a UTF-8 terminal fed what arrives, untranslated).
    void feed(std::string_view bytes);
    void set_raw_utf8(bool on) { raw_utf8_ = on; }
    // What the terminal answers by itself (a cursor-position report), taken.
    std::string take_answers();
    // Text that is UTF-8 already, such as a terminal's captured screen.
    void feed_utf8(std::string_view text);

    // Row `row` (1-based) as UTF-8, trailing blanks cut.
    std::string row(int row) const;
    std::vector<std::string> rows() const;
    // The rows that scrolled off the top, then the screen, one text.
    std::string text() const;
    // 1-based.
    int cursor_row() const;
    int cursor_col() const;

    struct Cell {
        std::string ch; // UTF-8
        int fg = 7;     // PC colour 0-15 (bold makes a colour bright)
        int bg = 0;
        bool blink = false;
    };
    Cell cell(int row, int col) const;

    int cursor_saves() const { return saves_; }
    int cursor_restores() const { return restores_; }

  private:
    friend struct ScreenCallbacks;
    std::string row_text(int row) const;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_, cols_;
    Emulation emulation_;
    int saved_row_ = 0, saved_col_ = 0; // 0-based, by ESC [ s on a Vt
    std::vector<std::string> scrolled_;
    std::string pending_; // an escape sequence cut off at the end of a feed
    int saves_ = 0, restores_ = 0;
    bool raw_utf8_ = false;
    std::string answers_;
};

// The caller's end of the connection, read all the time by a thread of its
// own into a CallerScreen and a copy of every byte received.
//
// Socket: a socket pair whose other end the door inherits. Tcp: a socket on
// the loopback that listens for the door to connect, for a door that cannot
// inherit a descriptor from the test (one started in tmux). Pty: a pty whose
// device the door opens.
//
// A Utf8Telnet caller is a telnet client on a UTF-8 terminal of 80 by 24: it
// takes the telnet commands out of what it receives and answers them (binary
// both ways, terminal type XTERM-256COLOR, window size 80x24), feeds the rest
// to its terminal exactly as it arrives, and sends the terminal's own answers
// (a cursor-position report) back. received() is what it fed the terminal.
class CallerLine {
  public:
    enum class Kind { Socket, Pty, Tcp };
    enum class Terminal { Cp437, Utf8Telnet };
    explicit CallerLine(Kind kind, Terminal terminal = Terminal::Cp437);
    ~CallerLine();
    CallerLine(const CallerLine&) = delete;
    CallerLine& operator=(const CallerLine&) = delete;

    Kind kind() const { return kind_; }
    // Socket: the door's end, to be inherited by the door. -1 for a pty.
    int door_fd() const { return door_fd_; }
    // Pty: the device the door opens as its COM port ("/dev/pts/N").
    const std::string& door_path() const { return door_path_; }
    // Closes the test's copy of the door's end once the door has it.
    void release_door_end();
    // Tcp: the port the door connects to on 127.0.0.1.
    int port() const { return port_; }
    // The caller's end, for a test that writes to it itself.
    int fd() const { return fd_; }
    // Tcp: takes the door's connection, waiting for it at most `timeout`;
    // false when it has not come.
    bool accept_door(std::chrono::milliseconds timeout);

    // The caller types: bytes down the line.
    void type(std::string_view bytes);
    // The caller hangs up: the connection is closed from the caller's side.
    void hang_up();
    // The caller stops reading (what the door sends waits in the
    // connection), and reads again.
    void stop_reading() { stop_reader(); }
    void read_again();

    std::string received() const;
    std::string screen_text() const;
    std::vector<std::string> screen_rows() const;
    CallerScreen::Cell cell(int row, int col) const;
    // The cursor on the caller's screen, 1-based.
    int cursor_row() const;
    int cursor_col() const;
    int cursor_saves() const;
    int cursor_restores() const;
    // Waits until the screen (with what scrolled off) holds `text`.
    bool wait_for(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until `bytes` were received.
    bool wait_bytes(const std::string& bytes,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    void reader();
    void stop_reader();
    // A telnet client's part: the data bytes of `in`, its answers sent.
    std::string telnet_in(std::string_view in);

    Kind kind_;
    Terminal terminal_;
    // The telnet client's state: inside a command, a subnegotiation's bytes.
    std::string command_;
    std::vector<std::string> answered_;
    int fd_ = -1;        // the caller's end
    int door_fd_ = -1;   // socket: the door's end, until released
    int slave_fd_ = -1;  // pty: held open so that the master reads no EIO before the door opens it
    int listen_fd_ = -1; // tcp: until the door has connected
    int port_ = 0;
    std::string door_path_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mu_;
    CallerScreen screen_;
    std::string received_;
};

} // namespace testsupport
