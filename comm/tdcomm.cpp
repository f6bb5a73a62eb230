// The TDComm operations. Each first applies the local-logon rule (TDBaudRate
// 0: no serial I/O at all), then goes through the FOSSIL driver when one was
// found at start-up (fossil.cpp), or drives the UART directly (serial.cpp).
#include "comm/tdcomm.h"

#include "comm/fossil.h"
#include "comm/serial.h"
#include "comm/slice.h"
#include "pc/hw.h"

// The line settings of the caller profile, which the door's start-up fills.
// This layer's variables get their start-up values from TDCommResetState.
int32_t TDBaudRate;
int32_t TDLockedBaudRate;
int16_t TDSerialPort;
int16_t TDNonStandardIRQ;
int16_t TDFOSSIL;

namespace {

// Enter comes as CR, CR LF, CR NUL or a bare LF, by the caller's terminal:
// each reads as one CR. The byte after a CR is looked at as it comes in; a
// key taken ahead to see that waits in `ahead`.
int16_t ahead;
bool after_cr;

int16_t RawKeyPressed() {
    return TDFOSSIL ? FossilKeyPressed() : UartKeyPressed();
}

int16_t RawGetch() {
    return TDFOSSIL ? FossilGetch() : TDCommGetch8250();
}

} // namespace

void TDCommResetState() {
    // The line settings: a local run, no port, no FOSSIL driver.
    TDBaudRate = TDLockedBaudRate = 0;
    TDSerialPort = TDNonStandardIRQ = TDFOSSIL = 0;
    ahead = -1;
    after_cr = false;
    fossil_block_segment = 0;
    ResetUartState();
    ResetSliceState();
}

void TDCommOpen(int16_t port) {
    ahead = -1;
    after_cr = false;
    TDFOSSIL ? FossilOpen(port) : UartOpen(port);
}

void TDCommClose() {
    TDFOSSIL ? FossilClose() : UartClose();
}

void TDCommSetPort(int32_t rate, int16_t databits, int16_t parity, int16_t stopbits) {
    if (!port_open) return;
    TDCommSetBaudRate(rate);
    TDCommSetDataFormat(databits, parity, stopbits);
}

void TDCommSetBaudRate(int32_t rate) {
    TDFOSSIL ? FossilSetBaudRate(rate) : UartSetBaudRate(rate);
}

// The line format and the FIFO are the UART's: under a FOSSIL driver they
// are left to the driver (8 data bits, no parity, 1 stop bit).
void TDCommSetDataFormat(int16_t databits, int16_t parity, int16_t stopbits) {
    if (!TDFOSSIL) UartSetDataFormat(databits, parity, stopbits);
}

void TDCommSetFIFO(int16_t level) {
    if (!TDFOSSIL) UartSetFIFO(level);
}

int16_t TDCommGetch() {
    if (TDBaudRate == 0) return 0;
    if (ahead < 0 && !TDCommKeyPressed()) return RawGetch();
    int16_t k = ahead;
    ahead = -1;
    return k;
}

void TDCommPutch(int16_t c) {
    if (TDBaudRate == 0) return;
    TDFOSSIL ? FossilPutch(c) : TDCommPutch8250(c);
}

size_t TDCommPutRun(const uint8_t* s, size_t n) {
    if (TDBaudRate == 0 || n == 0) return n;
    return TDFOSSIL ? FossilPutRun(s, n) : TDCommPutRun8250(s, n);
}

uint32_t TDCommEvents() {
    return event_count();
}

void TDCommPurge() {
    tx_purge = 1;
    if (TDBaudRate == 0 || !port_open) return;
    if (TDFOSSIL) FossilPurge();
}

void TDCommPuts(const char* s) {
    while (*s) TDCommPutch(uint8_t(*s++));
}

int16_t TDCommKeyPressed() {
    if (TDBaudRate == 0) return 0;
    if (ahead >= 0) return 1;
    while (RawKeyPressed()) {
        int16_t k = RawGetch();
        bool second_of_enter = after_cr && (k == 0 || k == 10);
        after_cr = k == 13;
        if (second_of_enter) continue;
        ahead = k == 10 ? 13 : k;
        return 1;
    }
    return 0;
}

int16_t TDCommIsCarrier() {
    if (TDBaudRate == 0) return 1;
    return TDFOSSIL ? FossilIsCarrier() : UartIsCarrier();
}
