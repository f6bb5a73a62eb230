// The sysop's keys that take a call over for a while, on the built door: the
// caller on a pty with a terminal emulator on the far end, the sysop's screen
// in tmux. ALT+D runs the sysop's own shell on the sysop's terminal while the
// caller waits; F10 opens the split-screen chat. When either ends, both
// screens must show the door's last picture again, the caller's in its
// colours and with the cursor where it was.
#include "tests/acceptance/two_screens.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace acceptance {
namespace {

using testsupport::CallerLine;
using testsupport::TmuxSession;

// What the caller's terminal shows: every cell of the 25 rows and the cursor.
struct CallerPicture {
    std::vector<std::vector<testsupport::CallerScreen::Cell>> cells; // [row - 1][col - 1]
    int row = 0, col = 0;
};

CallerPicture Picture(const CallerLine& line) {
    CallerPicture p;
    for (int r = 1; r <= 25; ++r) {
        p.cells.emplace_back();
        for (int c = 1; c <= 80; ++c) p.cells.back().push_back(line.cell(r, c));
    }
    p.row = line.cursor_row();
    p.col = line.cursor_col();
    return p;
}

bool Blank(const testsupport::CallerScreen::Cell& c) {
    return c.ch.empty() || c.ch == " ";
}

// The first difference between two pictures of the caller's screen, or ""
// when they agree. The repaint sends every cell of rows 1 to 22 and columns 1
// to 78 of row 23, so those must match in character and background, and in
// foreground wherever something is written (a blank cell's foreground cannot
// be seen).
std::string Difference(const CallerPicture& want, const CallerPicture& got) {
    for (int r = 1; r <= 23; ++r) {
        for (int c = 1; c <= (r == 23 ? 78 : 80); ++c) {
            const auto& w = want.cells[r - 1][c - 1];
            const auto& g = got.cells[r - 1][c - 1];
            bool same = Blank(w) == Blank(g) && (Blank(w) || (w.ch == g.ch && w.fg == g.fg)) &&
                        w.bg == g.bg && w.blink == g.blink;
            if (!same)
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": wanted '" +
                       w.ch + "' " + std::to_string(w.fg) + "/" + std::to_string(w.bg) + ", got '" +
                       g.ch + "' " + std::to_string(g.fg) + "/" + std::to_string(g.bg);
        }
    }
    if (want.row != got.row || want.col != got.col)
        return "cursor: wanted " + std::to_string(want.row) + "," + std::to_string(want.col) +
               ", got " + std::to_string(got.row) + "," + std::to_string(got.col);
    return "";
}

// The row (1-based) of the caller's screen that starts with `text`, or 0.
int CallerRowOf(const CallerLine& line, const std::string& text) {
    std::vector<std::string> rows = line.screen_rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].rfind(text, 0) == 0) return int(i) + 1;
    return 0;
}

std::vector<std::string> Window(const std::vector<std::string>& sysop_rows) {
    std::vector<std::string> w(sysop_rows.begin(),
                               sysop_rows.begin() + std::min<size_t>(23, sysop_rows.size()));
    w.resize(23);
    return w;
}

class SysopKeys : public TwoScreens {
  protected:
    // Both screens at rest on `text`: the caller's picture and the sysop's
    // window then stay put until a key comes.
    void AtRest(const std::string& text) {
        ASSERT_TRUE(caller->wait_for(text)) << text << Where();
        ASSERT_TRUE(sysop->wait_for(text)) << text << Where();
        ASSERT_TRUE(Eventually([&] {
            CallerPicture a = Picture(*caller);
            std::this_thread::sleep_for(100ms);
            return Difference(a, Picture(*caller)).empty();
        })) << Where();
    }
    // The picture and window come back on both sides. The caller's picture
    // must stay: half-way through the repaint the cursor passes its old
    // place with nothing below it yet.
    void ExpectBack(const CallerPicture& picture, const std::vector<std::string>& window) {
        std::string diff;
        bool back = Eventually([&] {
            diff = Difference(picture, Picture(*caller));
            if (!diff.empty()) return false;
            std::this_thread::sleep_for(100ms);
            diff = Difference(picture, Picture(*caller));
            return diff.empty();
        });
        EXPECT_TRUE(back) << "caller's screen: " << diff << Where();
        EXPECT_TRUE(Eventually([&] { return Window(sysop->screen()) == window; }))
            << "the sysop's window is not the door's former picture" << Where();
        std::vector<std::string> rows = sysop->screen();
        ASSERT_GE(rows.size(), 25u) << Where();
        EXPECT_NE(rows[23].find("ALICE SMITH"), std::string::npos) << Where();
        EXPECT_NE(rows[24].find("(38400)"), std::string::npos) << Where();
        EXPECT_NE(rows[24].find("Time Left:"), std::string::npos) << Where();
    }
};

TEST_F(SysopKeys, TheSysopsShellRunsOnTheSysopsTerminalAndTheDoorComesBack) {
    StartVisit(true);
    AtRest("Enter address line one:");
    CallerPicture picture = Picture(*caller);
    std::vector<std::string> window = Window(sysop->screen());
    // The picture has the door's colours in it: the title in white, the
    // notice for a new caller in yellow, the prompt in cyan.
    int prompt = CallerRowOf(*caller, "Enter address line one:");
    int notice = CallerRowOf(*caller, "You are new here");
    int title = CallerRowOf(*caller, "Raffleton");
    ASSERT_TRUE(prompt && notice && title) << Where();
    EXPECT_EQ(picture.cells[title - 1][0].fg, 15);
    EXPECT_EQ(picture.cells[notice - 1][0].fg, 14);
    EXPECT_EQ(picture.cells[prompt - 1][0].fg, 3);
    EXPECT_EQ(picture.row, prompt);
    EXPECT_EQ(picture.col, 25);

    sysop->send_keys("M-d");
    ASSERT_TRUE(caller->wait_for("Your sysop has dropped to DOS.....")) << Where();
    int dropped = CallerRowOf(*caller, "Your sysop has dropped to DOS.....");
    ASSERT_NE(dropped, 0) << Where();
    EXPECT_EQ(caller->cell(dropped, 1).fg, 14);
    ASSERT_TRUE(sysop->wait_for("sysop-shell$")) << Where();
    // The shell works in the door's directory; what it prints stays on the
    // sysop's terminal.
    sysop->send_text("echo shell-was-$((40+2)); ls RAFFLE.CFG");
    sysop->send_keys("Enter");
    ASSERT_TRUE(sysop->wait_for("shell-was-42\nRAFFLE.CFG")) << Where();
    sysop->send_text("cd / && exit");
    sysop->send_keys("Enter");
    ExpectBack(picture, window);
    if (HasFatalFailure()) return;

    // The door carries on in its former colour and directory: the answers
    // come back in white, and the caller is registered with her ticket.
    caller->type("1 Main Street\r");
    ASSERT_TRUE(caller->wait_for("Enter address line two:")) << Where();
    EXPECT_EQ(caller->cell(prompt, 25).ch, "1");
    EXPECT_EQ(caller->cell(prompt, 25).fg, 15);
    caller->type("Apt 2\rSpringfield, IL\r12345\r555-0100\r");
    ASSERT_TRUE(caller->wait_for("Your newly selected ticket number is 1")) << Where();
    AtRest("Press any key.....");

    // While the shell runs the door does nothing: a key the caller presses
    // waits on the line until the sysop is back.
    sysop->send_keys("M-d");
    ASSERT_TRUE(sysop->wait_for("sysop-shell$")) << Where();
    caller->type("%");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(caller->received().find("Thanks!"), std::string::npos) << Where();
    EXPECT_EQ(sysop->screen_text().find("%"), std::string::npos) << Where();
    sysop->send_text("exit");
    sysop->send_keys("Enter");
    ASSERT_TRUE(caller->wait_for("Thanks!")) << Where();
    EXPECT_EQ(door->wait_exit(), 0) << Where();

    std::string got = caller->received();
    // Each line feed goes out with a carriage return after it.
    EXPECT_EQ(Count(got, "\n\rYour sysop has dropped to DOS.....\n\r"), 2);
    for (const char* never : {"shell-was", "sysop-shell", "RAFFLE.CFG", "Type EXIT"})
        EXPECT_EQ(got.find(never), std::string::npos) << "the caller received \"" << never << "\"";

    Caller alice = CallerRecordAt(d.read("RTUSER.DAT"), 1);
    EXPECT_EQ(alice.name, "ALICE SMITH");
    EXPECT_EQ(alice.address1, "1 Main Street");
    EXPECT_EQ(alice.phone, "555-0100");
    EXPECT_EQ(alice.total, 1);
    TicketFile tickets = ParseTickets(d.read("RTTICKET.DAT"));
    EXPECT_EQ(tickets.count, 1);
    ASSERT_EQ(tickets.entries.size(), 1u);
    EXPECT_EQ(tickets.entries[0], std::make_pair(int16_t(1), TodayMidnight()));
}

// While the shell runs, the door's notice stays on the sysop's screen above
// the shell's prompt.
TEST_F(SysopKeys, TheShellsPromptComesBelowTheDoorsNotice) {
    StartVisit(false);
    AtRest("Press any key.....");
    sysop->send_keys("M-d");
    ASSERT_TRUE(sysop->wait_for("sysop-shell$")) << Where();
    std::vector<std::string> rows = sysop->screen();
    size_t notice = 0, prompt = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == "Type EXIT to return to the door.....") notice = i + 1;
        if (rows[i].rfind("sysop-shell$", 0) == 0) prompt = i + 1;
    }
    EXPECT_NE(notice, 0u) << Where();
    EXPECT_GT(prompt, notice) << Where();
    sysop->send_text("exit");
    sysop->send_keys("Enter");
    ASSERT_TRUE(sysop->wait_for("ALICE SMITH")) << Where();
    caller->type("x");
    ASSERT_TRUE(caller->wait_for("Thanks!")) << Where();
    EXPECT_EQ(door->wait_exit(), 0) << Where();
}

TEST_F(SysopKeys, SplitScreenChatInRealTerminals) {
    StartVisit(false);
    AtRest("Press any key.....");
    CallerPicture picture = Picture(*caller);
    std::vector<std::string> window = Window(sysop->screen());
    int refused = CallerRowOf(*caller, "You can only get 1 tickets per day!");
    ASSERT_NE(refused, 0) << Where();
    EXPECT_EQ(picture.cells[refused - 1][0].fg, 4);

    sysop->send_keys("F10");
    ASSERT_TRUE(caller->wait_for(" Chat Mode ")) << Where();
    ASSERT_TRUE(sysop->wait_for(" Chat Mode ")) << Where();

    // Both screens show the same panes; `rows` reads one of them.
    using Rows = std::function<std::vector<std::string>()>;
    const Rows caller_rows = [this] { return caller->screen_rows(); };
    const Rows sysop_rows = [this] { return sysop->screen(); };
    auto row_is = [](const Rows& rows, int row, const std::string& text) {
        std::vector<std::string> r = rows();
        return int(r.size()) >= row && r[row - 1] == text;
    };
    auto both_show = [&](int row, const std::string& text) {
        return Eventually([&] { return row_is(caller_rows, row, text); }) &&
               Eventually([&] { return row_is(sysop_rows, row, text); });
    };

    // The sysop types ten rows: the tenth Enter reaches row 11, rows 7 to 10
    // come back as rows 1 to 4 in the sysop's white and typing goes on at row 5.
    for (int i = 1; i <= 10; ++i) {
        sysop->send_text(std::string("S").append(std::to_string(i)));
        sysop->send_keys("Enter");
    }
    sysop->send_text("X");
    ASSERT_TRUE(both_show(5, "X")) << Where();
    for (const Rows* rows : {&caller_rows, &sysop_rows}) {
        std::vector<std::string> r = (*rows)();
        ASSERT_GE(r.size(), 22u) << Where();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r[i], std::string("S").append(std::to_string(7 + i))) << Where();
        for (int row = 6; row <= 10; ++row) EXPECT_EQ(r[row - 1], "") << row << Where();
        EXPECT_EQ(r[10].substr(0, 3), "\u2550") << Where(); // the divider stays
        for (int row = 12; row <= 21; ++row) EXPECT_EQ(r[row - 1], "") << row << Where();
    }
    for (int row = 1; row <= 5; ++row) EXPECT_EQ(caller->cell(row, 1).fg, 15) << row;
    EXPECT_EQ(caller->cursor_row(), 5);
    EXPECT_EQ(caller->cursor_col(), 2);

    // The caller types into the lower pane in light cyan; a letter typed in
    // column 80 carries the unfinished word down to the next row.
    const std::string a70(70, 'a');
    caller->type("Hi sysop\r" + a70 + " bbbbbbbbz");
    ASSERT_TRUE(both_show(14, "bbbbbbbbz")) << Where();
    EXPECT_TRUE(both_show(12, "Hi sysop")) << Where();
    EXPECT_TRUE(both_show(13, a70)) << Where();
    EXPECT_EQ(caller->cell(12, 1).fg, 11);
    EXPECT_EQ(caller->cell(14, 1).fg, 11);
    EXPECT_EQ(caller->cursor_row(), 14);
    EXPECT_EQ(caller->cursor_col(), 10);

    // An ESC from the caller is one more character, sent back on; chat goes
    // on, and each side types on where it left off.
    caller->type("!\x1b");
    ASSERT_TRUE(caller->wait_bytes("bbbbbbbbz!\x1b")) << Where();
    sysop->send_text("Y");
    EXPECT_TRUE(both_show(5, "XY")) << Where();
    caller->type("?");
    // The ESC took a column of the caller's pane: the sysop's screen shows
    // its glyph there, the caller's terminal a gap.
    EXPECT_TRUE(Eventually([&] { return row_is(sysop_rows, 14, "bbbbbbbbz!\u2190?"); })) << Where();
    EXPECT_TRUE(Eventually([&] { return row_is(caller_rows, 14, "bbbbbbbbz! ?"); })) << Where();
    EXPECT_EQ(caller->cell(5, 2).fg, 15);
    EXPECT_EQ(caller->cell(14, 12).fg, 11);

    // A caller's escape sequences are swallowed whole: they neither clear
    // the sysop's screen nor write anywhere on it; their text goes on in
    // the caller's pane.
    caller->type("\x1b[2J\x1b[1;1HTOPLEFT\x1b[24;1HFAKE STATUS");
    EXPECT_TRUE(Eventually([&] {
        return row_is(sysop_rows, 14, "bbbbbbbbz!\u2190?TOPLEFTFAKE STATUS");
    })) << Where();
    EXPECT_TRUE(Eventually([&] {
        return row_is(caller_rows, 14, "bbbbbbbbz! ?TOPLEFTFAKE STATUS");
    })) << Where();
    std::vector<std::string> shown = sysop->screen();
    ASSERT_GE(shown.size(), 25u) << Where();
    EXPECT_EQ(shown[0], "S7") << Where();
    EXPECT_EQ(shown[4], "XY") << Where();
    EXPECT_NE(shown[10].find(" Chat Mode "), std::string::npos) << Where();
    for (size_t row = 0; row < shown.size(); ++row) {
        if (row == 13) continue;
        EXPECT_EQ(shown[row].find("TOPLEFT"), std::string::npos) << row << Where();
        EXPECT_EQ(shown[row].find("FAKE"), std::string::npos) << row << Where();
    }

    // Only the sysop's ESC ends chat; the door's picture comes back.
    sysop->send_keys("Escape");
    ExpectBack(picture, window);
    if (HasFatalFailure()) return;
    caller->type("x");
    ASSERT_TRUE(caller->wait_for("Thanks!")) << Where();
    EXPECT_EQ(door->wait_exit(), 0) << Where();
    EXPECT_EQ(ParseTickets(d.read("RTTICKET.DAT")).count, 1);
}

} // namespace
} // namespace acceptance
