// The caller profile: public variables filled at start-up and read by the
// whole program. The line settings among them (rate, port, IRQ, FOSSIL) are
// the serial layer's and are defined there. Their start-up values are given by
// TDResetState (startup.cpp), as every module variable of the layer's is.
#include "door/td.h"

char TDUserName[81];
char TDUserFirstName[81];
char TDAlias[81];
char TDCityState[81];
char TDPhoneNumber[81];
char TDBBSName[81];
char TDSysopName[81];
char TDDoorName[81];
int16_t TDAnsiColor;
int16_t TDSecurityLevel;
int16_t TDMinutesLeft;
int16_t TDNode;
int16_t TDErrorCorrecting;
void (*TDDropToDOS)();
char TDDropPath[256];
