// Cursor and teletype output of the local console, through the BIOS video
// service on display page 0.
#include "console/ui.h"

#include "pc/hw.h"

namespace {

// The cursor's start and end scan lines as found at the first shape call;
// -1 until then.
int16_t saved_start;
int16_t saved_end;

// Line feeds scroll at this row, so rows 24 and 25 stay out of the scrolling text.
constexpr int16_t kLastTextRow = 23;
constexpr int16_t kCols = 80;

void video_call(REGS& r) {
    int86(0x10, &r, &r);
}

// Reads row and column (1-based) in one BIOS call.
void cursor_position(int16_t& row, int16_t& col) {
    REGS r{};
    r.h.ah = 0x03;
    video_call(r);
    row = int16_t(r.h.dh + 1);
    col = int16_t(r.h.dl + 1);
}

// The BIOS is asked only once: a read after UICursorOff would return the hidden shape, and
// UICursorOn would then restore that.
void save_shape() {
    if (saved_start != -1 || saved_end != -1) return;
    REGS r{};
    r.h.ah = 0x03;
    video_call(r);
    saved_start = r.h.ch;
    saved_end = r.h.cl;
}

void set_shape(uint8_t start, uint8_t end) {
    REGS r{};
    r.h.ah = 0x01;
    r.h.ch = start;
    r.h.cl = end;
    video_call(r);
}

} // namespace

void UICursorOff() {
    save_shape();
    // Bit 5 of the start line hides the cursor.
    set_shape(0x20, 0x00);
}

void UICursorOn() {
    // Without an earlier UICursorOff this picks up the current shape, so the -1 markers are not
    // sent as scan lines.
    save_shape();
    set_shape(uint8_t(saved_start), uint8_t(saved_end));
}

void UICursorMove(int16_t row, int16_t col) {
    REGS r{};
    r.h.ah = 0x02;
    r.h.dh = uint8_t(row - 1);
    r.h.dl = uint8_t(col - 1);
    video_call(r);
}

int16_t UICursorRow() {
    int16_t row, col;
    cursor_position(row, col);
    return row;
}

int16_t UICursorColumn() {
    int16_t row, col;
    cursor_position(row, col);
    return col;
}

void UICursorWhere(int16_t& row, int16_t& col) {
    cursor_position(row, col);
}

int16_t UIPutc(int16_t ch) {
    int16_t r, c;
    cursor_position(r, c);
    switch (ch) {
    case 8:
        // Backspace moves without erasing; from column 1 it goes to column 80 of the row above,
        // and at row 1, column 1 it stays put.
        if (c > 1)
            UICursorMove(r, int16_t(c - 1));
        else if (r > 1)
            UICursorMove(int16_t(r - 1), kCols);
        break;
    case 10:
        if (r == kLastTextRow) {
            // Rows 2 to 23 move up over row 1; the cursor stays where it is.
            UIMove(2, 1, kLastTextRow, kCols, 1, 1);
            UIFill(kLastTextRow, 1, kLastTextRow, kCols, ' ', UIPlainAttribute);
        } else {
            UICursorMove(int16_t(r + 1), c);
        }
        break;
    case 13: UICursorMove(r, 1); break;
    default:
        // Background 1 with foreground 14 gives 30 (0x1E).
        UIFillOne(r, c, uint8_t(ch), uint8_t(UIBack * 16 + UIFore));
        if (c == kCols) {
            // Each nested call reads the cursor afresh, so after row 23, column 80 the screen
            // scrolls and the cursor ends at row 23, column 1.
            UIPutc(13);
            UIPutc(10);
        } else {
            UICursorMove(r, int16_t(c + 1));
        }
        break;
    }
    return ch;
}

void UIResetState() {
    UIDirect = 1;
    UIDisplaySeg = 0xB800;
    UIDisplayOff = 0;
    UIFore = UIPlainFore;
    UIBack = UIPlainBack;
    // Zero would pass for a saved shape in save_shape.
    saved_start = -1;
    saved_end = -1;
}
