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

#include <cstdio>
#include <cstdlib>

int32_t gcommhandle;
bool gcommtelnet;

namespace {

// The rate of a connection whose file says 0 (or nothing usable): one that
// both the UART and the FOSSIL driver take.
constexpr int32_t kUnstatedRate = 38400;

constexpr int32_t kLocal = 0, kSerial = 1, kTelnet = 2;

const char* SkipBlanks(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    return s;
}

// A line holding a whole number alone (blanks around it allowed).
bool IsNumber(const char* s) {
    s = SkipBlanks(s);
    if (*s == '+' || *s == '-') ++s;
    if (*s < '0' || *s > '9') return false;
    while (*s >= '0' && *s <= '9') ++s;
    return *SkipBlanks(s) == 0;
}

} // namespace

void ReadDoor32Sys() {
    if (!OpenDropFile("DOOR32.SYS", "rt")) return;
    int32_t comm_type = kLocal, handle = -1, rate = 0;
    char type_line[256] = "", handle_line[256] = "", rate_line[256] = "";
    for (int n = 1; n <= 11; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 1: std::snprintf(type_line, sizeof type_line, "%s", s); break;
        case 2: std::snprintf(handle_line, sizeof handle_line, "%s", s); break;
        case 3: std::snprintf(rate_line, sizeof rate_line, "%s", s); break;
        case 6: CopyField(TDUserName, s); break;
        case 7: CopyField(TDAlias, s); break;
        case 8: TDSecurityLevel = Low16(Atol(s)); break;
        case 9: TDMinutesLeft = MinutesLeft(Atol(s)); break;
        case 10: TDAnsiColor = Atol(s) >= 1 ? 1 : 0; break;
        case 11: TDNode = Low16(Atol(s)); break;
        }
    }
    CloseDropFile();
    if (gread_failed) return;
    // A package that knows the caller by alias only leaves the real name out.
    if (*SkipBlanks(TDUserName) == 0) CopyField(TDUserName, TDAlias);
    CheckCallerName(6, 7);

    comm_type = Atol(type_line);
    if (!IsNumber(type_line) || comm_type < kLocal || comm_type > kTelnet) {
        StartupFailure("\xFE ERROR: %s line 1: \"%.40s\" is not a comm type (0, 1 or 2)!\x07\x07\n",
                       gfilename, type_line);
        return;
    }
    if (comm_type == kLocal) {
        TDSerialPort = 0;
        TDBaudRate = 0;
        return;
    }
    bool has_handle = *SkipBlanks(handle_line) != 0;
    if (has_handle && !IsNumber(handle_line)) {
        StartupFailure("\xFE ERROR: %s line 2: \"%.40s\" is not a comm handle!\x07\x07\n",
                       gfilename, handle_line);
        return;
    }
    handle = Atol(handle_line);
    if (*SkipBlanks(rate_line) != 0) rate = RateValue(rate_line, 3);
    TDSerialPort = 1;
    TDBaudRate = rate > 0 ? rate : kUnstatedRate;
    // A check run leaves the caller's connection alone: it is the visit's.
    if (has_handle && gcheck) {
        gcommhandle = handle;
        gcommtelnet = comm_type == kTelnet;
    }
    if (has_handle && !gcheck) {
        int16_t port = TDCommAttachHandle(handle, comm_type == kTelnet ? 1 : 0);
        if (port == 0) {
            StartupFailure("\xFE ERROR: %s: comm handle %ld is not an open descriptor!\x07\x07\n",
                           gfilename, long(handle));
            return;
        }
        if (port < 0) {
            StartupFailure("\xFE ERROR: %s: no free COM port for comm handle %ld!\x07\x07\n",
                           gfilename, long(handle));
            return;
        }
        TDSerialPort = port;
    }
}
