// The sysop's status bar on rows 24 and 25 and the hot keys of the local
// keyboard. The caller never sees either.
#include "door/internal.h"
#include "door/td.h"

#include "console/ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int16_t statusline = 1;
int16_t help = 0;
int16_t chat = 0;

namespace {

// Writes s centred on `centre`, never left of column 1.
void OutCentred(int16_t row, int16_t centre, const char* s) {
    int col = centre - int(std::strlen(s) / 2);
    UIOutStr(row, int16_t(col < 1 ? 1 : col), s);
}

// Minutes as the bar shows them: four digits fit before column 80 (a caller
// may be allowed 32767). The time kept is not changed.
int ShownMinutes(int minutes) {
    return minutes > 9999 ? 9999 : minutes < -999 ? -999 : minutes;
}

void PaintCallView() {
    int16_t on = TDTimeOn();
    UIOutStr(24, 2, TDUserName);
    OutCentred(24, 40, TDDoorName);
    std::snprintf(gline, sizeof gline, "Time On  : %3d", ShownMinutes(on));
    UIOutStr(24, 66, gline);
    std::snprintf(gline, sizeof gline, "Security Level: %d", TDSecurityLevel);
    UIOutStr(25, 2, gline);
    UIOutStr(25, 33, "[HOME] For Help");
    if (TDBaudRate != 0)
        std::snprintf(gline, sizeof gline, "(%ld%s)", long(TDBaudRate), TDFOSSIL ? "F" : "");
    else
        std::snprintf(gline, sizeof gline, "(LOCAL)");
    OutCentred(25, 55, gline);
    std::snprintf(gline, sizeof gline, "Time Left: %3d", ShownMinutes(TDMinutesLeft - on));
    UIOutStr(25, 66, gline);
}

void PaintHelpView() {
    UIOutStr(24, 2, "[F6] Take 5 Minutes");
    UIOutStr(24, 30, "[ALT]+[D] Drop To DOS");
    UIOutStr(24, 65, "[F9] Quit Door");
    UIOutStr(25, 2, "[F7] Give 5 Minutes");
    UIOutStr(25, 30, "[F10] Chat Mode");
}

} // namespace

namespace {

// The bar as last painted: what it was painted from and the cells it left on
// rows 24 and 25. Every wait for a key paints it; when neither has changed
// since, painting it again would write the very same cells, and only the
// cursor's shape is put back as a paint leaves it.
struct PaintedBar {
    bool valid = false;
    int16_t help, on, minutes, security, fossil;
    int32_t baud;
    char user[sizeof TDUserName], door[sizeof TDDoorName];
    uint8_t cells[2 * 80 * 2];
};
PaintedBar painted;

bool SameBar(const PaintedBar& now) {
    if (!painted.valid || now.help != painted.help) return false;
    if (!now.help &&
        (now.on != painted.on || now.minutes != painted.minutes ||
         now.security != painted.security || now.fossil != painted.fossil ||
         now.baud != painted.baud || std::memcmp(now.user, painted.user, sizeof now.user) != 0 ||
         std::memcmp(now.door, painted.door, sizeof now.door) != 0))
        return false;
    return std::memcmp(now.cells, painted.cells, sizeof now.cells) == 0;
}

} // namespace

void PaintStatusLine() {
    if (!statusline) return;
    PaintedBar now;
    now.help = help;
    now.on = help ? 0 : TDTimeOn();
    now.minutes = TDMinutesLeft;
    now.security = TDSecurityLevel;
    now.fossil = TDFOSSIL;
    now.baud = TDBaudRate;
    std::memcpy(now.user, TDUserName, sizeof now.user);
    std::memcpy(now.door, TDDoorName, sizeof now.door);
    UISave(24, 1, 25, 80, now.cells);
    if (SameBar(now)) {
        UICursorOn();
        return;
    }
    UICursorOff();
    int16_t row = UICursorRow();
    int16_t col = UICursorColumn();
    UIFill(24, 1, 25, 80, ' ', kStatusBarAttribute);
    if (help)
        PaintHelpView();
    else
        PaintCallView();
    UICursorMove(row, col);
    UICursorOn();
    now.valid = true;
    UISave(24, 1, 25, 80, now.cells);
    painted = now;
}

uint16_t GetLocalKey() {
    uint16_t key = UIGetKey();
    switch (key) {
    case TDKeyAltD: DosShell(); return 0;
    case TDKeyF6:
        TDMinutesLeft = int16_t(TDMinutesLeft - 5);
        PaintStatusLine();
        return 0;
    case TDKeyF7:
        TDMinutesLeft = int16_t(TDMinutesLeft + 5);
        PaintStatusLine();
        return 0;
    case TDKeyF9: TDLog("the sysop ended the call (F9)"); EndOfCall();
    case TDKeyF10:
        if (chat != 1) Chat();
        return 0;
    case TDKeyHome:
        help = !help;
        PaintStatusLine();
        return 0;
    default: return key; // a character, or a key without one that is no hot key
    }
}
