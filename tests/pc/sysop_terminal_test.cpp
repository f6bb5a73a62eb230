// The sysop's terminal on the host (not the built door in one): CP437
// glyphs, the key decoder, the curses screen on a pty, the headless echo and
// which console a run gets.
#include "pc/cp437.h"
#include "pc/host.h"
#include "pc/terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using pc::TermKey;

// Follows the sysop's console in both directions: typed bytes become BIOS key codes in the
// machine's queue, and CP437 cells in video memory become UTF-8 on the terminal. The tables and
// the key decoder are tested alone first, then a Terminal is run on a pty. There after_wait takes
// input in and before_wait draws what changed, so a test writes to the master or to video memory,
// makes the matching call and looks at the result. The last tests cover the echo used without a
// screen and the choice of console from the options.
std::string utf8(uint8_t b) {
    std::string s;
    pc::append_cp437(s, b);
    return s;
}

TEST(Cp437, GlyphsAndTheWayBack) {
    // Byte 0 is drawn as a blank, so a cleared cell puts no NUL into the output.
    EXPECT_EQ(utf8(0x00), " ");
    EXPECT_EQ(utf8(0x01), "☺");
    EXPECT_EQ(utf8(0x7F), "⌂");
    EXPECT_EQ(utf8(0xB3), "│");
    EXPECT_EQ(utf8(0xFE), "■");
    EXPECT_EQ(utf8('A'), "A");
    EXPECT_EQ(pc::cp437_from_unicode(U'☺'), 0x01);
    EXPECT_EQ(pc::cp437_from_unicode(U'é'), 0x82);
    EXPECT_EQ(pc::cp437_from_unicode(U' '), 0x20);
    // A character outside CP437 gives -1, which no byte value can be mistaken for.
    EXPECT_EQ(pc::cp437_from_unicode(U'€'), -1);
}

TEST(KeyDecoder, CharactersAndEscapePairs) {
    // Codes below 256 are CP437 characters; an extended key is 256 plus its scan code, so Alt+D,
    // scan code 0x20, is 288. ESC before a letter or digit reads as Alt with that key, but ESC
    // before '[' or another ESC stays two keys.
    struct Case {
        std::vector<int32_t> chars;
        std::vector<int> codes;
    } cases[] = {
        {{'a'}, {97}},
        {{'\r'}, {13}},
        {{'\n'}, {13}},
        {{0x7F}, {8}},
        {{8}, {8}},
        {{9}, {9}},
        {{1}, {1}},       // Ctrl+A
        {{26}, {26}},     // Ctrl+Z
        {{U'é'}, {0x82}}, // typed Unicode back to CP437
        {{U'☺'}, {1}},
        {{U'€'}, {}}, // nothing on a PC keyboard
        {{27}, {27}}, // a bare ESC
        {{27, 'd'}, {288}},
        {{27, 'D'}, {288}},
        {{27, 'q'}, {256 + 0x10}},
        {{27, 'p'}, {256 + 0x19}},
        {{27, 'a'}, {256 + 0x1E}},
        {{27, 'l'}, {256 + 0x26}},
        {{27, 'z'}, {256 + 0x2C}},
        {{27, 'm'}, {256 + 0x32}},
        {{27, '1'}, {256 + 0x78}},
        {{27, 27}, {27, 27}},
        {{27, '['}, {27, '['}},
        {{'x', 27}, {'x', 27}},
    };
    for (const Case& c : cases) {
        std::vector<TermKey> in;
        for (int32_t ch : c.chars) in.push_back(TermKey{false, ch});
        std::vector<int> out;
        pc::decode_keys(in, out);
        EXPECT_EQ(out, c.codes) << "first key " << c.chars[0];
    }
}

// A terminal on a pty: the test holds the master side as the sysop would.
class PtyTerminal : public ::testing::Test {
  protected:
    // The pty gets the size of the PC's text screen, 25 rows of 80. The terminal works on a
    // duplicate of the slave, so the test keeps a descriptor of its own to close. What the
    // terminal writes on opening is drained, and the tests see only what comes later.
    void SetUp() override {
        m = &pc::install_test_machine();
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        // Nonblocking, so that a read with nothing waiting cannot hang the test.
        fcntl(master, F_SETFL, O_NONBLOCK);
        std::string error;
        term = pc::Terminal::open(*m, dup(slave), "xterm", false, error);
        ASSERT_TRUE(term) << error;
        drain();
    }
    void TearDown() override {
        // The terminal goes first, while its pty is still open for whatever it writes on closing.
        term.reset();
        close(master);
        close(slave);
    }
    // What the terminal wrote, read until it has been quiet for a moment.
    std::string drain(int first_ms = 200) {
        std::string out;
        pollfd p{master, POLLIN, 0};
        // The first wait may be long, as output can take a while to start; once some has come, 20
        // ms of silence ends it. With no output at all the result is empty.
        while (::poll(&p, 1, out.empty() ? first_ms : 20) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        return out;
    }
    // Types the bytes in one write, so an escape sequence arrives whole, then waits up to a second
    // for the terminal's descriptor to become readable before after_wait collects the keys.
    std::vector<int> keys_for(const std::string& bytes) {
        EXPECT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        std::vector<int> fds;
        term->fds(fds);
        pollfd p{fds.at(0), POLLIN, 0};
        ::poll(&p, 1, 1000);
        term->after_wait(0);
        std::vector<int> codes;
        while (!m->keys().empty()) {
            uint16_t k = m->keys().pop();
            // A queued key has its character in the low byte and its scan code in the high byte. A
            // zero low byte marks an extended key: 0x2000 becomes 256 + 0x20, or 288.
            codes.push_back((k & 0xFF) ? (k & 0xFF) : 256 + (k >> 8));
        }
        return codes;
    }
    // A row is 160 bytes, 80 pairs of character and attribute: cell(10, 40) is 1680 bytes into
    // text memory, and the byte after it is its attribute.
    uint8_t* cell(int row, int col) { return m->mem(0xB8000 + uint32_t(row * 160 + col * 2)); }

    pc::Machine* m = nullptr;
    int master = -1, slave = -1;
    std::unique_ptr<pc::Terminal> term;
};

TEST_F(PtyTerminal, KeysArriveAsBiosCodes) {
    // The extended codes are again 256 plus the scan code: F1 is 256 + 0x3B, or 315. The Alt+D
    // string is written in two pieces because the d would otherwise be read as another digit of
    // the hex escape.
    struct Case {
        const char* bytes;
        std::vector<int> codes;
    } cases[] = {
        {"a", {97}},
        {"\r", {13}},
        {"\x7f", {8}},
        {"\x1bOP", {315}},
        {"\x1b[21~", {324}},
        {"\x1b[23~", {389}},
        {"\x1b[24~", {390}},
        {"\x1bOH", {327}},
        {"\x1bOF", {335}},
        {"\x1b[5~", {329}},
        {"\x1b[6~", {337}},
        {"\x1b[2~", {338}},
        {"\x1b[3~", {339}},
        {"\x1bOA", {328}},
        {"\x1bOD", {331}},
        {"\x1b"
         "d",
         {288}},
        {"\x1b", {27}},
        {"\xe2\x98\xba", {1}},
        {"\xc3\xa9", {0x82}},
        {"hi", {'h', 'i'}},
    };
    // The message skips the first byte to keep a raw ESC out of the test's output; for a one-byte
    // case it is just empty.
    for (const Case& c : cases) EXPECT_EQ(keys_for(c.bytes), c.codes) << c.bytes + 1;
}

TEST_F(PtyTerminal, DrawsGlyphsAndOnlyWhatChanged) {
    *cell(0, 0) = 0x01;
    *cell(0, 1) = 0xB3;
    *cell(0, 2) = 0x07; // BEL as its glyph, never as a bell
    *(cell(0, 2) + 1) = 0x1E;
    term->before_wait();
    std::string first = drain();
    // These two cells share an attribute, so their glyphs come out side by side. The third has
    // another colour and is looked for by itself below.
    EXPECT_NE(first.find("☺│"), std::string::npos) << first;
    EXPECT_NE(first.find("•"), std::string::npos);
    EXPECT_EQ(first.find('\a'), std::string::npos);

    *cell(10, 40) = 0xFE;
    // Bit 5 of the cursor's start line hides it, which should reach the terminal as the hide
    // sequence checked below.
    m->video().cursor_start = 0x20; // hidden
    term->before_wait();
    std::string second = drain();
    EXPECT_NE(second.find("■"), std::string::npos);
    EXPECT_EQ(second.find("☺"), std::string::npos);
    EXPECT_NE(second.find("\x1b[?25l"), std::string::npos);
    // One cell and the cursor change fit in under 40 bytes; a full redraw of 2000 cells could not.
    EXPECT_LT(second.size(), 40u);

    term->before_wait();
    // Nothing changed since the last drawing, so silence is expected and a short wait is enough.
    EXPECT_EQ(drain(50), "");
}

TEST_F(PtyTerminal, ClosingLeavesTheLastScreenAsText) {
    const char* text = "Goodbye \xfe";
    // The text goes in row 2, so two blank rows come before it. Those are kept in the closing
    // text, unlike the blank rows after it.
    for (int i = 0; text[i]; ++i) *cell(2, i) = uint8_t(text[i]);
    term->close();
    std::string out = drain();
    // The pty is back in its cooked modes, which turn LF into CR LF.
    EXPECT_NE(out.find("\r\n\r\nGoodbye ■\r\n"), std::string::npos) << out;
    const std::string last = "Goodbye ■\r\n"; // trailing blank rows are dropped
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
    // Closing also takes the machine's shell hook away.
    EXPECT_FALSE(m->run_shell);
}

TEST_F(PtyTerminal, ShellExitStatusAndBell) {
    const char* saved = getenv("SHELL");
    // Copied before setenv, which may invalidate the pointer getenv gave; after that saved only
    // tells whether SHELL was set.
    std::string old = saved ? saved : "";
    struct Case {
        const char* shell;
        int status;
    } cases[] = {{"/bin/false", 1}, {"/bin/true", 0}, {"/nonexistent/shell", -1}};
    for (const Case& c : cases) {
        setenv("SHELL", c.shell, 1);
        // The shell's exit status is passed through, and -1 means it could not be started.
        EXPECT_EQ(m->run_shell(), c.status) << c.shell;
    }
    if (saved)
        setenv("SHELL", old.c_str(), 1);
    else
        unsetenv("SHELL");
    *cell(0, 0) = 'Z';
    term->before_wait(); // back in curses, drawing
    // Clears the redraw out of the way, so the BEL found next can only come from beep.
    drain();
    m->beep();
    EXPECT_NE(drain().find('\a'), std::string::npos);
}

TEST(HeadlessEcho, ConsoleTextAsUtf8) {
    pc::Machine& m = pc::install_test_machine();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    {
        // The echo hooks into console_echo for as long as it lives; the block ends it before the
        // checks.
        pc::HeadlessEcho echo(m, p[1]);
        for (uint8_t c : std::string("\xfe OK\r\n\x07\x01 \x82")) m.console_echo(c);
    }
    // With the write end closed, the read below meets end of file instead of blocking if nothing
    // was echoed.
    close(p[1]);
    char buf[64];
    ssize_t n = read(p[0], buf, sizeof buf);
    close(p[0]);
    // CR and BEL are dropped, LF is kept and the other bytes become their glyphs. A failed read
    // gives -1, which must not be turned into a huge length.
    EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), "■ OK\n☺ é");
    EXPECT_FALSE(m.console_echo);
}

TEST(AttachTerminal, ConsoleOptions) {
    struct Case {
        const char* console;
        const char* com1;
        bool ok;
        bool echo;
    } cases[] = {
        {"none", nullptr, true, true},
        {"none", "fd:2", true, false}, // standard error is the caller's line
        {"/nonexistent/tty", nullptr, false, false},
        {"/dev/null", nullptr, false, false}, // not a terminal
    };
    for (const Case& c : cases) {
        pc::Machine& m = pc::install_test_machine();
        pc::MachineOptions opts;
        opts.console = c.console;
        if (c.com1) opts.com[0] = c.com1;
        std::string error;
        EXPECT_EQ(pc::attach_terminal(m, opts, error), c.ok) << c.console;
        // An error text is set exactly when attaching fails.
        EXPECT_EQ(!error.empty(), !c.ok) << error;
        EXPECT_EQ(bool(m.console_echo), c.echo) << c.console;
        EXPECT_FALSE(m.run_shell); // never a shell on the caller's line
        // Detached before the next round installs another machine.
        pc::detach_terminal();
    }
}

TEST(AttachTerminal, WiredLinesAreRecognised) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pc::MachineOptions opts;
    opts.com[1] = "telnet:fd:" + std::to_string(sv[0]);
    // The copy has another number but is the same open socket, so the check cannot rest on
    // comparing descriptor numbers.
    int copy = dup(sv[0]);
    EXPECT_TRUE(pc::is_wired_line(sv[0], opts));
    EXPECT_TRUE(pc::is_wired_line(copy, opts));
    // The far end of the pair is a socket of its own and not the wired line.
    EXPECT_FALSE(pc::is_wired_line(sv[1], opts));
    for (int fd : {sv[0], sv[1], copy}) close(fd);
}

} // namespace
