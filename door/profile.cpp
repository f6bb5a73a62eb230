// The caller profile: public variables filled at start-up and read by the
// whole program. The line settings among them (rate, port, IRQ, FOSSIL) are
// the serial layer's and are defined there.
#include "door/td.h"

char TDUserName[81];
char TDUserFirstName[81];
char TDAlias[81];
char TDCityState[81];
char TDPhoneNumber[81];
char TDBBSName[81];
char TDSysopName[81];
char TDDoorName[81];
int16_t TDAnsiColor = 1;
int16_t TDSecurityLevel = 0;
int16_t TDMinutesLeft = 60;
int16_t TDNode = 1;
int16_t TDErrorCorrecting = 0;
void (*TDDropToDOS)() = nullptr;
char TDDropPath[256];
