// The local ANSI emulator. The first byte sets the start: bit 0 the help
// view of the status bar, the rest the cursor row within the window; the
// second byte the cursor column. Every further byte goes through
// LocalAnsiPutch, and after each one the cursor must be on the screen and
// the status bar on rows 24 and 25 must be as it was painted: the door's
// window never writes there.
#include "fuzz/support.h"

#include "console/ui.h"
#include "door/internal.h"
#include "door/td.h"

#include <cstring>

namespace {

constexpr uint32_t kVideo = 0xB8000;
constexpr uint32_t kStatusOffset = 23 * 160; // row 24, column 1
constexpr size_t kStatusBytes = 2 * 160;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    pc::Machine& m = fuzz::ReusedMachine();
    TDResetState();
    UIInitialize();
    UIFill(1, 1, 25, 80, ' ', 7);
    std::strcpy(TDUserName, "Fuzz Caller");
    std::strcpy(TDDoorName, "Raffleton");
    help = data[0] & 1;
    UICursorMove(int16_t(1 + (data[0] >> 1) % 23), int16_t(1 + data[1] % 80));
    PaintStatusLine();

    uint8_t bar[kStatusBytes];
    std::memcpy(bar, m.mem(kVideo + kStatusOffset), kStatusBytes);

    for (size_t i = 2; i < size; ++i) {
        LocalAnsiPutch(data[i]);
        int16_t row = UICursorRow(), col = UICursorColumn();
        fuzz::Check(row >= 1 && row <= 25 && col >= 1 && col <= 80, "cursor off the screen");
        fuzz::Check(std::memcmp(bar, m.mem(kVideo + kStatusOffset), kStatusBytes) == 0,
                    "status bar overwritten");
    }
    return 0;
}
