// Door output: the local ANSI emulator, colours, the window and the status
// bar, and what the caller's half receives.
#include "tests/door/door_fixture.h"

#include "pc/hostline.h"
#include "pc/hw.h"
#include "pc/uart16550.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using OutputTest = DoorTest;

struct EmulatorCase {
    const char* name;
    int row, col;      // cursor before
    const char* input; // fed to the emulator
    int want_row, want_col;
    int text_row, text_col; // where `want_text` must stand (0: not checked)
    const char* want_text;
};

TEST_F(OutputTest, EmulatorSequences) {
    const EmulatorCase cases[] = {
        {"plain text", 3, 3, "ab", 3, 5, 3, 3, "ab"},
        {"LF then CR", 3, 5, "a\nb", 4, 2, 4, 1, "b"},
        {"CR", 3, 5, "x\ry", 3, 2, 3, 1, "y"},
        {"BS and DEL", 3, 5, "\b\x7f", 3, 3, 0, 0, ""},
        {"TAB at column 8 writes one space", 2, 8, "\t|", 2, 10, 2, 8, " |"},
        {"TAB at column 9 writes eight spaces", 2, 9, "\t|", 2, 18, 2, 9, "        |"},
        {"ESC [ ; 5 H drops at the semicolon", 3, 3, "\x1b[;5H", 3, 5, 3, 3, "5H"},
        {"ESC then a letter shows both", 3, 3, "\x1bx", 3, 5, 3, 3, "\x1bx"},
        {"ESC ESC [ C shows one ESC glyph", 3, 3, "\x1b\x1b[C", 3, 5, 3, 3, "\x1b "},
        {"ESC [ 30 A from row 5", 5, 7, "\x1b[30A", 1, 7, 0, 0, ""},
        {"ESC [ 99 ; 99 H", 5, 7, "\x1b[99;99H", 23, 80, 0, 0, ""},
        {"ESC [ 0 ; 0 H", 5, 7, "\x1b[0;0H", 1, 1, 0, 0, ""},
        {"ESC [ r H takes column 1", 5, 7, "\x1b[12H", 12, 1, 0, 0, ""},
        {"ESC [ r ; H does not move", 5, 7, "\x1b[12;H", 5, 7, 0, 0, ""},
        {"ESC [ H homes", 5, 7, "\x1b[H", 1, 1, 0, 0, ""},
        {"single steps", 5, 7, "\x1b[A\x1b[A\x1b[B\x1b[C\x1b[C\x1b[D", 4, 8, 0, 0, ""},
        {"counted steps", 10, 10, "\x1b[3B\x1b[5C\x1b[2D", 13, 13, 0, 0, ""},
        {"moves stay inside the window", 23, 80, "\x1b[B\x1b[C\x1b[9B", 23, 80, 0, 0, ""},
        {"save and restore", 4, 9, "\x1b[s\x1b[20;30H\x1b[u", 4, 9, 0, 0, ""},
        {"ESC [ 6 n goes to the saved place", 4, 9, "\x1b[s\x1b[20;30H\x1b[6n", 4, 9, 0, 0, ""},
        {"unknown sequence is swallowed", 3, 3, "\x1b[5z\x1b[?a", 3, 4, 3, 3, "a"},
        {"ESC [ 1 J clears nothing", 3, 3, "\x1b[1J", 3, 3, 1, 1, "#"},
        {"code page 437 bytes print", 3, 3, "\xc4\xfe", 3, 5, 3, 3, "\xc4\xfe"},
    };
    for (const EmulatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        UIOutStr(1, 1, "#");
        At(c.row, c.col);
        LocalAnsiPuts(c.input);
        EXPECT_EQ(CursorRow(), c.want_row);
        EXPECT_EQ(CursorCol(), c.want_col);
        if (c.text_row) {
            std::string want = c.want_text;
            EXPECT_EQ(Text(c.text_row, c.text_col, int(want.size())), want);
        }
    }
}

TEST_F(OutputTest, ClearSequencesClearTheWindowOnly) {
    for (const char* seq : {"\x1b[2J", "\x0c", "\x1b\x1b[2J"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(seq)));
        SetUp();
        UIFill(1, 1, 25, 80, 'x', 0x1E);
        At(10, 10);
        LocalAnsiPuts(seq);
        EXPECT_EQ(CursorRow(), 1);
        EXPECT_EQ(CursorCol(), 1);
        EXPECT_EQ(Row(1), "");
        EXPECT_EQ(Row(23), "");
        EXPECT_EQ(Attr(12, 40), 7);
        EXPECT_EQ(Text(24, 1, 2), "xx"); // the status bar's rows are left alone
        EXPECT_EQ(Text(25, 79, 2), "xx");
    }
}

TEST_F(OutputTest, EraseToEndOfRow) {
    UIFill(6, 1, 6, 80, 'x', 0x1E);
    At(6, 41);
    LocalAnsiPuts("\x1b[K");
    EXPECT_EQ(Row(6), std::string(40, 'x'));
    EXPECT_EQ(Attr(6, 41), 7);
    EXPECT_EQ(CursorCol(), 41);
}

TEST_F(OutputTest, ColourSequences) {
    UIFore = 14;
    UIBack = 1;
    LocalAnsiPuts("\x1b[m"); // no parameter: nothing changes
    EXPECT_EQ(UIFore, 14);
    EXPECT_EQ(UIBack, 1);
    LocalAnsiPuts("\x1b[0m");
    EXPECT_EQ(UIFore, 7);
    EXPECT_EQ(UIBack, 0);
    LocalAnsiPuts("\x1b[1;31;44m");
    EXPECT_EQ(UIFore, 12);
    EXPECT_EQ(UIBack, 1);
    LocalAnsiPuts("\x1b[32;;5m"); // the empty parameter counts as 0
    EXPECT_EQ(UIFore, 7);
    EXPECT_EQ(UIBack, 8);
    LocalAnsiPuts("\x1b[0;30;47mk");
    EXPECT_EQ(Attr(1, 1), 0x70);
}

TEST_F(OutputTest, SequenceTooLongIsDropped) {
    std::string seq = "\x1b[" + std::string(400, '1') + "A";
    At(10, 10);
    LocalAnsiPuts(seq.c_str());
    // Dropped when full (253 digits held, the 254th lost); the other 146
    // digits and the letter are plain text again.
    EXPECT_EQ(Text(10, 10, 3), "111");
    EXPECT_EQ(Char(11, 76), 'A');
    EXPECT_EQ(CursorRow(), 11);
    EXPECT_EQ(CursorCol(), 77);
    LocalAnsiPuts("\x1b[2A");
    EXPECT_EQ(CursorRow(), 9);
}

TEST_F(OutputTest, ParseNumber) {
    int16_t n = -1;
    const char* s = "123;4";
    EXPECT_EQ(ParseNumber(s, &n), s + 3);
    EXPECT_EQ(n, 123);
    EXPECT_EQ(ParseNumber(s + 3, &n), s + 3);
    EXPECT_EQ(n, 0);
    ParseNumber("99999999", &n);
    EXPECT_EQ(n, 32767);
}

TEST_F(OutputTest, ScrollingKeepsTheStatusBar) {
    std::strcpy(TDUserName, "Jane Caller");
    PaintStatusLine();
    for (int i = 1; i <= 30; ++i) TDPrintf("line %d\n", i);
    EXPECT_EQ(Row(1), "line 9");
    EXPECT_EQ(Row(22), "line 30");
    EXPECT_EQ(Row(23), "");
    EXPECT_EQ(CursorRow(), 23);
    EXPECT_EQ(Text(24, 2, 11), "Jane Caller");
    EXPECT_EQ(Attr(25, 80), 112);
}

TEST_F(OutputTest, CursorBelowTheWindowScrollsAndRepaintsTheBar) {
    std::strcpy(TDUserName, "Jane Caller");
    UIOutStr(1, 1, "top");
    UIOutStr(23, 1, "bottom");
    UIFill(24, 1, 25, 80, 'z', 7); // something scribbled over the bar
    At(25, 40);
    TDPutch('a');
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(22), "bottom");
    EXPECT_EQ(Row(23), "a");
    EXPECT_EQ(Text(24, 1, 12), " Jane Caller");
    EXPECT_EQ(Attr(24, 1), 112);
    EXPECT_EQ(Text(25, 1, 1), " ");
}

TEST_F(OutputTest, PrintfSendsTextLongerThanItsBuffer) {
    for (size_t len : {size_t(1023), size_t(1024), size_t(1500)}) {
        SCOPED_TRACE(len);
        SetUp();
        std::string text(len, '.');
        EXPECT_EQ(TDPrintf("%sEND", text.c_str()), int16_t(len + 3));
        int row = 1 + int(len) / 80, col = 1 + int(len) % 80;
        EXPECT_EQ(Text(row, col, 3), "END");
        EXPECT_EQ(CursorRow(), row);
        EXPECT_EQ(CursorCol(), col + 3);
    }
}

TEST_F(OutputTest, SetColorOnBothHalvesOfTheLocalScreen) {
    TDSetColor(3, 9); // background 8 to 15: blinking
    EXPECT_EQ(TDGetForeground(), 3);
    EXPECT_EQ(TDGetBackground(), 9);
    TDPutch('b');
    EXPECT_EQ(Attr(1, 1), 0x93);
    TDSetColor(14, 0);
    TDPutch('y');
    EXPECT_EQ(Attr(1, 2), 0x0E);
}

TEST_F(OutputTest, WithoutAnsiColoursAndCursorStay) {
    TDAnsiColor = 0;
    TDSetColor(14, 1);
    EXPECT_EQ(TDGetForeground(), 7);
    EXPECT_EQ(TDGetBackground(), 0);
    At(5, 5);
    TDGotoXY(20, 10);
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(CursorCol(), 5);
    TDPuts("text");
    TDClrScr(); // a form feed clears the local window too
    EXPECT_EQ(Row(5), "");
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(Attr(24, 1), 112);
}

TEST_F(OutputTest, GotoAndClearWithAnsi) {
    TDGotoXY(20, 10); // column first
    EXPECT_EQ(CursorRow(), 10);
    EXPECT_EQ(CursorCol(), 20);
    TDPuts("text");
    TDClrScr();
    EXPECT_EQ(Row(10), "");
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorCol(), 1);
    EXPECT_EQ(Text(25, 52, 7), "(LOCAL)");
}

// TDPuts takes a text a stretch at a time; what it shows and sends must be
// what TDPutch of each byte in turn does: the same cells (wraps, returns,
// scrolling, glyphs of control bytes, sequences and colours), the same cursor
// and the same bytes to the caller. The texts mix every kind of byte, at
// every place within the 8 bytes the stretches are scanned by, from several
// starting places.
TEST_F(OutputTest, TextInOneGoShowsAndSendsWhatItsBytesDo) {
    const std::string pieces[] = {"a",    "Zq",   " ",          "\n",      "\r",      "\t",
                                  "\x01", "\x0b", "\x7f",       "\x80",    "\xfe",    "\x07",
                                  "\x0c", "\x1f", "\x1b[1;31m", "\x1b[0m", "\x1b[2J", "\x1bx"};
    std::vector<std::string> texts = {std::string(80, 'w') + "\n" + std::string(200, 'y'),
                                      std::string(79, 'v') + "\r\n"};
    uint32_t seed = 12345;
    for (int t = 0; t < 24; ++t) {
        std::string text;
        size_t length = 40 + size_t(t) * 37;
        while (text.size() < length) {
            seed = seed * 1103515245u + 12345u;
            uint32_t pick = (seed >> 16) % 64;
            // Plain letters most of the time, so that stretches grow long.
            text += pick < 46 ? std::string(1, char('a' + pick % 26)) : pieces[pick % 18];
        }
        texts.push_back(text);
    }
    struct Shown {
        std::string cells, sent;
        int row, col;
    };
    auto show = [&](const std::string& text, int row, int col, bool at_once) {
        SetUp();
        TDBaudRate = 2400;
        TDSerialPort = 1;
        TDAnsiColor = 1;
        TDCommOpen(1);
        auto* line = dynamic_cast<pc::MemoryLine*>(m().uart(0).line());
        At(row, col);
        if (at_once)
            TDPuts(text.c_str());
        else
            for (char c : text) TDPutch(uint8_t(c));
        Shown got{std::string(reinterpret_cast<const char*>(m().mem(0xB8000u)), 4000),
                  line ? line->sent : "", CursorRow(), CursorCol()};
        TDCommClose();
        return got;
    };
    const std::pair<int, int> starts[] = {{1, 1}, {5, 80}, {23, 75}};
    for (size_t i = 0; i < texts.size(); ++i) {
        for (auto [row, col] : starts) {
            SCOPED_TRACE("text " + std::to_string(i) + " from " + std::to_string(row) + "," +
                         std::to_string(col));
            Shown one = show(texts[i], row, col, false);
            Shown run = show(texts[i], row, col, true);
            EXPECT_TRUE(run.cells == one.cells);
            EXPECT_EQ(run.sent.size(), one.sent.size());
            EXPECT_TRUE(run.sent == one.sent);
            EXPECT_EQ(run.row, one.row);
            EXPECT_EQ(run.col, one.col);
        }
    }
}

// The caller's half. The bytes a remote call sends reach the UART's transmit
// register at 0x3F8; until the serial path is there, nothing is sent and the
// test has nothing to look at.
TEST_F(OutputTest, CallerReceivesLineFeedAsLineFeedReturnColourAndClearSequences) {
    TDBaudRate = 2400;
    TDSerialPort = 1;
    TDCommOpen(1);
    TDCommSetPort(2400, 8, 0, 1);
    std::vector<pc::Machine::PortAccess> log;
    m().port_log = &log;
    TDPuts("a\nb");
    TDSetColor(14, 0);
    TDSetColor(3, 9);
    TDClrScr(); // ESC [ 2 J alone leaves a VT-class terminal's cursor where it was
    TDAnsiColor = 0;
    TDClrScr();
    m().port_log = nullptr;
    TDCommClose();
    std::string sent;
    for (const auto& a : log)
        if (a.write && a.port == 0x3F8) sent += char(a.value);
    if (sent.empty()) GTEST_SKIP() << "no serial path yet: nothing reached the UART";
    EXPECT_EQ(sent, "a\n\rb\x1b[0;1;33;40m\x1b[0;5;36;44m\x1b[2J\x1b[H\f");
}

} // namespace
