// The local console in video memory: the cursor, scrolling, windows saved
// and restored, and the adapter and mode found at start-up.
#include "console/ui.h"
#include "pc/hw.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { install(pc::MachineConfig{}); }
    // Called again by tests that need another adapter. The console state is reset after the
    // machine is replaced, so nothing found on the previous machine carries over; UIInitialize is
    // left to the tests that need it.
    void install(pc::MachineConfig cfg) {
        m = &pc::install_test_machine(cfg);
        UIResetForTest();
    }
    // Rows and columns count from 1, with 160 bytes to a row and the character byte before its
    // attribute: (23,80) is at 22 * 160 + 79 * 2 = 3678.
    uint8_t* cell(int row, int col, uint16_t seg = 0xB800) {
        return MK_FP(seg, uint16_t((row - 1) * 160 + (col - 1) * 2));
    }
    uint8_t ch(int row, int col) { return cell(row, col)[0]; }
    uint8_t attr(int row, int col) { return cell(row, col)[1]; }
    // Marks every row with its own letter and attribute.
    void paint_rows() {
        for (int r = 1; r <= 25; ++r) UIFill(r, 1, r, 80, uint8_t('A' + r - 1), uint8_t(r));
    }
    // A failed ASSERT here leaves only this helper, which keeps a bad row to one message; the
    // calling test goes on.
    void expect_row(int row, uint8_t c, uint8_t a) {
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(ch(row, col), c) << "row " << row << " col " << col;
            ASSERT_EQ(attr(row, col), a) << "row " << row << " col " << col;
        }
    }
    void expect_cursor(int row, int col) {
        EXPECT_EQ(UICursorRow(), row);
        EXPECT_EQ(UICursorColumn(), col);
    }
    pc::Machine* m = nullptr;
};

TEST_F(ConsoleTest, PutcAtLastColumnOfRow23ScrollsTheTextArea) {
    paint_rows();
    UIFore = 14;
    UIBack = 1;
    UICursorMove(23, 80);
    EXPECT_EQ(UIPutc('x'), 'x');
    // The 'x' landed at (23,80) and moved up to row 22 with the scroll.
    EXPECT_EQ(ch(22, 80), 'x');
    // UIBack goes in the high four bits and UIFore in the low four: 1 and 14 give 0x1E.
    EXPECT_EQ(attr(22, 80), 0x1E);
    // Row r now has what row r + 1 had, so row 1 shows 'B' with attribute 2. Row 22 is left out
    // because its last cell is the 'x'.
    for (int r = 1; r <= 21; ++r) expect_row(r, uint8_t('A' + r), uint8_t(r + 1));
    // The new row is blanked with attribute 7, not with the 0x1E in force for the 'x'.
    expect_row(23, ' ', 7);
    expect_row(24, 'X', 24); // the status rows are left alone
    expect_row(25, 'Y', 25);
    expect_cursor(23, 1);
}

TEST_F(ConsoleTest, PutcControlCharactersMoveTheCursor) {
    struct Case {
        int16_t ch;
        int row, col, want_row, want_col;
    };
    // Backspace stops at the top left corner but otherwise wraps from column 1 to column 80 of the
    // row above. Line feed keeps the column, carriage return keeps the row, and a character in
    // column 80 moves on to the next row.
    const Case cases[] = {
        {8, 1, 1, 1, 1},     {8, 5, 1, 4, 80},    {8, 7, 9, 7, 8},    {10, 12, 40, 13, 40},
        {13, 12, 40, 12, 1}, {'a', 3, 79, 3, 80}, {'a', 5, 80, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ch " << c.ch << " at " << c.row << "," << c.col);
        UICursorMove(int16_t(c.row), int16_t(c.col));
        UIPutc(c.ch);
        expect_cursor(c.want_row, c.want_col);
    }
}

TEST_F(ConsoleTest, BackspaceDoesNotEraseAndBellIsAGlyph) {
    m->beep = [] { FAIL() << "UIPutc must not sound the bell"; };
    UICursorMove(4, 10);
    UIPutc('q');
    UIPutc(8);
    EXPECT_EQ(ch(4, 10), 'q');
    // The backspace put the cursor back on column 10, so this glyph replaces the 'q' and the
    // cursor ends at 11.
    UIPutc(7);
    EXPECT_EQ(ch(4, 10), 7);
    EXPECT_EQ(attr(4, 10), 7);
    expect_cursor(4, 11);
}

TEST_F(ConsoleTest, MoveUpAndDownWithoutSmearing) {
    paint_rows();
    // Source and destination share rows 2 to 22. Moving up has to copy the top row first and
    // moving down the bottom row first, or one row would be repeated over the rest.
    UIMove(2, 1, 23, 80, 1, 1);
    for (int r = 1; r <= 22; ++r) expect_row(r, uint8_t('A' + r), uint8_t(r + 1));
    expect_row(23, 'W', 23); // left as it was

    paint_rows();
    UIMove(1, 1, 22, 80, 2, 1);
    expect_row(1, 'A', 1);
    for (int r = 2; r <= 23; ++r) expect_row(r, uint8_t('A' + r - 2), uint8_t(r - 1));

    // Sideways within a row, overlapping to the right.
    UIOutStr(25, 1, "abcdef");
    // Columns 1 to 4 go to 3 to 6. Copying from the left would read cells already overwritten and
    // give "ababab" instead of "ababcd".
    UIMove(25, 1, 25, 4, 25, 3);
    // Attribute 0x19 is the 25 that paint_rows gave this row. The literal is split because a hex
    // escape takes in every hex digit after it, so "\x19b" would be read as one character.
    EXPECT_EQ(0, std::memcmp(cell(25, 1),
                             "a\x19"
                             "b\x19"
                             "a\x19"
                             "b\x19"
                             "c\x19"
                             "d\x19",
                             12));
}

TEST_F(ConsoleTest, OutStrKeepsAttributesAndRunsOnToTheNextRow) {
    UIFill(1, 1, 25, 80, '.', 0x4F);
    // One cell gets its own attribute, to show that the string leaves each cell's attribute alone
    // rather than using one for the whole string.
    UIFillOne(3, 79, '.', 0x21);
    UIOutStr(3, 79, "xyz");
    EXPECT_EQ(ch(3, 79), 'x');
    EXPECT_EQ(attr(3, 79), 0x21);
    EXPECT_EQ(ch(3, 80), 'y');
    EXPECT_EQ(ch(4, 1), 'z');
    EXPECT_EQ(attr(4, 1), 0x4F);
    EXPECT_EQ(ch(4, 2), '.');
}

TEST_F(ConsoleTest, SaveAndRestoreRoundTrip) {
    // The multiplier is odd, so the pattern runs through all 256 byte values before it repeats.
    // Neighbouring rows start 96 apart, so a row stored in the wrong place shows up.
    for (int i = 0; i < 4000; ++i) cell(1, 1)[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> before(cell(1, 1), cell(1, 1) + 4000);
    std::vector<uint8_t> buffer(4000);
    UISave(1, 1, 25, 80, buffer.data());
    EXPECT_EQ(buffer, before);
    UIFill(1, 1, 25, 80, ' ', 7);
    UIRestore(1, 1, 25, 80, buffer.data());
    EXPECT_EQ(std::vector<uint8_t>(cell(1, 1), cell(1, 1) + 4000), before);

    // A part of the screen is stored row after row with no gap.
    uint8_t part[2 * 3 * 2 + 1];
    // Two rows of three cells take 12 bytes; this one just after them catches a save that writes
    // too much.
    part[12] = 0xEE;
    UISave(10, 5, 11, 7, part);
    EXPECT_EQ(0, std::memcmp(part, cell(10, 5), 6));
    EXPECT_EQ(0, std::memcmp(part + 6, cell(11, 5), 6));
    EXPECT_EQ(part[12], 0xEE);
}

TEST_F(ConsoleTest, InvalidRectanglesWriteNothing) {
    // Video memory beyond the 4000-byte screen, and a guarded buffer.
    uint8_t* beyond = cell(1, 1) + 4000;
    std::memset(beyond, 0x55, 64);
    UIFill(1, 1, 25, 80, '.', 7);
    std::vector<uint8_t> screen_before(cell(1, 1), cell(1, 1) + 4000);
    uint8_t guard[8];
    // The fill serves both ways: a save would change it, and a restore would put 0xAA on the
    // screen.
    std::memset(guard, 0xAA, sizeof guard);
    struct Rect {
        int16_t t, l, b, r;
    };
    // In turn: bottom above top, right before left, row 0, column 0, row 26, column 81 and
    // negative corners. The last two kinds overlap the screen in part, and are refused whole
    // rather than clipped.
    const Rect bad[] = {{5, 1, 4, 80},  {1, 10, 1, 9},  {0, 1, 1, 1},  {1, 0, 1, 1},
                        {25, 1, 26, 1}, {1, 80, 1, 81}, {-3, -3, 2, 2}};
    for (const Rect& r : bad) {
        UIFill(r.t, r.l, r.b, r.r, 'X', 0x70);
        UISave(r.t, r.l, r.b, r.r, guard);
        UIRestore(r.t, r.l, r.b, r.r, guard);
        UIMove(r.t, r.l, r.b, r.r, 1, 1);
    }
    // The source is valid here, but six rows from row 21 would end at row 26.
    UIMove(20, 1, 25, 80, 21, 1); // destination runs off the bottom
    UIMove(1, 70, 1, 80, 1, 71);  // and off the right
    UIFillOne(26, 1, 'X', 7);
    UIFillOne(1, 81, 'X', 7);
    UIOutStr(0, 1, "X");
    UIOutStr(25, 79, "abcdef"); // stops at the last cell
    EXPECT_EQ(ch(25, 79), 'a');
    EXPECT_EQ(ch(25, 80), 'b');
    // Only the two character bytes of (25,79) and (25,80) may differ: 24 * 160 + 78 * 2 = 3996,
    // and 3998 for the next cell. Their attributes stay 7.
    screen_before[3996] = 'a';
    screen_before[3998] = 'b';
    EXPECT_EQ(std::vector<uint8_t>(cell(1, 1), cell(1, 1) + 4000), screen_before);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(beyond[i], 0x55);
    for (uint8_t g : guard) EXPECT_EQ(g, 0xAA);
}

TEST_F(ConsoleTest, InitializeByAdapterAndMode) {
    struct Case {
        pc::Adapter adapter;
        uint8_t mode;
        uint8_t want_mode;
        uint16_t want_seg;
        int16_t want_direct;
    };
    // Modes 1 and 4 are switched to 3, while 3 and 7 are kept. The segment follows the mode, so
    // VGA in mode 7 also uses B000; UIDirect is 0 only for the CGA.
    const Case cases[] = {
        {pc::Adapter::VGA, 1, 3, 0xB800, 1}, {pc::Adapter::VGA, 3, 3, 0xB800, 1},
        {pc::Adapter::MDA, 7, 7, 0xB000, 1}, {pc::Adapter::CGA, 3, 3, 0xB800, 0},
        {pc::Adapter::CGA, 4, 3, 0xB800, 0}, {pc::Adapter::VGA, 7, 7, 0xB000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "adapter " << int(c.adapter) << " mode " << int(c.mode));
        pc::MachineConfig cfg;
        cfg.adapter = c.adapter;
        cfg.initial_video_mode = c.mode;
        install(cfg);
        UIInitialize();
        EXPECT_EQ(m->video().mode, c.want_mode);
        EXPECT_EQ(m->video().page, 0);
        EXPECT_EQ(UIDisplaySeg, c.want_seg);
        EXPECT_EQ(UIDirect, c.want_direct);
        EXPECT_EQ(UIDisplayOff, 0);
    }
}

TEST_F(ConsoleTest, MonochromeScreenIsWrittenAtB000) {
    pc::MachineConfig cfg;
    cfg.adapter = pc::Adapter::MDA;
    cfg.initial_video_mode = 7;
    install(cfg);
    UIInitialize();
    UICursorMove(1, 1);
    UIPutc('M');
    EXPECT_EQ(cell(1, 1, 0xB000)[0], 'M');
}

TEST_F(ConsoleTest, CgaBlanksForBlocksAndWaitsForRetracePerCell) {
    pc::MachineConfig cfg;
    cfg.adapter = pc::Adapter::CGA;
    install(cfg);
    UIInitialize();
    ASSERT_EQ(UIDirect, 0);
    std::vector<pc::Machine::PortAccess> log;
    // Set after UIInitialize, so the log has only the port accesses of the drawing calls below.
    m->port_log = &log;

    UIFill(1, 1, 2, 80, '#', 0x17);
    std::vector<uint8_t> mode_writes;
    for (auto& a : log)
        if (a.write && a.port == 0x3D8) mode_writes.push_back(a.value);
    // Bit 3 of the mode register turns the picture on: 0x25 has it clear and 0x29 has it set, so
    // the fill ends with the screen visible again.
    EXPECT_EQ(mode_writes, (std::vector<uint8_t>{0x25, 0x29}));
    // The picture went off only after a vertical retrace was seen.
    auto off = std::find_if(log.begin(), log.end(), [](auto& a) { return a.write; });
    // There must be an access before the first write, or std::prev below would step in front of
    // the log.
    ASSERT_NE(off, log.begin());
    EXPECT_TRUE(std::prev(off)->value & 0x08);
    EXPECT_EQ(ch(2, 80), '#');

    log.clear();
    UIOutStr(3, 1, "ab");
    int status_reads = 0;
    for (auto& a : log) {
        // A string is written with the picture left on, so the port is only read.
        EXPECT_FALSE(a.write);
        if (a.port == 0x3DA) ++status_reads;
    }
    EXPECT_GE(status_reads, 4); // at least one retrace edge per character
    EXPECT_EQ(ch(3, 2), 'b');
    // Waiting for retrace must not leave interrupts off once the string is out.
    EXPECT_TRUE(m->interrupts_enabled());
    // The log is a local vector, so the machine must let go of it before the test returns.
    m->port_log = nullptr;
}

TEST_F(ConsoleTest, CursorOffThenOnRestoresTheFirstShape) {
    m->video().cursor_start = 4;
    m->video().cursor_end = 9;
    UICursorOff();
    EXPECT_TRUE(m->video().cursor_hidden());
    UICursorOff(); // the hidden shape is not taken as the saved one
    UICursorOn();
    EXPECT_EQ(m->video().cursor_start, 4);
    EXPECT_EQ(m->video().cursor_end, 9);
}

TEST_F(ConsoleTest, KeyCodes) {
    EXPECT_EQ(UIKeyPressed(), 0);
    m->keys().push_char('a');
    m->keys().push_char(13);
    m->keys().push_extended(315);
    m->keys().push_extended(288);
    m->keys().push_extended(324);
    EXPECT_EQ(UIKeyPressed(), 1);
    EXPECT_EQ(UIKeyPressed(), 1); // the key stays in the buffer
    // Keys come out in the order they went in, and extended codes above 255 come back as the same
    // number.
    for (uint16_t want : {97, 13, 315, 288, 324}) EXPECT_EQ(UIGetKey(), want);
    EXPECT_EQ(UIKeyPressed(), 0);
}

} // namespace
