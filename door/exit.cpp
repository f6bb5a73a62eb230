// The end of every call after start-up: registered with atexit by
// TDInitialize, so it runs for the door's own exit, F9, carrier loss and the
// time limits alike. Every end the door I/O layer decides exits with 0, or
// with 1 once the door has reported a problem, so that the BBS learns of it
// whatever ended the call afterwards.
#include "door/internal.h"
#include "door/td.h"

#include "comm/tdcomm.h"
#include "console/ui.h"
#include "pc/crt.h"

#include <cstdlib>

int16_t TDProblemReported;

void DoorExitHandler() {
    TDSetColor(TDLightGray, TDBlack);
    dos::delay(1000); // lets the last output leave the serial port
    TDCommClose();
    UIFill(1, 1, 25, 80, ' ', UIPlainAttribute);
    UICursorMove(1, 1);
}

void EndOfCall() {
    std::exit(TDProblemReported ? 1 : 0);
}

bool CallHungUp() {
    if (dos::end_signal()) return true;
    return TDBaudRate != 0 && !TDCommIsCarrier();
}

void HangUp(const char* where) {
    // A signal from the host (a hang-up of the terminal, a stop by the
    // service manager) ends the call as the caller's hang-up does.
    if (const char* signal = dos::end_signal())
        TDLog("ended by %s, as a hang-up%s", signal, where);
    else
        TDLog("carrier lost%s", where);
    EndOfCall();
}
