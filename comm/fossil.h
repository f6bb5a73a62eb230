// The FOSSIL path, shared by the TDComm operations (tdcomm.cpp) and the
// FOSSIL driver's calls (fossil.cpp). Nothing outside comm/ includes this
// (tests excepted).
#pragma once

#include <cstddef>
#include <cstdint>

// The FOSSIL driver's block write (function 19h) takes its bytes from
// conventional memory: the segment of the buffer DOS gave when the port
// opened, 0 while there is none (the bytes then go one call each).
extern uint16_t fossil_block_segment;

// The FOSSIL forms of the operations, for the driver found at start-up
// (TDFOSSIL). The local-logon rule (TDBaudRate 0) is the caller's.
void FossilOpen(int16_t port);
void FossilClose();
void FossilSetBaudRate(int32_t rate);
int16_t FossilKeyPressed();
int16_t FossilGetch();
void FossilPutch(int16_t c);
size_t FossilPutRun(const uint8_t* s, size_t n);
void FossilPurge();
int16_t FossilIsCarrier();
