// Paged file display: sends a text file to both screens a page of 22 lines at
// a time, with a prompt after each page, and lets the caller stop it with the
// space bar at any moment.
#include "door/td.h"

#include "pc/crt.h"

#include <cstdio>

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
        if (k == 13 || k == 'N' || k == 'S') return k;
    }
}

} // namespace

int16_t TDDisplayBreakableFile(const char* path) {
    FILE* file = dos::fopen(path, "rt");
    if (!file) return 0;
    int16_t lines = 0;
    bool nonstop = false;
    while (!std::feof(file)) {
        int ch = std::fgetc(file);
        if (ch != EOF) TDPutch(int16_t(ch));
        // Any key stops here: a space ends the display, anything else is
        // dropped so that it never reaches the door after the file.
        if (TDKeyPressed() && TDGetch() == ' ') {
            TDPutch(10);
            TDSetColor(7, 0);
            break;
        }
        if (ch != '\n' || nonstop || ++lines < kPageLines) continue;
        lines = 0;
        int16_t answer = prompt_answer();
        TDPuts(kErasePrompt);
        if (answer == 'S') break;
        if (answer == 'N') nonstop = true;
    }
    dos::fclose(file);
    return 0;
}
