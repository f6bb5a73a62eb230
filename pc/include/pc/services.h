// The machine's own services, asked for by software interrupt with a register
// block (int86), as a DOS program asks a resident driver for something its
// environment offers. The host wiring installs them on kServiceVector, one of
// the vectors DOS leaves to user programs and drivers; on a machine without
// them the vector is empty and the call comes back with AX as it went in.
#pragma once

#include <cstdint>

namespace pc {

constexpr int kServiceVector = 0x66;

// AX = kServiceInstalled: answered with AX = kServiceSignature.
constexpr uint16_t kServiceInstalled = 0xD500;
constexpr uint16_t kServiceSignature = 0x5043;

// AX = kServiceAttachHandle, DX:BX = a descriptor the program inherited, CL =
// 1 when the connection carries the telnet protocol: puts a line on that
// descriptor behind a COM port (see TDCommAttachHandle). Answered with AX =
// the port, 1 to 4; 0 when the descriptor is not open; 0xFFFF when every
// port is wired to something else.
constexpr uint16_t kServiceAttachHandle = 0xD501;

// AX = kServiceCallerTerminal, DX = a COM port (1 to 4), ES:DI = a buffer of
// CX bytes: what the line knows of the caller's terminal, one line of text
// ending in NUL ("terminal xterm, 80x24, UTF-8": the type and the window
// size when a telnet client told them, then the character set), cut to fit.
// Answered with AX = 0; AX = 1 when the port has no host line.
constexpr uint16_t kServiceCallerTerminal = 0xD502;

} // namespace pc
