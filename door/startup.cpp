// Start-up: the command line, the five header lines of the configuration
// file, the drop file of the BBS type named there (or the local logon), the
// serial port, the exit routine, the start of the time limit and the first
// picture of the local screen.
//
// Every failure here prints one line on the local console and ends the
// program with 1, before the exit routine is registered: the caller sees
// nothing and the message stays on the screen.
#include "door/internal.h"
#include "door/td.h"

#include "comm/slice.h"
#include "comm/tdcomm.h"
#include "console/ui.h"
#include "pc/crt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

int16_t timeonh, timeonm, timeons;

namespace {

int16_t sargc = 0;
char** sargv = nullptr;
bool exit_routine_registered = false;

// A text field of the profile holds 80 characters and its NUL.
constexpr size_t kFieldSize = 81;

// Copies src into a field of `size` bytes, cut to size - 1 characters; the
// rest of the field is zero.
void CopyField(char* dst, const char* src, size_t size) {
    size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

// Upper-cases the letters a to z in place, as DOS does.
char* UpperCase(char* s) {
    for (char* p = s; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
    return s;
}

// Ends a directory with a separator in the style the sysop wrote it in: a
// backslash for a DOS path (one with a backslash or a drive letter), a slash
// for a host path. An empty path becomes a lone backslash, the root of the
// current drive. Paths keep the sysop's letter case: the DOS file layer finds
// a file in any case, and messages then name it as the sysop wrote it.
void EndWithSeparator(char* dir) {
    size_t len = std::strlen(dir);
    if (len > 0 && (dir[len - 1] == '\\' || dir[len - 1] == '/')) return;
    bool dos = len == 0 || std::strchr(dir, '\\') ||
               (len >= 2 && dir[1] == ':' && ((dir[0] | 0x20) >= 'a' && (dir[0] | 0x20) <= 'z'));
    std::strcat(dir, dos ? "\\" : "/");
}

struct BbsType {
    const char* word;
    const char* file; // the drop file the reader opens first
    void (*reader)();
};

const BbsType kBbsTypes[] = {
    {"GAP", "DOOR.SYS", ReadDoorSys},        {"PCB", "PCBOARD.SYS", ReadPcboardSys},
    {"SF", "SFDOORS.DAT", ReadSfdoorsDat},   {"RBBS", "DORINFO1.DEF", ReadDorinfo1Def},
    {"WC", "CALLINFO.BBS", ReadCallinfoBbs}, {"TRIBBS", "TRIBBS.SYS", ReadTribbsSys},
    {"WWIV", "CHAIN.TXT", ReadChainTxt},     {"DOOR32", "DOOR32.SYS", ReadDoor32Sys},
};

// --drop=PATH in place of header line 2. A directory: the reader looks its
// own file up in it (in any case, as every name is looked up). Otherwise PATH
// is the drop file itself, whatever its name, and a reader's other file
// (PCBOARD.SYS's USERS) is looked up beside it. The path is used as given.
void UseDropPath(const char* primary) {
    const char* path = TDDropPath;
    size_t len = std::strlen(path);
    char sep = std::strchr(path, '/') ? '/' : '\\';
    bool dir = len > 0 && (path[len - 1] == '/' || path[len - 1] == '\\');
    if (!dir) {
        char probe[sizeof TDDropPath + 2];
        std::snprintf(probe, sizeof probe, "%s%c.", path, sep);
        dir = dos::access(probe, 0) == 0;
    }
    if (dir) {
        std::snprintf(gdropdir, sizeof gdropdir, "%s%s", path,
                      path[len - 1] == '/' || path[len - 1] == '\\' ? ""
                                                                    : (sep == '/' ? "/" : "\\"));
        return;
    }
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    std::snprintf(gdropdir, sizeof gdropdir, "%.*s", int(base - path), path);
    if (!gdropdir[0]) std::snprintf(gdropdir, sizeof gdropdir, ".%c", sep);
    CopyField(gdropfile, path, sizeof gdropfile);
    gdropprimary = primary;
}

void LocalLogon() {
    // The console's line input keeps at most size - 1 characters; the name
    // is cut to the field afterwards.
    char name[256];
    dos::printf("\xFE Local Logon\n");
    do {
        dos::printf("\xFE Please enter your name: ");
        dos::gets(name, int(sizeof name));
    } while (name[0] == 0);
    CopyField(TDUserName, name, kFieldSize);
    CopyField(TDAlias, TDUserName, kFieldSize);
}

} // namespace

void ReadConfigHeader() {
    if (sargc < 2) {
        dos::printf("\xFE ERROR: Config file name not specified on command line!\x07\x07\n");
        std::exit(1);
    }
    CopyField(gfilename, sargv[1], sizeof gfilename);
    gfile = dos::fopen(sargv[1], "rt");
    if (!gfile) {
        dos::printf("\xFE ERROR: Unable to open file: %s!\x07\x07\n", sargv[1]);
        std::exit(1);
    }
    char type[256];
    CopyField(type, NextLine(), sizeof type);
    // Room is kept for the backslash that may be appended below.
    CopyField(doorfilepath, NextLine(), sizeof doorfilepath - 1);
    CopyField(TDBBSName, NextLine(), kFieldSize);
    CopyField(TDSysopName, NextLine(), kFieldSize);
    TDLockedBaudRate = int32_t(std::atol(NextLine()));
    dos::fclose(gfile);
    gfile = nullptr;

    if (sargc > 2 && std::strcmp(UpperCase(sargv[2]), "LOCAL") == 0) {
        LocalLogon();
        return;
    }

    EndWithSeparator(doorfilepath);
    UpperCase(type);
    for (const BbsType& t : kBbsTypes) {
        if (std::strcmp(type, t.word) == 0) {
            if (TDDropPath[0]) UseDropPath(t.file);
            t.reader();
            return;
        }
    }
    dos::printf("\xFE Invalid BBS type %s!\x07\x07\n", type);
    std::exit(1);
}

void TDInitialize(int16_t argc, char* argv[]) {
    sargc = argc;
    sargv = argv;
    detect_multitasker();
    UIInitialize();
    ReadConfigHeader();

    CopyField(TDUserFirstName, TDUserName, kFieldSize);
    if (char* space = std::strchr(TDUserFirstName, ' ')) *space = 0;

    TDDetectFOSSIL();
    if (TDFOSSIL == 0 && argc > 2) {
        TDNonStandardIRQ = int16_t(std::atol(argv[2]));
        if (TDNonStandardIRQ < 0 || TDNonStandardIRQ > 15) {
            dos::printf("\xFE ERROR: Invalid Nonstandard IRQ!\x07\x07\n");
            std::exit(1);
        }
    }

    TDCommOpen(TDSerialPort);
    TDCommSetPort(TDLockedBaudRate != 0 ? TDLockedBaudRate : TDBaudRate, 8, 0, 1);

    // From here on every exit resets the colours, closes the port and clears
    // the local screen. The routine is registered once per process.
    if (!exit_routine_registered) {
        std::atexit(DoorExitHandler);
        exit_routine_registered = true;
    }

    struct dos::time t;
    dos::gettime(&t);
    timeonh = t.ti_hour;
    timeonm = t.ti_min;
    timeons = t.ti_sec;

    UIFill(1, 1, 25, 80, ' ', 7);
    UICursorMove(1, 1);
    PaintStatusLine();
}

void TDResetForTest() {
    sargc = 0;
    sargv = nullptr;
    for (char* field : {TDUserName, TDUserFirstName, TDAlias, TDCityState, TDPhoneNumber, TDBBSName,
                        TDSysopName, TDDoorName})
        std::memset(field, 0, kFieldSize);
    TDAnsiColor = 1;
    TDSecurityLevel = 0;
    TDMinutesLeft = 60;
    TDNode = 1;
    TDErrorCorrecting = 0;
    TDBaudRate = 0;
    TDLockedBaudRate = 0;
    TDSerialPort = 0;
    TDNonStandardIRQ = 0;
    TDFOSSIL = 0;
    TDDropToDOS = nullptr;
    std::memset(TDDropPath, 0, sizeof TDDropPath);
    std::memset(gdropdir, 0, sizeof gdropdir);
    std::memset(gdropfile, 0, sizeof gdropfile);
    gdropprimary = nullptr;
    std::memset(doorfilepath, 0, sizeof doorfilepath);
    std::memset(gfilename, 0, sizeof gfilename);
    std::memset(gline, 0, sizeof gline);
    gfile = nullptr;
    timeonh = timeonm = timeons = 0;
    statusline = 1;
    help = 0;
    chat = 0;
    ResetAnsiEmulator();
}
