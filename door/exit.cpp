// The end of every call after start-up: registered with atexit by
// TDInitialize, so it runs for the door's own exit, F9, carrier loss and the
// time limits alike.
#include "door/internal.h"
#include "door/td.h"

#include "comm/tdcomm.h"
#include "console/ui.h"
#include "pc/crt.h"

void DoorExitHandler() {
    TDSetColor(TDLightGray, TDBlack);
    dos::delay(1000); // lets the last output leave the serial port
    TDCommClose();
    UIFill(1, 1, 25, 80, ' ', UIPlainAttribute);
    UICursorMove(1, 1);
}
