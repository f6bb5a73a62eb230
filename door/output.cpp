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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bytes of a run handed to the line in one go, returns included: a whole
// number of 16-byte FIFO loads.
constexpr size_t kStretchBytes = 1024;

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

// The first index from `from` up to `n` that `stop` accepts, or `n`. `stop`
// is asked about the indices of the bytes below 20h and of 7Fh in turn (and
// may be asked about others, which it must refuse). Plain bytes are passed
// over 16 (SSE2) or 8 at a time.
template <class Stop> size_t FindControl(const uint8_t* s, size_t from, size_t n, Stop stop) {
#if defined(__SSE2__)
    const __m128i below_space = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
    while (from + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from));
        __m128i control =
            _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v), _mm_cmpeq_epi8(v, del));
        for (unsigned mask = unsigned(_mm_movemask_epi8(control)); mask; mask &= mask - 1) {
            size_t at = from + size_t(__builtin_ctz(mask));
            if (stop(at)) return at;
        }
        from += 16;
    }
#endif
    for (;;) {
        uint64_t w;
        while (from + 8 <= n && (std::memcpy(&w, s + from, 8), !MayHoldControl(w))) from += 8;
        size_t word_end = from + 8 < n ? from + 8 : n;
        while (from < word_end && !stop(from)) ++from;
        if (from < word_end || from == n) return from;
    }
}

// A run of plain text and where its line feeds and returns are, found in
// one pass over it.
struct Run {
    static constexpr size_t kMaxLineEnds = 256;
    size_t end = 0; // the run is s[0..end)
    size_t line_ends = 0;
    size_t at[kMaxLineEnds]; // indices of the line feeds and returns, in order
};

// The run at the start of s[0..n) (its first byte is a run's): up to the
// first byte that is not a run's, or just after its 256th line end.
void FindRun(const uint8_t* s, size_t n, Run& run) {
    run.line_ends = 0;
    size_t end = FindControl(s, 0, n, [&](size_t at) {
        if (s[at] != 10 && s[at] != 13) return !RunByte(s[at]);
        run.at[run.line_ends++] = at;
        return run.line_ends == Run::kMaxLineEnds;
    });
    bool full = run.line_ends == Run::kMaxLineEnds && run.at[Run::kMaxLineEnds - 1] == end;
    run.end = full ? end + 1 : end;
}

// The remote half of s[from..to) of a run: as RemotePutch for each byte, a
// return after every line feed, the bytes handed to the line together
// across line ends. Returns how many were taken (at least one): fewer when
// they do not fit one stretch, or when something came in (TDCommEvents
// moved) during a byte, which is then the last taken; a line feed taken
// always has its return.
size_t RemotePutRun(const uint8_t* s, size_t from, size_t to, const Run& run) {
    if (TDBaudRate == 0) return to - from;
    if (!Carrier()) return 1;
    uint8_t out[kStretchBytes];
    size_t used = from, len = 0, j = 0;
    while (j < run.line_ends && run.at[j] < from) ++j;
    while (used < to && len + 1 < sizeof out) {
        while (j < run.line_ends && (run.at[j] < used || s[run.at[j]] != 10)) ++j;
        size_t take = std::min(to - used, sizeof out - 1 - len);
        bool lf = j < run.line_ends && run.at[j] < used + take;
        size_t part = lf ? run.at[j] - used + 1 : take;
        std::memcpy(out + len, s + used, part);
        len += part;
        used += part;
        if (lf) out[len++] = 13;
    }
    // A line that takes the stretch in pieces (a FIFO's worth at a time, or
    // what room it has) is handed the rest while nothing comes in.
    uint32_t events = TDCommEvents();
    size_t sent = 0;
    do {
        sent += TDCommPutRun(out + sent, len - sent);
    } while (sent < len && TDCommEvents() == events);
    if (sent == len) return used - from;
    // Cut short: a line feed sent without its return gets it on its own; the
    // returns put in before the cut are not bytes of `s`.
    if (out[sent - 1] == 10) TDCommPutch(13);
    size_t returns = 0;
    for (const uint8_t *p = out, *last = out + sent - 1;
         (p = static_cast<const uint8_t*>(std::memchr(p, 10, size_t(last - p)))) != nullptr; ++p)
        ++returns;
    return sent - returns;
}

// The local half of the first `n` bytes of `run` from (row, col) in the
// window: the cells as UIPutc writes them, with one cursor move at the end.
// Returns the cursor's new place in (row, col).
//
// Only where the run leaves the cursor matters to what the window ends up
// showing, so the run is first walked for its rows: each line feed, and
// each wrap past column 80, starts one. The window then scrolls once by
// what the run scrolls it in all, and only the rows still in sight are
// written, from the row start remembered for the first of them.
void LocalPutRun(const uint8_t* s, size_t n, const Run& run, int16_t& row, int16_t& col) {
    // The line ends among the first n bytes.
    size_t ends = run.line_ends;
    while (ends > 0 && run.at[ends - 1] >= n) --ends;
    auto line_end = [&](size_t j) { return j < ends ? run.at[j] : n; };
    struct RowStart {
        size_t at;
        int16_t col;
        size_t next_end; // the first line end at or after `at`
    };
    // The starts of the last rows the run began, by row number modulo the
    // window's height: the rows still in sight are never more.
    RowStart starts[kWindowRows];
    int32_t rows = 0; // rows begun after the first
    starts[0] = {0, col, 0};
    int32_t c = col;
    for (size_t j = 0, i = 0;; ++j) {
        size_t at = line_end(j);
        // The cells from column c; each time one lands in column 80 the next
        // begins a row.
        for (size_t w = i + size_t(kColumns - c + 1); w <= at; w += kColumns)
            starts[++rows % kWindowRows] = {w, 1, j};
        c = int32_t((size_t(c - 1) + (at - i)) % kColumns) + 1;
        if (at == n) break;
        c = 1;
        i = at + 1;
        if (s[at] == 10) starts[++rows % kWindowRows] = {i, 1, j + 1};
    }
    // The window scrolls by as many rows as the run goes past its bottom;
    // the rows it brings in are blank.
    int32_t scrolls = std::max<int32_t>(0, row + rows - kWindowRows);
    if (scrolls > 0) {
        if (scrolls < kWindowRows) UIMove(int16_t(1 + scrolls), 1, kWindowRows, kColumns, 1, 1);
        int16_t blank = scrolls < kWindowRows ? int16_t(kWindowRows - scrolls + 1) : int16_t(1);
        UIFill(blank, 1, kWindowRows, kColumns, ' ', UIPlainAttribute);
    }
    // The first row still in sight, and where it now is.
    int32_t first = std::max<int32_t>(0, scrolls + 1 - row);
    const RowStart& from = starts[first % kWindowRows];
    int16_t r = int16_t(row + first - scrolls), c16 = from.col;
    uint8_t attr = uint8_t(UIBack * 16 + UIFore);
    for (size_t j = from.next_end, i = from.at;; ++j) {
        size_t at = line_end(j);
        while (i < at) {
            // Up to column 80 or the line end.
            size_t cells = std::min(at - i, size_t(kColumns - c16 + 1));
            UIFillRun(r, c16, s + i, int16_t(cells), attr);
            i += cells;
            c16 = int16_t(c16 + cells);
            if (c16 > kColumns) { // the wrap past column 80: a line feed and a return
                c16 = 1;
                ++r;
            }
        }
        if (at == n) break;
        c16 = 1;
        if (s[at] == 10) ++r;
        i = at + 1;
    }
    row = r;
    col = c16;
    UICursorMove(row, col);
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
    // is due) has shown locally exactly what it sent. A stop is due after
    // any byte during which something came in; while nothing does, the line
    // takes the run up to the first byte that is not a run's, line ends and
    // all.
    Run run;
    FindRun(s, stop_on_events && TDCommEvents() != events ? 1 : n, run);
    size_t count = 0;
    while (count < run.end) {
        count += RemotePutRun(s, count, run.end, run);
        if (stop_on_events && TDCommEvents() != events) break;
    }
    LocalPutRun(s, count, run, row, col);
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
