// The direct UART path, shared by the TDComm operations (tdcomm.cpp) and the
// UART driver (serial.cpp). Nothing outside comm/ includes this (tests
// excepted).
#pragma once

#include <cstddef>
#include <cstdint>

// 1 while the port is open, on either path.
extern int16_t port_open;

// The receive ring and the flags the interrupt routine shares with the
// foreground. Only the interrupt routine writes eibuff, the ring bytes and
// tx_xonoff; only the foreground writes sibuff.
extern volatile uint8_t inbuff[1024];
extern volatile uint16_t eibuff;
extern volatile uint16_t sibuff;
extern volatile int16_t tx_xonoff;

// 1 after TDCommPurge: every byte is dropped at once.
extern int16_t tx_purge;

// One pass of a wait for a held line: the door's watch, then a wait until
// the line moves or the watch's time is up. `first` is 1 on a hold's first
// pass and is cleared here.
void HeldLinePass(int16_t& first);

// The direct forms of the operations; each touches no port while no port
// is open (save open itself).
void UartOpen(int16_t port);
void UartClose();
void UartSetBaudRate(int32_t rate);
void UartSetDataFormat(int16_t databits, int16_t parity, int16_t stopbits);
void UartSetFIFO(int16_t level);
int16_t UartIsCarrier();
int16_t UartKeyPressed();
// Sends the first bytes of `s` (at least one of `n`) as TDCommPutch8250 would
// send them one by one, with the same tests, holds and drops, filling the
// transmit FIFO after one THRE. Returns how many of `s` were taken; it stops
// after a byte during which anything came in (TDCommEvents moved).
size_t TDCommPutRun8250(const uint8_t* s, size_t n);

// The UART's interrupt routine.
void handler();

// Gives the driver state, the shared variables above among it, its start-up
// values: port closed, ring empty, no XOFF, nothing purged, no watch.
void ResetUartState();
