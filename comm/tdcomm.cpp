// The TDComm operations. Least form until the UART driver and the FOSSIL path
// land (waiting for [E]): only the rules for a local run (TDBaudRate 0) hold,
// and no port is ever opened.
#include "comm/tdcomm.h"


void TDCommOpen(int16_t) {}
void TDCommClose() {}
void TDCommSetPort(int32_t, int16_t, int16_t, int16_t) {}
void TDCommSetBaudRate(int32_t) {}
void TDCommSetDataFormat(int16_t, int16_t, int16_t) {}
void TDCommSetFIFO(int16_t) {}
int16_t TDCommGetch() { return 0; }
void TDCommPutch(int16_t) {}
void TDCommPuts(const char* s) {
    while (*s) TDCommPutch(uint8_t(*s++));
}
int16_t TDCommKeyPressed() { return 0; }
int16_t TDCommIsCarrier() { return 1; }
int16_t TDCommGetch8250() { return -1; }
void TDCommPutch8250(int16_t) {}
int16_t TDDetectFOSSIL() {
    TDFOSSIL = 0;
    return 0;
}
