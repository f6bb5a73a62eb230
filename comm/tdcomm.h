// Serial communications: the TDComm operations over the directly driven UART
// or a FOSSIL driver.
#pragma once

#include <cstddef>
#include <cstdint>

// The line settings of the caller profile, read by the serial layer and filled
// by the door's start-up. TDBaudRate 0 is a local run: no serial I/O at all.
extern int32_t TDBaudRate;
extern int32_t TDLockedBaudRate;
extern int16_t TDSerialPort;
extern int16_t TDNonStandardIRQ;
extern int16_t TDFOSSIL;

// Gives every variable of the layer its start-up value: the line settings
// above 0 (a local run, no port, no FOSSIL driver), the port closed with an
// empty ring, no multitasker found. They are defined without initialisers,
// so that this is the one place those values are written; the door's
// TDResetState calls it first thing, and each test before it starts.
void TDCommResetState();

void TDCommOpen(int16_t port);
void TDCommClose();
void TDCommSetPort(int32_t rate, int16_t databits, int16_t parity, int16_t stopbits);
void TDCommSetBaudRate(int32_t rate);
void TDCommSetDataFormat(int16_t databits, int16_t parity, int16_t stopbits);
void TDCommSetFIFO(int16_t level);
int16_t TDCommGetch();
void TDCommPutch(int16_t c);
void TDCommPuts(const char* s);
// Sends the first bytes of `s` as TDCommPutch would one by one (the same
// bytes on the line, the same flow control, holds and drops), handing them
// to the line several at a time where it can. Returns how many were taken:
// all `n`, or fewer when something came in (TDCommEvents moved) during the
// last one, so that the caller can test keys and carrier before the rest.
size_t TDCommPutRun(const uint8_t* s, size_t n);
int16_t TDCommKeyPressed();
int16_t TDCommIsCarrier();
int16_t TDCommGetch8250();
void TDCommPutch8250(int16_t c);
int16_t TDDetectFOSSIL();

// A held line: the caller has sent XOFF, holds CTS low or has stopped
// reading, so a byte cannot go out. The transmit waits then give up the
// processor until the line moves, and on every pass call the door's watch
// (null: none), with `first` 1 on the first pass of each hold. The watch may
// end the call: it calls TDCommPurge first, so that what is still queued is
// thrown away and no later byte waits. It returns how long the wait may
// block before the watch must look again, in milliseconds. A held byte is
// given up only when carrier is lost or the output was purged.
extern int32_t (*TDCommHoldWatch)(int16_t first);
// A count that moves whenever a key, a received byte, a modem line change or
// a hang-up may have come in. While it stands still, TDCommKeyPressed,
// TDCommIsCarrier and the local keyboard's test answer as they did last.
uint32_t TDCommEvents();

// The call is over: output still queued for the caller is thrown away, and
// from now on every byte is dropped at once instead of waiting on a held
// line. Undone only by the next TDCommOpen.
void TDCommPurge();

// Puts the caller's line on a descriptor the program inherited (a socket or
// a serial device that the BBS names by number in its drop file) behind a COM
// port, before the port is opened. `telnet` non-zero: the connection carries
// the telnet protocol. Returns the COM port (1 to 4) to open: the one already
// wired to that descriptor, else the first one the machine left unwired (COM1
// unless it is wired to something else); 0 when `handle` is not an open
// descriptor; -1 when every port is wired to something else.
int16_t TDCommAttachHandle(int32_t handle, int16_t telnet);

// What the machine's line behind `port` knows of the caller's terminal, as
// one line of text into `out` (of `size` bytes): the terminal type and the
// window size when a telnet client told them, and the character set the
// line speaks ("terminal xterm, 80x24, UTF-8"). Empty when the machine
// cannot say.
void TDCommTerminal(int16_t port, char* out, size_t size);
