// DOOR32.SYS, the drop file of BBS packages that hand a door the caller's
// connection itself (a telnet socket, or an open serial device) by descriptor
// number rather than a COM port. Eleven lines are read; what follows them
// (some packages write an empty twelfth line) is not.
//
//   1  comm type: 0 local, 1 serial, 2 telnet
//   2  comm or socket handle: the inherited descriptor
//   3  connection rate
//   4  BBS name and version     5  the caller's record number  (not read)
//   6  real name                7  alias
//   8  security level           9  minutes left
//  10  emulation: 0 ASCII, 1 ANSI, 2 and above ANSI with more
//  11  node number
//
// A serial or telnet connection with a handle is put behind a COM port here,
// before start-up opens the port, so it needs no machine option; without a
// handle the caller is on COM1 as the machine wired it. Either way the rate is
// never 0, which would make it a local run: a telnet package often writes 0.
#include "comm/tdcomm.h"
#include "door/internal.h"
#include "door/td.h"

#include "pc/crt.h"

#include <cstdlib>

namespace {

// The rate of a connection whose file says 0 (or nothing usable): one that
// both the UART and the FOSSIL driver take.
constexpr int32_t kUnstatedRate = 38400;

constexpr int32_t kLocal = 0, kSerial = 1, kTelnet = 2;

// A handle line holds a number: leading blanks, an optional sign, a digit.
bool HasNumber(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    if (*s == '+' || *s == '-') ++s;
    return *s >= '0' && *s <= '9';
}

} // namespace

void ReadDoor32Sys() {
    OpenDropFile("DOOR32.SYS", "rt");
    int32_t comm_type = kLocal, handle = -1, rate = 0;
    bool has_handle = false;
    for (int n = 1; n <= 11; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 1: comm_type = Atol(s); break;
        case 2:
            has_handle = HasNumber(s);
            handle = Atol(s);
            break;
        case 3: rate = Atol(s); break;
        case 6: CopyField(TDUserName, s); break;
        case 7: CopyField(TDAlias, s); break;
        case 8: TDSecurityLevel = Low16(Atol(s)); break;
        case 9: TDMinutesLeft = MinutesLeft(Atol(s)); break;
        case 10: TDAnsiColor = Atol(s) >= 1 ? 1 : 0; break;
        case 11: TDNode = Low16(Atol(s)); break;
        }
    }
    CloseDropFile();
    if (TDAlias[0] == 0) CopyField(TDAlias, TDUserName);

    if (comm_type != kSerial && comm_type != kTelnet) {
        TDSerialPort = 0;
        TDBaudRate = 0;
        return;
    }
    TDSerialPort = 1;
    if (has_handle) {
        int16_t port = TDCommAttachHandle(handle, comm_type == kTelnet ? 1 : 0);
        if (port == 0) {
            dos::printf("\xFE ERROR: %s: comm handle %ld is not an open descriptor!\x07\x07\n",
                        gfilename, long(handle));
            std::exit(1);
        }
        if (port < 0) {
            dos::printf("\xFE ERROR: %s: no free COM port for comm handle %ld!\x07\x07\n",
                        gfilename, long(handle));
            std::exit(1);
        }
        TDSerialPort = port;
    }
    TDBaudRate = rate > 0 ? rate : kUnstatedRate;
}
