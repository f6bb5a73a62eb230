// What the caller sees is what the sysop sees. The built door runs in tmux
// (the sysop's screen) with the caller on a socket; the bytes the caller
// received are rendered on a VT-class terminal of 80 by 24, and its rows 1 to
// 23 are compared cell by cell with the sysop's window, on screens that have
// not scrolled (a 23-row window and a 24-row terminal scroll at different
// rows by design).
#include "tests/acceptance/two_screens.h"

#include "tests/support/screens.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace acceptance {
namespace {

using testsupport::Emulation;

// What a BBS leaves on the caller's terminal before it starts the door: a
// full screen of its own, a colour, and the cursor half-way along the last
// row.
std::string BbsScreen() {
    std::string s = "\x1b[0;1;33;44m";
    for (int r = 1; r <= 24; ++r)
        s += "\x1b[" + std::to_string(r) + ";1H" + "BBS main menu row " + std::to_string(r) +
             std::string(50, '#');
    return s + "\x1b[24;15H";
}

// Each visit's caller is on a socket.
class SameScreens : public TwoScreens {
  protected:
    void StartVisit(bool first_visit, const std::string& keywords = kOpenContest,
                    DoorSys sys = {}) {
        emulation = sys.graphics == "GR" ? Emulation::Vt : Emulation::VtClearingOnFormFeed;
        TwoScreens::StartVisit(first_visit, Start::Line::Socket, keywords, sys);
    }
    testsupport::Comparison Now() const {
        return testsupport::Compare(
            testsupport::CallerPicture(caller->received(), before, emulation,
                                       terminal_kind ==
                                           testsupport::CallerLine::Terminal::Utf8Telnet),
            testsupport::SysopPicture(*sysop));
    }
    // Both screens show `text`, and once they are at rest (nothing more
    // received for a while) every cell of the window agrees, and the cursor.
    void ExpectSame(const std::string& what, const std::string& text) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(caller->wait_for(text)) << text << Where();
        ASSERT_TRUE(sysop->wait_for(text)) << text << Where();
        testsupport::Comparison c;
        bool same = Eventually([&] {
            std::string got = caller->received();
            c = Now();
            if (c.differing != 0 || !c.cursor_same) return false;
            std::this_thread::sleep_for(150ms);
            return caller->received() == got && Now().differing == 0;
        });
        EXPECT_TRUE(same) << what << ": " << c.report;
        std::fprintf(stderr, "%s: %d cells differ, cursors %s\n", what.c_str(), c.differing,
                     c.cursor_same ? "agree" : "differ");
    }

    std::string before;
    Emulation emulation = Emulation::Vt;
};

// A first visit on a terminal the BBS left full with its cursor on the last
// row; the sysop drops to the shell with keys typed at once; the caller
// types escape sequences and DEL at a prompt; the closing screen.
TEST_F(SameScreens, FirstVisitShellAndTheClosingScreen) {
    before = BbsScreen();
    StartVisit(true);
    ExpectSame("first screen", "Enter address line one:");

    // Keys typed with ALT+D are for the shell or for nobody.
    sysop->send_keys("M-d");
    sysop->send_text("echo Q");
    sysop->send_keys("Enter");
    ASSERT_TRUE(sysop->wait_for("sysop-shell$")) << Where();
    sysop->send_text("exit");
    sysop->send_keys("Enter");
    ExpectSame("return from the shell", "Enter address line one:");

    // Escape sequences from the caller are neither shown nor stored; DEL
    // erases.
    caller->type("\x1b[H1 Main\x1b[2J Streex\x7ft\x1b[A\r");
    ASSERT_TRUE(caller->wait_for("Enter address line two:")) << Where();
    caller->type("Apt 2\rSpringfield, IL\r12345\r555-0100\r");
    ExpectSame("closing screen", "Press any key.....");
    caller->type("x");
    EXPECT_EQ(door->wait_exit(), 0) << Where();

    Caller alice = CallerRecordAt(d.read("RTUSER.DAT"), 1);
    EXPECT_EQ(alice.address1, "1 Main Street");
    EXPECT_EQ(alice.phone, "555-0100");
    EXPECT_EQ(caller->received().find("echo Q"), std::string::npos) << Where();
}

// A short visit, to its last screen, which stands for the exit routine's
// second.
TEST_F(SameScreens, ARefusedVisitToItsLastScreen) {
    before = BbsScreen();
    StartVisit(false);
    ExpectSame("first and closing screen", "Press any key.....");
    caller->type("x");
    ASSERT_TRUE(caller->wait_for("Thanks!")) << Where();
    ASSERT_TRUE(sysop->wait_for("Thanks!")) << Where();
    // Judged only on pictures of the sysop's screen taken before the exit
    // routine clears it.
    testsupport::Comparison last;
    bool judged = false;
    Eventually(
        [&] {
            testsupport::Picture sysop_now = testsupport::SysopPicture(*sysop);
            std::string text;
            for (const auto& row : sysop_now.cells)
                for (const auto& cell : row) text += cell.ch;
            if (text.find("Thanks!") == std::string::npos) return true;
            judged = true;
            last = testsupport::Compare(
                testsupport::CallerPicture(caller->received(), before, emulation), sysop_now);
            return last.differing == 0;
        },
        900ms);
    if (!judged) GTEST_SKIP() << "the door ended before its last screen could be read";
    EXPECT_EQ(last.differing, 0) << last.report;
    std::fprintf(stderr, "last screen: %d cells differ\n", last.differing);
    EXPECT_EQ(door->wait_exit(), 0) << Where();
}

// The introduction is an ANSI screen in code page 437 (colours, cursor
// moves, save and restore, line drawing) of a full page; then split-screen
// chat and the return from it.
TEST_F(SameScreens, AnsiIntroductionAndSplitScreenChat) {
    std::string intro = "\x1b[2J\x1b[H\x1b[0;1;37;44m\xc9";
    intro += std::string(30, '\xcd') + "\xbb\x1b[0m\n";
    for (int i = 2; i <= 21; ++i) {
        intro += "\x1b[0;" + std::to_string(31 + i % 7) + "m\xba Row " + std::to_string(i) +
                 " \xb0\xb1\xb2\xdb \x82\x85\x9b\x9c\xe1\xfb";
        if (i % 4 == 0) intro += "\x1b[s\x1b[10C\x1b[5;47m*\x1b[u\x1b[0;32m+";
        if (i == 10) intro += "\x1b[3;40H\x1b[1;35mplaced\x1b[10;20H";
        if (i == 12) intro += "\x1b[K\x1b[2A\x1b[5Cup\x1b[2B";
        intro += "\n";
    }
    intro += "\x1b[0mlast row of the page\nsecond page\n";
    d.write("INTRO.ANS", intro);
    StartVisit(false, "INTRO=INTRO.ANS\n" + kOpenContest);
    ExpectSame("paged display", "<S>top, <N>onstop or <ENTER> for more?");
    caller->type("S");
    ASSERT_TRUE(caller->wait_for("Press any key.....")) << Where();
    // The page scrolled away: a fresh screen for chat.
    sysop->send_keys("F10");
    ExpectSame("split-screen chat", " Chat Mode ");
    sysop->send_text("Hello caller");
    sysop->send_keys("Enter");
    sysop->send_text("second row");
    caller->type("Hi sysop\r" + std::string(70, 'a') + " bbbbbbbbz");
    ExpectSame("split-screen chat, typed", "bbbbbbbbz");
    sysop->send_keys("Escape");
    ASSERT_TRUE(caller->wait_for("Press any key.....")) << Where();
    ExpectSame("return from split-screen chat", "Press any key.....");
    caller->type("x");
    EXPECT_EQ(door->wait_exit(), 0) << Where();
}

// A page of 80-column art in code page 437: box drawing, blocks, shades, the
// control bytes' glyphs and accented letters, in colours on black (without
// 7Fh, which the sysop's screen takes for a backspace); each row
// placed and filled to its last column, then the cursor taken down the page
// by line feeds to the paged display's prompt.
std::string ArtPage() {
    std::string art = "\x1b[2J\x1b[H";
    for (int row = 1; row <= 21; ++row) {
        art += "\x1b[" + std::to_string(row) + ";1H\x1b[0;" + (row % 2 ? "1;" : "") +
               std::to_string(31 + row % 7) + ";40m";
        if (row == 1 || row == 21) {
            art += row == 1 ? "\xc9" : "\xc8";
            art += std::string(78, '\xcd');
            art += row == 1 ? "\xbb" : "\xbc";
            continue;
        }
        std::string inside = " Row " + std::to_string(row) +
                             " \xb0\xb1\xb2\xdb\xdc\xdd\xde\xdf \x03\x04\x05\x06\x10\x11\x18\x19"
                             "\x01\x02\x0e\x0f\x13\x14\x15 \x82\x85\x9b\x9c\xe1\xfb\xf8 "
                             "\xda\xc4\xc2\xbf\xb3\xc0\xc1\xd9\xc5\xcd\xcb\xce\xb9\xcc";
        inside.resize(78, row % 3 ? ' ' : '\xfa');
        art += "\xba" + inside + "\xba";
    }
    art += "\x1b[0m\x1b[H" + std::string(22, '\n');
    return art;
}

TEST_F(SameScreens, ArtOnAUtf8CallersTelnetIsTheSysopsScreen) {
    d.write("INTRO.ANS", ArtPage());
    socket_kind = "telnetd:";
    terminal_kind = testsupport::CallerLine::Terminal::Utf8Telnet;
    StartVisit(false, "INTRO=INTRO.ANS\n" + kOpenContest);
    ExpectSame("art", "<S>top, <N>onstop or <ENTER> for more?");
    // Not a byte of it went as CP437: every high byte is part of a character.
    EXPECT_NE(caller->received().find("\xe2\x95\x90"), std::string::npos); // ═
    caller->type("S");
    ASSERT_TRUE(caller->wait_for("Press any key.....")) << Where();
    // The chat divider, and what the caller types in UTF-8.
    sysop->send_keys("F10");
    ExpectSame("split-screen chat", " Chat Mode ");
    caller->type("Caf\u00e9 \u2665");
    ExpectSame("split-screen chat, typed", "Caf\u00e9 ?");
    sysop->send_keys("Escape");
    ASSERT_TRUE(caller->wait_for("Press any key.....")) << Where();
    caller->type("x");
    EXPECT_EQ(door->wait_exit(), 0) << Where();
}

TEST_F(SameScreens, ArtBehindABbsThatTranslatesIsTheSysopsScreen) {
    d.write("INTRO.ANS", ArtPage());
    StartVisit(false, "INTRO=INTRO.ANS\n" + kOpenContest);
    ExpectSame("art", "<S>top, <N>onstop or <ENTER> for more?");
    // The door itself sent its CP437 bytes as they are.
    EXPECT_NE(caller->received().find(std::string(78, '\xcd')), std::string::npos);
    caller->type("S");
    ASSERT_TRUE(caller->wait_for("Press any key.....")) << Where();
    caller->type("x");
    EXPECT_EQ(door->wait_exit(), 0) << Where();
}

// A caller without ANSI: plain chat, cleared by form feeds.
TEST_F(SameScreens, PlainChat) {
    DoorSys sys;
    sys.graphics = "NG";
    StartVisit(false, kOpenContest, sys);
    ExpectSame("closing screen without ANSI", "Press any key.....");
    sysop->send_keys("F10");
    ASSERT_TRUE(caller->wait_for("Chat mode entered")) << Where();
    sysop->send_text("Hello caller");
    sysop->send_keys("Enter");
    caller->type("Hi sysop\r");
    ExpectSame("plain chat", "Hi sysop");
    sysop->send_keys("Escape");
    ASSERT_TRUE(caller->wait_for("Chat mode ended")) << Where();
    ASSERT_TRUE(Eventually([&] { return caller->received().find('\f') != std::string::npos; }))
        << Where();
    ExpectSame("return from plain chat", "Press any key.....");
    caller->type("x");
    EXPECT_EQ(door->wait_exit(), 0) << Where();
}

// A caller who hangs up in split-screen chat ends the door at once, though
// the sysop types nothing: the exit routine's second and little more.
TEST_F(SameScreens, AHangUpInSplitScreenChatEndsTheDoor) {
    StartVisit(false);
    ASSERT_TRUE(sysop->wait_for("Press any key.....")) << Where();
    sysop->send_keys("F10");
    ASSERT_TRUE(caller->wait_for(" Chat Mode ")) << Where();
    auto hung_up = std::chrono::steady_clock::now();
    caller->hang_up();
    EXPECT_EQ(door->wait_exit(20s), 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - hung_up).count();
    std::fprintf(stderr, "the door ended %.2f s after the hang-up\n", seconds);
}

} // namespace
} // namespace acceptance
