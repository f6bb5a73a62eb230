// Video memory and keyboard primitives of the local console: start-up, the
// rectangle operations, single cells and strings, and the BIOS keyboard.
//
// Rectangles that are not valid (bottom above top, right left of left, or any
// corner outside the 25 by 80 screen) are refused: the operation writes
// nothing, neither to the screen nor to the caller's buffer. Clipping would
// change the save-buffer layout behind the caller's back. Single cells outside
// the screen are refused the same way, and a string stops at the last cell of
// the screen.
#include "console/ui.h"

#include "pc/hw.h"

#include <cstring>

// Given their start-up values by UIResetState (lowlevel.cpp).
int16_t UIDirect;
uint16_t UIDisplaySeg;
uint16_t UIDisplayOff;
int16_t UIFore;
int16_t UIBack;

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kRowBytes = kCols * 2;
constexpr int kScreenBytes = kRows * kRowBytes;

// The CGA's status and mode control ports, and where the BIOS keeps its copy
// of the mode control value.
constexpr uint16_t kCgaStatus = 0x3DA;
constexpr uint16_t kCgaModeControl = 0x3D8;
constexpr uint8_t kStatusRetrace = 0x01;
constexpr uint8_t kStatusVertical = 0x08;
constexpr uint8_t kModeVideoOff = 0x25;

uint8_t* screen() {
    return MK_FP(UIDisplaySeg, UIDisplayOff);
}

bool valid_cell(int row, int col) {
    return row >= 1 && row <= kRows && col >= 1 && col <= kCols;
}

bool valid_rect(int top, int left, int bottom, int right) {
    return valid_cell(top, left) && valid_cell(bottom, right) && top <= bottom && left <= right;
}

int offset_of(int row, int col) {
    return (row - 1) * kRowBytes + (col - 1) * 2;
}

// CGA: a single cell is written between the start of a retrace and the next
// display period, with interrupts off so nothing stretches the window.
void cell_begin() {
    if (UIDirect) return;
    disable();
    while (inportb(kCgaStatus) & kStatusRetrace) {
    }
    while (!(inportb(kCgaStatus) & kStatusRetrace)) {
    }
}

void cell_end() {
    if (!UIDirect) enable();
}

// CGA: a block is copied with the picture turned off from the start of a
// vertical retrace; the BIOS's mode value turns it back on.
void block_begin() {
    if (UIDirect) return;
    while (!(inportb(kCgaStatus) & kStatusVertical)) {
    }
    outportb(kCgaModeControl, kModeVideoOff);
}

void block_end() {
    if (!UIDirect) outportb(kCgaModeControl, peekb(0x40, 0x65));
}

void video_call(REGS& r) {
    int86(0x10, &r, &r);
}

uint8_t video_mode() {
    REGS r{};
    r.h.ah = 0x0F;
    video_call(r);
    return r.h.al;
}

bool key_waiting() {
    REGS r{};
    r.h.ah = 0x01;
    int86(0x16, &r, &r);
    return !(r.x.flags & FLAG_ZERO);
}

} // namespace

void UIInitialize() {
    uint8_t mode = video_mode();
    if (mode != 2 && mode != 3 && mode != 7) {
        REGS r{};
        r.h.ah = 0x00;
        r.h.al = 3;
        video_call(r);
        mode = 3;
    }
    REGS r{};
    r.h.ah = 0x05;
    r.h.al = 0;
    video_call(r);

    r = REGS{};
    r.h.ah = 0x12;
    r.h.bl = 0x10;
    video_call(r);
    if (r.h.bl == 0x10) {
        // No EGA or VGA: a monochrome adapter, or a CGA that snows.
        if (video_mode() == 7)
            UIDisplaySeg = 0xB000;
        else
            UIDirect = 0;
    } else if (mode == 7) {
        // An EGA or VGA in monochrome mode shows the B000 segment; B800 would
        // stay invisible.
        UIDisplaySeg = 0xB000;
    }
}

void UIFill(int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t ch, uint8_t attr) {
    if (!valid_rect(top, left, bottom, right)) return;
    uint8_t* row = screen() + offset_of(top, left);
    int cells = right - left + 1;
    // One row's cells made once, then copied to each row.
    uint8_t line[kRowBytes];
    for (int c = 0; c < cells; ++c) {
        line[2 * c] = ch;
        line[2 * c + 1] = attr;
    }
    block_begin();
    for (int r = top; r <= bottom; ++r, row += kRowBytes) std::memcpy(row, line, size_t(cells) * 2);
    block_end();
}

void UIFillOne(int16_t row, int16_t col, uint8_t ch, uint8_t attr) {
    if (!valid_cell(row, col)) return;
    uint8_t* cell = screen() + offset_of(row, col);
    cell_begin();
    cell[0] = ch;
    cell[1] = attr;
    cell_end();
}

void UIFillRun(int16_t row, int16_t col, const uint8_t* chars, int16_t n, uint8_t attr) {
    if (!valid_cell(row, col)) return;
    if (n > kCols - col + 1) n = int16_t(kCols - col + 1);
    if (!UIDirect) {
        for (int16_t i = 0; i < n; ++i) UIFillOne(row, int16_t(col + i), chars[i], attr);
        return;
    }
    uint8_t* cell = screen() + offset_of(row, col);
    for (int16_t i = 0; i < n; ++i, cell += 2) {
        cell[0] = chars[i];
        cell[1] = attr;
    }
}

void UISave(int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t* buffer) {
    if (!valid_rect(top, left, bottom, right)) return;
    const uint8_t* row = screen() + offset_of(top, left);
    size_t bytes = size_t(right - left + 1) * 2;
    block_begin();
    for (int r = top; r <= bottom; ++r, row += kRowBytes, buffer += bytes)
        std::memcpy(buffer, row, bytes);
    block_end();
}

void UIRestore(int16_t top, int16_t left, int16_t bottom, int16_t right, const uint8_t* buffer) {
    if (!valid_rect(top, left, bottom, right)) return;
    uint8_t* row = screen() + offset_of(top, left);
    size_t bytes = size_t(right - left + 1) * 2;
    block_begin();
    for (int r = top; r <= bottom; ++r, row += kRowBytes, buffer += bytes)
        std::memcpy(row, buffer, bytes);
    block_end();
}

void UIMove(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t dest_row,
            int16_t dest_col) {
    int rows = bottom - top + 1;
    int cols = right - left + 1;
    if (!valid_rect(top, left, bottom, right) ||
        !valid_rect(dest_row, dest_col, dest_row + rows - 1, dest_col + cols - 1))
        return;
    uint8_t* scr = screen();
    int src = offset_of(top, left);
    int dst = offset_of(dest_row, dest_col);
    size_t bytes = size_t(cols) * 2;
    block_begin();
    // A destination further on is copied from the bottom row up, so that an
    // overlapping move never reads a row it has already overwritten; within
    // a row memmove keeps the same guarantee. Whole rows are one stretch of
    // memory, moved at once.
    if (cols == kCols) {
        std::memmove(scr + dst, scr + src, size_t(rows) * kRowBytes);
    } else if (dst > src) {
        for (int r = rows - 1; r >= 0; --r)
            std::memmove(scr + dst + r * kRowBytes, scr + src + r * kRowBytes, bytes);
    } else {
        for (int r = 0; r < rows; ++r)
            std::memmove(scr + dst + r * kRowBytes, scr + src + r * kRowBytes, bytes);
    }
    block_end();
}

void UIOutStr(int16_t row, int16_t col, const char* s) {
    if (!valid_cell(row, col)) return;
    uint8_t* scr = screen();
    for (int off = offset_of(row, col); *s && off < kScreenBytes; off += 2, ++s) {
        cell_begin();
        scr[off] = uint8_t(*s);
        cell_end();
    }
}

int16_t UIKeyPressed() {
    return key_waiting() ? 1 : 0;
}

uint16_t UIGetKey() {
    while (!key_waiting()) {
    }
    REGS r{};
    r.h.ah = 0x00;
    int86(0x16, &r, &r);
    if (r.h.al != 0) return r.h.al;
    return uint16_t(256 + r.h.ah);
}
