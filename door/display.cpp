// Paged file display: sends a text file to both screens a page of 22 lines at
// a time, with a prompt after each page, and lets the caller stop it with the
// space bar at any moment.
#include "door/internal.h"
#include "door/td.h"

#include "comm/tdcomm.h"

#include "pc/crt.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int16_t kPageLines = 22;
const char kMorePrompt[] = "<S>top, <N>onstop or <ENTER> for more? ";
const char kErasePrompt[] = "\r                                       \r";

// Upper-cases letters only; key codes of 256 and up pass through.
int16_t key_upper(int16_t k) {
    return (k >= 'a' && k <= 'z') ? int16_t(k - 'a' + 'A') : k;
}

// Waits at the prompt for Enter, N or S; every other key is read and ignored.
int16_t prompt_answer() {
    TDPuts(kMorePrompt);
    for (;;) {
        int16_t k = key_upper(TDGetch());
        if (k == TDKeyEnter || k == 'N' || k == 'S') return k;
    }
}

// The length of the first `lines` lines of `s` (each up to and including its
// line feed), or `n` when it holds fewer.
size_t PageEnd(const uint8_t* s, size_t n, int16_t lines) {
    size_t end = 0;
    for (; lines > 0; --lines) {
        const void* lf = std::memchr(s + end, '\n', n - end);
        if (!lf) return n;
        end = size_t(static_cast<const uint8_t*>(lf) - s) + 1;
    }
    return end;
}

// The line feeds in s[0..n).
int16_t LineFeeds(const uint8_t* s, size_t n) {
    int16_t count = 0;
    for (const uint8_t *p = s, *e = s + n;
         (p = static_cast<const uint8_t*>(std::memchr(p, '\n', size_t(e - p)))) != nullptr; ++p)
        ++count;
    return count;
}

} // namespace

int16_t TDDisplayBreakableFile(const char* path) {
    FILE* file = dos::fopen(path, "rt");
    if (!file) return 0;
    // Read forward only (no telling or seeking), so the stream may buffer:
    // a text stream is otherwise read a byte per call. The buffer is given:
    // the C library keeps an unbuffered stream's one-byte buffer when
    // setvbuf is handed none.
    char stream_buffer[4096];
    std::setvbuf(file, stream_buffer, _IOFBF, sizeof stream_buffer);
    int16_t lines = 0;
    bool nonstop = false;
    // The file is read a block at a time and sent in runs, across line ends
    // up to the line feed that ends a page (non-stop, up to the block's
    // end); after a byte during which nothing can have come in (no key, no
    // received byte, no line change) the key test is skipped, since it would
    // find what the last one found: a key still stops the display right
    // after the byte it came in with.
    uint8_t block[4096];
    size_t have = 0, at = 0;
    uint32_t tested = TDCommEvents() - 1;
    for (;;) {
        if (at == have) {
            have = std::fread(block, 1, sizeof block, file);
            at = 0;
        }
        if (at < have) {
            size_t end = nonstop ? have : at + PageEnd(block + at, have - at, kPageLines - lines);
            size_t sent = PutRun(block + at, end - at, true);
            if (!nonstop) lines = int16_t(lines + LineFeeds(block + at, sent));
            at += sent;
        }
        // Any key stops here: a space ends the display, anything else is
        // dropped so that it never reaches the door after the file. The end
        // of the file gets its key test too.
        if (TDCommEvents() != tested) {
            tested = TDCommEvents();
            if (TDKeyPressed() && TDGetch() == ' ') {
                TDPutch(10);
                TDSetColor(TDLightGray, TDBlack);
                break;
            }
        }
        if (have == 0) break;
        if (nonstop || lines < kPageLines) continue;
        lines = 0;
        int16_t answer = prompt_answer();
        TDPuts(kErasePrompt);
        if (answer == 'S') break;
        if (answer == 'N') nonstop = true;
    }
    dos::fclose(file);
    return 0;
}
