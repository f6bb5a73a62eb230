// The sysop's chat with the caller: the split screen and the plain chat.
#include "tests/door/screen.h"

#include "comm/serial.h"
#include "comm/tdcomm.h"
#include "pc/hostline.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace doortest;

// Widens each character to a 16-bit key code. Keep to ASCII: where char is signed, a byte such as
// 0x80 would arrive as 0xFF80.
std::vector<uint16_t> text(const std::string& s) {
    return {s.begin(), s.end()};
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ChatTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        script.reset();
        m().add_poller(&script);
    }
    // The machine holds a pointer to script, a member of this fixture, so the poller has to come
    // off before the fixture is destroyed.
    void TearDown() override {
        m().remove_poller(&script);
        EXPECT_FALSE(script.spun) << "the chat loop must give up the processor while idle";
    }
    // A coloured picture on the window; the cursor ends at (4, 12) in light
    // red on blue.
    void draw_picture() {
        // Three line feeds lead to row 4, and the 11 characters of "cursor here" leave the cursor
        // in column 12. Changing these strings means changing expect_picture_back too.
        TDClrScr();
        TDSetColor(14, 1);
        TDPuts("Title line in yellow on blue\n");
        TDSetColor(10, 0);
        TDPuts("Second line\n");
        TDSetColor(15, 4);
        for (int i = 0; i < 5; ++i) TDPuts("0123456789");
        TDPuts("\n");
        TDSetColor(12, 1);
        TDPuts("cursor here");
    }
    // Rows 1 to 22 and columns 1 to 78 of row 23: what a repaint brings back.
    static std::vector<uint8_t> window_of(const std::vector<uint8_t>& screen) {
        // A row is 80 cells of two bytes, character and attribute, so this keeps 22 * 160 + 156 =
        // 3676 bytes.
        return {screen.begin(), screen.begin() + 22 * 160 + 78 * 2};
    }
    // The current colours are checked besides the cells, since a door that goes on writing after a
    // correct repaint would otherwise write in the chat's colours.
    void expect_picture_back(const std::vector<uint8_t>& before) {
        EXPECT_EQ(window_of(screen_copy()), window_of(before));
        expect_cursor(4, 12);
        EXPECT_EQ(TDGetForeground(), 12);
        EXPECT_EQ(TDGetBackground(), 1);
    }
    IdleScript script;
};

TEST_F(ChatTest, SplitScreenDividerAndSysopTyping) {
    // Key 8 rubs out the x, so "Hx", 8, "i" leaves "Hi"; key 13 then starts row 2.
    script.groups = {{text("Hx") + std::vector<uint16_t>{8} + text("i") +
                      std::vector<uint16_t>{13} + text("there")},
                     {{27}}};
    Chat();
    ASSERT_EQ(script.screens.size(), 2u);
    const auto& fresh = script.screens[0];
    std::string divider = row_of(fresh, 11);
    // Index 32 is column 33, so the 13 characters of the label fill columns 33 to 45, the range
    // the loop below leaves out.
    EXPECT_EQ(divider.substr(32, 13), "[ Chat Mode ]");
    for (int c = 1; c <= 80; ++c) {
        SCOPED_TRACE(c);
        if (c < 33 || c > 45) {
            // The cast matters where char is signed: the byte 205 would otherwise compare as -51.
            EXPECT_EQ(uint8_t(divider[c - 1]), 205);
        }
        // The brackets in columns 33 and 45 keep the divider's colour 14; only the text between
        // them has colour 10.
        EXPECT_EQ(attr_of(fresh, 11, c), (c >= 34 && c <= 44) ? 10 : 14);
    }
    for (int r : {1, 10, 12, 21}) EXPECT_EQ(row_of(fresh, r), std::string(80, ' ')) << r;

    const auto& typed = script.screens[1];
    EXPECT_EQ(row_of(typed, 1), padded("Hi"));
    EXPECT_EQ(row_of(typed, 2), padded("there"));
    EXPECT_EQ(attr_of(typed, 2, 1), 15);
    EXPECT_EQ(script.cursors[1], std::make_pair(2, 6));
    EXPECT_EQ(chat, 0);
}

TEST_F(ChatTest, SplitScreenWrapsAtTheEndOfARow) {
    struct Case {
        const char* name;
        std::vector<uint16_t> keys;
        std::string row1, row2;
        std::pair<int, int> cursor;
    };
    // 70 + 1 + 8 fills a row up to column 79, and the one key typed after it forces the wrap. The
    // word carried down then has 9 characters, which puts the cursor in column 10.
    const std::string words = std::string(70, 'a') + " " + std::string(8, 'b'); // 79 characters
    const Case cases[] = {
        {"the unfinished word moves down",
         text(words) + text("z"),
         std::string(70, 'a'),
         "bbbbbbbbz",
         {2, 10}},
        {"a row without a space breaks",
         text(std::string(79, 'c')) + text("z"),
         std::string(79, 'c'),
         "z",
         {2, 2}},
        {"a space in column 79 starts a row",
         text(std::string(78, 'd')) + text(" q"),
         std::string(78, 'd'),
         "q",
         {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty script and recording, because the checks below count the
        // screens and index them from the start.
        SetUp();
        script.groups = {{c.keys}, {{27}}};
        Chat();
        ASSERT_EQ(script.screens.size(), 2u);
        EXPECT_EQ(row_of(script.screens[1], 1), padded(c.row1));
        EXPECT_EQ(row_of(script.screens[1], 2), padded(c.row2));
        EXPECT_EQ(script.cursors[1], c.cursor);
        TearDown();
    }
}

TEST_F(ChatTest, SysopPaneScrollsFromRow11BackToRow5) {
    std::vector<uint16_t> keys;
    // S1 to S10 fill rows 1 to 10, and the Enter after S10 would put the cursor on the divider in
    // row 11. The pane instead keeps its last four lines, S7 to S10, in rows 1 to 4, and X lands
    // in row 5.
    for (int i = 1; i <= 10; ++i)
        keys = keys + text(std::string("S").append(std::to_string(i))) + std::vector<uint16_t>{13};
    script.groups = {{keys + text("X")}, {{27}}};
    Chat();
    ASSERT_EQ(script.screens.size(), 2u);
    const auto& s = script.screens[1];
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row_of(s, 1 + i), padded(std::string("S").append(std::to_string(7 + i))));
        EXPECT_EQ(attr_of(s, 1 + i, 1), 15);
    }
    EXPECT_EQ(row_of(s, 5), padded("X"));
    for (int r = 6; r <= 10; ++r) EXPECT_EQ(row_of(s, r), std::string(80, ' ')) << r;
    EXPECT_EQ(uint8_t(row_of(s, 11)[0]), 205);
    EXPECT_EQ(script.cursors[1], std::make_pair(5, 2));
}

TEST_F(ChatTest, SplitScreenEndRepaintsTheDoorsPicture) {
    draw_picture();
    std::vector<uint8_t> before = screen_copy();
    script.groups = {{text("hello")}, {{27}}};
    Chat();
    expect_picture_back(before);
}

TEST_F(ChatTest, PlainChatEndsWithTheTextUpToTheCursor) {
    TDAnsiColor = 0;
    TDClrScr();
    TDPuts("Line one\nLine two");
    script.groups = {{text("hello") + std::vector<uint16_t>{13} + text("x")}, {{27}}};
    Chat();
    ASSERT_EQ(script.screens.size(), 2u);
    const auto& during = script.screens[1];
    EXPECT_EQ(row_of(during, 3), padded("Chat mode entered.........."));
    EXPECT_EQ(row_of(during, 4), padded("hello"));
    // One Enter leads from row 4 to row 6 here, while in split screen it goes down a single row.
    EXPECT_EQ(row_of(during, 6), padded("x"));

    EXPECT_EQ(row_text(1), padded("Line one"));
    EXPECT_EQ(row_text(2), padded("Line two"));
    for (int r = 3; r <= 23; ++r) EXPECT_EQ(row_text(r), std::string(80, ' ')) << r;
    // This is the place right after the 8 characters of "Line two", where the door stopped writing
    // before the chat.
    expect_cursor(2, 9);
    EXPECT_EQ(chat, 0);
}

TEST_F(ChatTest, PlainChatCarriesTheUnfinishedWordToTheNextLine) {
    TDAnsiColor = 0;
    TDClrScr();
    const std::string words = std::string(70, 'a') + " " + std::string(8, 'b');
    script.groups = {{text(words) + text("z")}, {{27}}};
    Chat();
    ASSERT_EQ(script.screens.size(), 2u);
    const auto& s = script.screens[1];
    // The cursor was in row 1 when this chat began, so typing starts in row 3, one row higher than
    // in the test above.
    EXPECT_EQ(row_of(s, 3), padded(std::string(70, 'a')));
    EXPECT_EQ(row_of(s, 4), padded("bbbbbbbbz"));
}

// The sysop's terminal hangs up once the script has typed its keys; should
// the chat still wait after that, an ESC ends it and `needed_esc` tells.
class HangUpAfterScript : public pc::Poller {
  public:
    explicit HangUpAfterScript(const IdleScript& s) : script_(s) {}
    bool needed_esc = false;
    void poll(int64_t) override {}
    void before_wait() override {
        pc::Machine& m = pc::machine();
        // Hanging up waits until every group is handed over and the key queue is drained; sooner,
        // and the chat could end before it had read the typed text.
        if (!script_.groups.empty() || !m.keys().empty()) return;
        if (!m.console_lost) {
            m.console_lost = true;
        } else if (++waits_ == 50) {
            // The first idle wait drops the console and the 50th one after it gets here. The count
            // runs on past 50, so the ESC is pushed once, and a chat that ignores the hang-up
            // fails the test instead of blocking it.
            needed_esc = true;
            m.keys().push_char(27);
        }
    }

  private:
    const IdleScript& script_;
    int waits_ = 0;
};

// No ESC can come from a terminal that has gone: the chat ends as if the
// sysop had pressed it, and the visit goes on under its limits.
TEST_F(ChatTest, ChatEndsWhenTheSysopsTerminalHangsUp) {
    for (int16_t ansi : {1, 0}) {
        SCOPED_TRACE(ansi ? "split screen" : "plain");
        SetUp();
        TDAnsiColor = ansi;
        // Lives for one pass of the loop, so it must be removed from the machine before the pass
        // ends.
        HangUpAfterScript hang_up(script);
        m().add_poller(&hang_up);
        script.groups = {{text("bye")}};
        Chat();
        m().remove_poller(&hang_up);
        EXPECT_FALSE(hang_up.needed_esc);
        EXPECT_EQ(chat, 0);
    }
}

// ---- the DOS shell ----

int drop_calls;
// At namespace level because FakeDropToDos is a plain function and can't capture a test's locals.
std::string screen_in_shell;

void FakeDropToDos() {
    ++drop_calls;
    screen_in_shell = row_text(1);
    UIFill(1, 1, 25, 80, 'Z', 0x4E); // what a shell leaves behind
    // Moves away on purpose, so that the test can see DosShell return to the directory it started
    // from.
    EXPECT_EQ(::chdir("/"), 0);
}

TEST_F(ChatTest, DosShellRunsTheHookOrTheShellAndRepaints) {
    for (bool hook : {true, false}) {
        SCOPED_TRACE(hook ? "TDDropToDOS set" : "the sysop's shell");
        SetUp();
        drop_calls = 0;
        int shell_calls = 0;
        m().run_shell = [&shell_calls] {
            ++shell_calls;
            screen_in_shell = row_text(1);
            return 0;
        };
        TDDropToDOS = hook ? FakeDropToDos : nullptr;
        char cwd[512];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        draw_picture();
        std::vector<uint8_t> before = screen_copy();

        DosShell();
        EXPECT_EQ(drop_calls, hook ? 1 : 0);
        EXPECT_EQ(shell_calls, hook ? 0 : 1);
        EXPECT_EQ(screen_in_shell, padded("Type EXIT to return to the door....."));
        char after[512];
        ASSERT_NE(::getcwd(after, sizeof after), nullptr);
        EXPECT_STREQ(after, cwd);
        expect_picture_back(before);
        TDDropToDOS = nullptr;
        // The lambda refers to shell_calls, which ends with this pass, so it must not stay
        // installed.
        m().run_shell = nullptr;
        TearDown();
    }
}

// ---- with a caller on the line ----

class CallerChatTest : public ChatTest {
  protected:
    void SetUp() override {
        ChatTest::SetUp();
        CommResetForTest();
        TDBaudRate = 2400;
        TDSerialPort = 1;
        line = &pc::attach_memory_line(m(), 0);
        TDCommOpen(1);
        TDCommSetPort(2400, 8, 0, 1);
        script.feed_caller = [this](const std::string& s) { line->feed(s); };
        // Looks at both places where the caller's bytes can wait, the line itself and what
        // TDCommKeyPressed reports; with only one of them a byte still unread could pass for idle.
        script.caller_idle = [this] { return line->available() == 0 && !TDCommKeyPressed(); };
    }
    void TearDown() override {
        TDCommClose();
        ChatTest::TearDown();
    }
    pc::MemoryLine* line = nullptr;
};

// The caller's bytes show, on the sysop's screen and back on the caller's,
// as an address prompt takes them: printable bytes, CR, BS and DEL, an
// escape sequence swallowed whole and other control bytes dropped. The
// caller's ESC is a key like any other: only the sysop's ends chat.
TEST_F(CallerChatTest, TheCallersBytesShowAsAnAddressPromptTakesThem) {
    const std::string divider = std::string(32, '\xCD') + "[ Chat Mode ]" + std::string(35, '\xCD');
    const struct {
        const char* typed;
        std::string shown;
        std::string sent = shown; // back to the caller
    } cases[] = {
        {"\x1b[2J\x1b[1;1HTOPLEFT\x1b[24;1HFAKE STATUS", "TOPLEFTFAKE STATUS"},
        {"yo\x1bx", "yo"},
        {"a\x07"
         "b\x0c\x9b\x1bOPc\x1b[?25l",
         "ab\x9b"
         "c"},
        {"ab\x7f"
         "c\bd",
         "ad", "ab\b \bc\b \bd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto feed = script.feed_caller;
        auto idle = script.caller_idle;
        script.reset();
        script.feed_caller = feed;
        script.caller_idle = idle;
        line->sent.clear();
        script.groups = {{{}, c.typed}, {{'h', 'i'}}, {{27}}};
        Chat();
        ASSERT_EQ(script.screens.size(), 3u);
        const auto& s = script.screens[2];
        EXPECT_EQ(row_of(s, 12), padded(c.shown));
        EXPECT_EQ(attr_of(s, 12, 1), 11);
        EXPECT_EQ(row_of(s, 11), divider);
        EXPECT_EQ(row_of(s, 1), padded("hi"));
        for (int r = 2; r <= 23; ++r) {
            if (r == 11 || r == 12) continue;
            EXPECT_EQ(row_of(s, r), padded("")) << r;
        }
        for (int r = 24; r <= 25; ++r) {
            EXPECT_EQ(row_of(s, r), row_of(script.screens[0], r)) << r;
        }
        // Sent back as shown, with no byte of the caller's sequences.
        EXPECT_NE(line->sent.find(c.sent), std::string::npos);
        EXPECT_EQ(line->sent.find("[24;1H"), std::string::npos);
        EXPECT_EQ(chat, 0);
    }
}

TEST_F(CallerChatTest, CallerPaneScrollsFromRow22BackToRow16) {
    std::string typed;
    // The same scroll as in the sysop's pane, 11 rows lower: C1 to C10 fill rows 12 to 21, then C7
    // to C10 move to rows 12 to 15 and X goes to row 16.
    for (int i = 1; i <= 10; ++i) typed.append("C").append(std::to_string(i)).append("\r");
    script.groups = {{{}, typed + "X"}, {{27}}};
    Chat();
    ASSERT_EQ(script.screens.size(), 2u);
    const auto& s = script.screens[1];
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row_of(s, 12 + i), padded(std::string("C").append(std::to_string(7 + i))));
        EXPECT_EQ(attr_of(s, 12 + i, 1), 11);
    }
    EXPECT_EQ(row_of(s, 16), padded("X"));
    for (int r = 17; r <= 21; ++r) EXPECT_EQ(row_of(s, r), std::string(80, ' ')) << r;
    EXPECT_EQ(script.cursors[1], std::make_pair(16, 2));
}

// The caller's terminal is cleared and its cursor homed when split-screen
// chat begins and when it ends: a form feed is a line feed to a VT-class
// terminal, and ESC [ 2 J alone leaves its cursor where it was.
TEST_F(CallerChatTest, SplitScreenClearsAndHomesTheCallersScreen) {
    script.groups = {{{27}}};
    Chat();
    size_t first = line->sent.find("\x1b[2J\x1b[H");
    ASSERT_NE(first, std::string::npos);
    // Searching from first + 1 skips the clear sent at the start, so this finds only a second one.
    EXPECT_NE(line->sent.find("\x1b[2J\x1b[H", first + 1), std::string::npos);
    EXPECT_EQ(line->sent.find('\f'), std::string::npos);
}

// Drops the carrier when the clock reaches `at_us`, and keeps that moment. A
// door still running a minute later has missed it.
struct HangUpAt : pc::Poller {
    pc::MemoryLine* line = nullptr;
    int64_t at_us = 0;
    void poll(int64_t now_us) override {
        if (line && now_us >= at_us) {
            line->set_carrier(false);
            // Clearing line makes the drop happen once; at_us stays set for the time limit below
            // and for the exit handler's report.
            line = nullptr;
        }
        if (at_us && now_us > at_us + 60000000) std::_Exit(4);
    }
};
// Global because std::atexit takes a plain function, whose lambda can't capture anything.
HangUpAt hang_up;

// A caller who hangs up during chat ends the door while the sysop types
// nothing.
TEST_F(CallerChatTest, AHangUpInSplitScreenChatEndsTheDoor) {
    auto chat_until_hang_up = [this] {
        hang_up.line = line;
        hang_up.at_us = m().clock().now_us() + 5000000;
        m().add_poller(&hang_up);
        std::atexit([] {
            int64_t ms = (pc::machine().clock().now_us() - hang_up.at_us) / 1000;
            std::fprintf(stderr, "chat ended %lld ms after the hang-up\n",
                         static_cast<long long>(ms));
        });
        script.groups = {{{}, "hi"}};
        Chat();
        // Reached only if Chat returns instead of ending the door. _Exit skips the exit handlers,
        // so neither the status nor the message can match.
        std::_Exit(3);
    };
    // The pattern takes at most two digits after "ended ", so the door must exit within 99 ms of
    // the hang-up on the machine's clock.
    EXPECT_EXIT(chat_until_hang_up(), testing::ExitedWithCode(0),
                "chat ended [0-9]?[0-9] ms after the hang-up");
}

} // namespace
