// The sysop's status bar on rows 24 and 25 and the hot keys of the local
// keyboard. The caller never sees either.
#include "door/internal.h"
#include "door/td.h"

#include "console/ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int16_t statusline;
int16_t help;
int16_t chat;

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

void PaintStatusLine() {
    if (!statusline) return;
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
