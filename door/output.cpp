// Door output: every character goes to the local screen through a small ANSI
// emulator and, on a remote call, to the caller over the serial line.
//
// The local screen has no ANSI driver, so the emulator below interprets the
// sequences this layer produces itself (colour, cursor position, clear screen)
// and a few more. Rows 1 to 23 are the door's window; rows 24 and 25 hold the
// sysop's status bar, which the emulator never lets the window overwrite.
#include "door/internal.h"
#include "door/td.h"

#include "comm/tdcomm.h"
#include "console/ttasm.h"
#include "console/ui.h"
#include "pc/crt.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int16_t kWindowRows = 23;
constexpr int16_t kColumns = 80;
constexpr int16_t kSequenceMax = 255; // bytes of one escape sequence, ESC included

// The sequence collected so far, beginning with the ESC byte. One byte more
// than a sequence may hold keeps it terminated for the number parser.
char buffer[kSequenceMax + 1];
// Bytes held in `buffer`; also the emulator's state: 0 plain text, 1 after
// ESC, 2 after ESC [, 3 and more inside the parameters.
int16_t bufpos;
// The cursor position saved by ESC [ s.
int16_t crow, ccol;

int16_t Clamp(int32_t v, int16_t lo, int16_t hi) {
    return int16_t(v < lo ? lo : (v > hi ? hi : v));
}

// Moves the cursor, held inside the window.
void MoveTo(int32_t row, int32_t col) {
    UICursorMove(Clamp(row, 1, kWindowRows), Clamp(col, 1, kColumns));
}

void MoveBy(int32_t drow, int32_t dcol) {
    MoveTo(int32_t(UICursorRow()) + drow, int32_t(UICursorColumn()) + dcol);
}

void ClearWindow() {
    UIFill(1, 1, kWindowRows, kColumns, ' ', UIPlainAttribute);
    UICursorMove(1, 1);
}

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Plain text.
void PlainChar(uint8_t c) {
    switch (c) {
    case 27:
        buffer[0] = char(c);
        bufpos = 1;
        break;
    case 7: dos::putch(7); break;
    case 8:
    case 127: UIPutc(8); break;
    case 9:
        // Tab stops at columns 1, 9, 17, ...; at least one space.
        do {
            UIPutc(' ');
        } while (UICursorColumn() % 8 != 1);
        break;
    case 10:
        UIPutc(10);
        UIPutc(13);
        break;
    case 13: UIPutc(13); break;
    case 12: ClearWindow(); break;
    default: UIPutc(c); break;
    }
}

// ESC [ and a final character, without parameters.
void BareSequence(uint8_t c) {
    switch (c) {
    case 'A': MoveBy(-1, 0); break;
    case 'B': MoveBy(1, 0); break;
    case 'C': MoveBy(0, 1); break;
    case 'D': MoveBy(0, -1); break;
    case 'F':
    case 'H': UICursorMove(1, 1); break;
    case 'K':
        UIFill(UICursorRow(), UICursorColumn(), UICursorRow(), kColumns, ' ', UIPlainAttribute);
        break;
    case 's':
        crow = UICursorRow();
        ccol = UICursorColumn();
        break;
    case 'u': MoveTo(crow, ccol); break;
    default: break; // unknown: dropped
    }
}

// ESC [ parameters and a final character; the parameters are in `buffer`
// after the bracket.
void ParameterSequence(uint8_t c) {
    buffer[bufpos] = 0;
    const char* p = buffer + 2;
    int16_t n;
    const char* after = ParseNumber(p, &n);
    switch (c) {
    case 'A': MoveBy(-n, 0); break;
    case 'B': MoveBy(n, 0); break;
    case 'C': MoveBy(0, n); break;
    case 'D': MoveBy(0, -n); break;
    case 'F':
    case 'H':
        if (*after != ';') {
            MoveTo(n, 1);
        } else if (IsDigit(uint8_t(after[1]))) {
            int16_t col;
            ParseNumber(after + 1, &col);
            MoveTo(n, col);
        }
        break;
    case 'J':
        if (n == 2) ClearWindow();
        break;
    case 'm':
        for (;;) {
            uint16_t a = SetTextAttribute(uint16_t(UIBack * 16 + UIFore), uint16_t(n));
            UIBack = int16_t((a >> 4) & 0x0F);
            UIFore = int16_t(a & 0x0F);
            if (*after != ';') break;
            after = ParseNumber(after + 1, &n);
        }
        break;
    case 'n':
        if (n == 6) MoveTo(crow, ccol);
        break;
    default: break;
    }
}

} // namespace

const char* ParseNumber(const char* p, int16_t* n) {
    int32_t v = 0;
    while (IsDigit(uint8_t(*p))) {
        v = v * 10 + (*p - '0');
        if (v > INT16_MAX) v = INT16_MAX; // saturate: no sequence means more
        ++p;
    }
    *n = int16_t(v);
    return p;
}

namespace {

// The carrier as last tested, and TDCommEvents() then: while nothing has
// come in since, a test would answer the same.
int16_t carrier_seen;
uint32_t carrier_events;
bool carrier_known;

int16_t Carrier() {
    if (!carrier_known || TDCommEvents() != carrier_events) {
        carrier_seen = TDCommIsCarrier();
        carrier_events = TDCommEvents(); // after the test, which looks first
        carrier_known = true;
    }
    return carrier_seen;
}

} // namespace

void RemotePutch(uint8_t c) {
    if (TDBaudRate == 0) return;
    // Without carrier the caller's half is dropped; the input side ends the call.
    if (!Carrier()) return;
    TDCommPutch(c);
    if (c == 10) TDCommPutch(13);
}

namespace {

// The remote half of the first bytes of a run of plain text, at most up to
// and including a line feed: as RemotePutch for each, the bytes handed to
// the line together. Returns how many were taken (see TDCommPutRun).
size_t RemotePutRun(const uint8_t* s, size_t n) {
    if (TDBaudRate == 0) return n;
    if (!Carrier()) return 1;
    // A line's worth that ends in its line feed goes with the return after
    // it in the same run; a return left behind goes on its own.
    uint8_t line[256];
    if (s[n - 1] == 10 && n < sizeof line) {
        std::memcpy(line, s, n);
        line[n] = 13;
        size_t sent = TDCommPutRun(line, n + 1);
        if (sent == n) TDCommPutch(13);
        return sent < n ? sent : n;
    }
    size_t sent = TDCommPutRun(s, n);
    if (s[sent - 1] == 10) TDCommPutch(13);
    return sent;
}

// The bytes the emulator's run path takes: in plain text, everything it
// shows as a glyph, and CR and LF.
constexpr bool RunByteOf(uint8_t c) {
    return !(c == 7 || c == 8 || c == 9 || c == 12 || c == 27 || c == 127);
}
constexpr struct RunBytes {
    bool is[256];
    constexpr RunBytes() : is() {
        for (int c = 0; c < 256; ++c) is[c] = RunByteOf(uint8_t(c));
    }
} kRunBytes;
bool RunByte(uint8_t c) {
    return kRunBytes.is[c];
}

// True when one of the 8 bytes of `w` is below 20h or is 7Fh: only those can
// be a control byte (a line feed, a return, or one that ends a run).
bool MayHoldControl(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    uint64_t del = w ^ (kOnes * 0x7F);
    return (((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del)) & kHighs;
}

// The first index from `from` up to `n` whose byte `stop` accepts, or `n`;
// `stop` accepts no byte from 20h to 7Eh or from 80h up. Eight plain bytes
// are passed over at a time.
template <class Stop> size_t FindControl(const uint8_t* s, size_t from, size_t n, Stop stop) {
    for (;;) {
        uint64_t w;
        while (from + 8 <= n && (std::memcpy(&w, s + from, 8), !MayHoldControl(w))) from += 8;
        size_t word_end = from + 8 < n ? from + 8 : n;
        while (from < word_end && !stop(s[from])) ++from;
        if (from < word_end || from == n) return from;
    }
}

} // namespace

size_t PutRun(const uint8_t* s, size_t n, bool stop_on_events) {
    if (n == 0) return 0;
    uint32_t events = TDCommEvents();
    int16_t row = 0, col = 0;
    if (bufpos == 0 && RunByte(s[0])) UICursorWhere(row, col);
    if (row < 1 || row > kWindowRows) { // not a run: one byte the usual way
        TDPutch(s[0]);
        return 1;
    }
    // The remote halves first, so that a run cut short by news (a key test
    // is due) has shown locally exactly what it sent.
    // A stop is due after any byte during which something came in; the
    // line takes the bytes up to the next line feed at once while nothing
    // does.
    // The stretch's end is scanned once: a line that takes it in pieces
    // (a FIFO's worth at a time) ends it where the first scan did.
    bool stop = stop_on_events && TDCommEvents() != events;
    size_t count = 0, scanned = 0;
    while (count < n && RunByte(s[count])) {
        size_t end = count + 1;
        if (!stop) {
            if (scanned > end) {
                end = scanned;
            } else {
                // Up to and including the first line feed, or up to the first
                // byte that is not a run's.
                size_t at =
                    FindControl(s, count, n, [](uint8_t c) { return c == 10 || !RunByte(c); });
                end = at == n ? n : (s[at] == 10 ? at + 1 : at);
            }
            scanned = end;
        }
        count += RemotePutRun(s + count, end - count);
        if (stop || (stop_on_events && TDCommEvents() != events)) break;
    }
    // The local halves, the cells as UIPutc writes them a row's stretch at a
    // time, with one cursor move at the end. Scrolls of the window that come
    // one after another (the wrap past column 80 and the line feed after it)
    // are made as one, before the next cells and at the end.
    uint8_t attr = uint8_t(UIBack * 16 + UIFore);
    int16_t scrolls = 0;
    auto scroll = [&scrolls] {
        if (scrolls == 0) return;
        if (scrolls < kWindowRows) UIMove(int16_t(1 + scrolls), 1, kWindowRows, kColumns, 1, 1);
        int16_t first = scrolls < kWindowRows ? int16_t(kWindowRows - scrolls + 1) : int16_t(1);
        UIFill(first, 1, kWindowRows, kColumns, ' ', UIPlainAttribute);
        scrolls = 0;
    };
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = s[i];
        if (c == 13) {
            col = 1;
            continue;
        }
        if (c != 10) {
            // Up to column 80, the run's end, or a line feed or return.
            size_t limit = std::min(count, i + size_t(kColumns - col + 1));
            size_t cells =
                FindControl(s, i + 1, limit, [](uint8_t b) { return b == 10 || b == 13; }) - i;
            scroll();
            UIFillRun(row, col, s + i, int16_t(cells), attr);
            i += cells - 1;
            col = int16_t(col + cells - 1);
            if (col < kColumns) {
                ++col;
                continue;
            }
        }
        col = 1; // LF, or the wrap past column 80: a line feed and a return
        if (row == kWindowRows)
            ++scrolls;
        else
            ++row;
    }
    scroll();
    UICursorMove(row, col);
    return count;
}

void ResetOutputState() {
    // The emulator.
    std::memset(buffer, 0, sizeof buffer);
    bufpos = 0;
    crow = ccol = 1;
    // The carrier cache, which asks the line at its first use.
    carrier_seen = 1;
    carrier_events = 0;
    carrier_known = false;
}

void LocalAnsiPutch(int16_t ch) {
    uint8_t c = uint8_t(ch);
    // Something left the cursor below the window: scroll the window and put
    // the status bar back.
    if (UICursorRow() > kWindowRows) {
        UIMove(2, 1, kWindowRows, kColumns, 1, 1);
        UIFill(kWindowRows, 1, kWindowRows, kColumns, ' ', UIPlainAttribute);
        UIFill(24, 1, 25, kColumns, ' ', kStatusBarAttribute);
        UICursorMove(kWindowRows, 1);
        PaintStatusLine();
    }
    switch (bufpos) {
    case 0: PlainChar(c); break;
    case 1:
        if (c == '[') {
            buffer[bufpos++] = char(c);
        } else if (c == 27) {
            UIPutc(27);
        } else {
            UIPutc(27);
            UIPutc(c);
            bufpos = 0;
        }
        break;
    case 2:
        if (IsDigit(c)) {
            buffer[bufpos++] = char(c);
        } else {
            BareSequence(c);
            bufpos = 0;
        }
        break;
    default:
        if (IsDigit(c) || c == ';') {
            if (bufpos >= kSequenceMax)
                bufpos = 0; // too long: dropped
            else
                buffer[bufpos++] = char(c);
        } else {
            ParameterSequence(c);
            bufpos = 0;
        }
        break;
    }
}

void LocalAnsiPuts(const char* s) {
    while (*s) LocalAnsiPutch(uint8_t(*s++));
}

void LocalSetColor(int16_t fg, int16_t bg) {
    char seq[16];
    LocalAnsiPuts(ibmtoansi(uint16_t(fg + 16 * bg), seq));
}

int16_t TDPutch(int16_t ch) {
    LocalAnsiPutch(ch);
    RemotePutch(uint8_t(ch));
    return ch;
}

void TDPuts(const char* s) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
    for (size_t n = std::strlen(s); n > 0;) {
        size_t sent = PutRun(p, n, false);
        p += sent;
        n -= sent;
    }
}

// Formats into a 1024-byte buffer from the heap. A text that does not fit is
// formatted again into a buffer of its own size and sent whole, so nothing is
// cut and nothing overruns. When the heap has no buffer to give, nothing is
// sent and the result is 0. The count is held to what 16 bits hold.
int16_t TDPrintf(const char* fmt, ...) {
    constexpr size_t kBufferSize = 1024;
    char* text = static_cast<char*>(std::malloc(kBufferSize));
    if (!text) return 0;
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(text, kBufferSize, fmt, ap);
    va_end(ap);
    if (n >= int(kBufferSize)) {
        char* big = static_cast<char*>(std::realloc(text, size_t(n) + 1));
        if (big) {
            text = big;
            std::vsnprintf(text, size_t(n) + 1, fmt, again);
        } else {
            n = int(kBufferSize) - 1; // no room for the whole: send what fitted
        }
    }
    va_end(again);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    for (size_t left = n > 0 ? size_t(n) : 0; left > 0;) {
        size_t sent = PutRun(p, left, false);
        p += sent;
        left -= sent;
    }
    std::free(text);
    if (n < 0) return -1;
    return int16_t(n > INT16_MAX ? INT16_MAX : n);
}

int16_t TDSetColor(int16_t fg, int16_t bg) {
    if (!TDAnsiColor) return 0;
    LocalSetColor(fg, bg);
    if (TDBaudRate != 0) {
        char seq[16];
        TDCommPuts(ibmtoansi(uint16_t(fg + 16 * bg), seq));
    }
    return 1;
}

int16_t TDGetForeground() {
    return UIFore;
}
int16_t TDGetBackground() {
    return UIBack;
}

// ESC [ 2 J clears a VT-class terminal without moving its cursor, so the
// cursor is homed after it; a terminal that homes on the clear loses nothing.
void TDClrScr() {
    if (TDAnsiColor)
        TDPrintf("\x1b[2J\x1b[H");
    else
        TDPutch(12);
    PaintStatusLine();
}

void TDGotoXY(int16_t x, int16_t y) {
    if (TDAnsiColor) TDPrintf("\x1b[%d;%dH", y, x);
}
