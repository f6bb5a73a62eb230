// The local console: the 25 by 80 text screen in video memory, the cursor and
// the keyboard through the BIOS. Rows and columns count from 1.
#pragma once

#include <cstdint>

// The plain colours, light grey on black: UIFore and UIBack at start-up, and
// the attribute byte (foreground + 16 * background) of a blank cell.
constexpr int16_t UIPlainFore = 7;
constexpr int16_t UIPlainBack = 0;
constexpr uint8_t UIPlainAttribute = UIPlainFore + 16 * UIPlainBack;

extern int16_t UIDirect;      // 1: write video memory at any time; 0: CGA, in retrace only
extern uint16_t UIDisplaySeg; // 0xB800, or 0xB000 on a monochrome adapter
extern uint16_t UIDisplayOff; // offset of row 1 column 1 (0)
extern int16_t UIFore;        // current foreground for UIPutc, 0 to 15
extern int16_t UIBack;        // current background for UIPutc, 0 to 15 (8 to 15 blink)

void UIInitialize();
void UIFill(int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t ch, uint8_t attr);
void UIFillOne(int16_t row, int16_t col, uint8_t ch, uint8_t attr);
// `n` cells of one row from `col` on, characters from `chars`, all in `attr`:
// as UIFillOne for each (cells past the row's end are refused).
void UIFillRun(int16_t row, int16_t col, const uint8_t* chars, int16_t n, uint8_t attr);
void UISave(int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t* buffer);
void UIRestore(int16_t top, int16_t left, int16_t bottom, int16_t right, const uint8_t* buffer);
void UIMove(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t dest_row,
            int16_t dest_col);
void UIOutStr(int16_t row, int16_t col, const char* s);
int16_t UIPutc(int16_t ch);
void UICursorOff();
void UICursorOn();
void UICursorMove(int16_t row, int16_t col);
int16_t UICursorRow();
int16_t UICursorColumn();
// Both in one BIOS call.
void UICursorWhere(int16_t& row, int16_t& col);
int16_t UIKeyPressed();
uint16_t UIGetKey();

// Gives the console's globals and the saved cursor shape their start-up
// values: direct writes at B800:0000, the plain colours, no shape saved. They
// are defined without initialisers, so that this is the one place those
// values are written; the door's TDResetState calls it first thing, and each
// test before it starts.
void UIResetState();
