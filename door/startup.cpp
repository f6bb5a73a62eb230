// Start-up: the command line, the five header lines of the configuration
// file, the drop file of the BBS type named there (or the local logon), the
// serial port, the exit routine, the start of the time limit and the first
// picture of the local screen.
//
// Every failure here prints one line on the local console and ends the
// program with 1, before the exit routine is registered: the caller sees
// nothing and the message stays on the screen. Among them: a local
// run (LOCAL, or a drop file without port or rate) on a machine without the
// sysop's console is such a failure, since nobody could ever type on it; and
// a locked rate (header line 5) that does not begin with a number is one too.
#include "door/internal.h"
#include "door/td.h"

#include "comm/slice.h"
#include "comm/tdcomm.h"
#include "console/ui.h"
#include "pc/crt.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

int16_t timeonh, timeonm, timeons;
bool gcheck = false;
char gheader[5][256];
bool gheader_bom = false;
long gbbstype = -1;
bool glocal_logon = false;

void StartupFailure(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (gcheck) {
        TDCheckProblem("%s", text);
        return;
    }
    dos::printf("%s", text);
    // The log's line without the square, the "ERROR: " and the beeps.
    const char* event = text;
    if (uint8_t(*event) == 0xFE) ++event;
    while (*event == ' ') ++event;
    if (std::strncmp(event, "ERROR: ", 7) == 0) event += 7;
    bool logged = TDLog("start-up failure: %s", event);
    dos::report_to_sysop(text, logged);
    std::exit(1);
}

namespace {

bool gheader_read = false; // the five header lines were read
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

// The separator in the style the sysop wrote a path in: a backslash for a DOS
// path (an empty one, or one with a backslash or a drive letter), a slash for
// a host path. Paths keep the sysop's letter case: the DOS file layer finds a
// file in any case, and messages then name it as the sysop wrote it.
char SeparatorFor(const char* path) {
    size_t len = std::strlen(path);
    bool drive = len >= 2 && path[1] == ':' && (path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z';
    return len == 0 || drive || std::strchr(path, '\\') ? '\\' : '/';
}

// Ends a directory with a separator in its own style. An empty path becomes
// a lone backslash, the root of the current drive.
void EndWithSeparator(char* dir) {
    size_t len = std::strlen(dir);
    if (len > 0 && (dir[len - 1] == '\\' || dir[len - 1] == '/')) return;
    char sep[2] = {SeparatorFor(dir), 0};
    std::strcat(dir, sep);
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

} // namespace

const char* BbsTypeFile(long type) {
    return type >= 0 && type < long(sizeof kBbsTypes / sizeof kBbsTypes[0]) ? kBbsTypes[type].file
                                                                            : "";
}

namespace {

// --drop=PATH in place of header line 2. A directory: the reader looks its
// own file up in it (in any case, as every name is looked up). Otherwise PATH
// is the drop file itself, whatever its name, and a reader's other file
// (PCBOARD.SYS's USERS) is looked up beside it. The path is used as given.
void UseDropPath(const char* primary) {
    const char* path = TDDropPath;
    size_t len = std::strlen(path);
    char sep = SeparatorFor(path);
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

// A local run needs someone at the console: without one the door would wait
// for keys that never come until the idle limit ends it.
bool ConsoleForLocalRun(const char* why) {
    if (dos::console_present()) return true;
    StartupFailure("\xFE ERROR: %s: a local run needs the sysop's console, and this door has "
                   "none!\x07\x07\n",
                   why);
    return false;
}

void PortFailure(const char* problem) {
    StartupFailure("\xFE ERROR: COM%d cannot be opened: %s!\x07\x07\n", TDSerialPort, problem);
}

void LocalLogon() {
    if (!ConsoleForLocalRun("LOCAL")) return;
    if (gcheck) return; // the name is typed when the visit runs
    // The console's line input keeps at most size - 1 characters; the name
    // is cut to the field afterwards.
    char name[256];
    dos::printf("\xFE Local Logon\n");
    do {
        dos::printf("\xFE Please enter your name: ");
        dos::gets(name, int(sizeof name));
        if (dos::end_signal()) HangUp("");
    } while (name[0] == 0);
    CopyField(TDUserName, name, kFieldSize);
    CopyField(TDAlias, TDUserName, kFieldSize);
    TDLogProfileKnown(true);
}

} // namespace

void ReadConfigHeader() {
    if (sargc < 2) {
        StartupFailure("\xFE ERROR: Config file name not specified on command line!\x07\x07\n");
        return;
    }
    gheader_read = false;
    CopyField(gfilename, sargv[1], sizeof gfilename);
    glineno = 0;
    gread_failed = false;
    // The copy contest start-up read for the log setting, when there is one;
    // else the file is read here, and let go once the header is read.
    bool own_copy = !TDConfigTextHeld(sargv[1]);
    if (own_copy && !TDConfigTextRead(sargv[1], dos::fopen(sargv[1], "rt"))) {
        StartupFailure("\xFE ERROR: Unable to open file: %s!\x07\x07\n", sargv[1]);
        return;
    }
    gheader_bom = TDConfigTextByteOrderMark();
    gheader_lines = true;
    char type[256];
    CopyField(type, NextLine(), sizeof type);
    CopyField(gheader[0], type, sizeof gheader[0]);
    // Room is kept for the backslash that may be appended below.
    CopyField(gheader[1], NextLine(), sizeof gheader[1]);
    CopyField(doorfilepath, gheader[1], sizeof doorfilepath - 1);
    CopyField(gheader[2], NextLine(), sizeof gheader[2]);
    CopyField(TDBBSName, gheader[2], kFieldSize);
    CopyField(gheader[3], NextLine(), sizeof gheader[3]);
    CopyField(TDSysopName, gheader[3], kFieldSize);
    const char* locked = NextLine();
    CopyField(gheader[4], locked, sizeof gheader[4]);
    TDLockedBaudRate = int32_t(std::atol(locked));
    gheader_lines = false;
    if (own_copy) TDConfigTextRelease();
    if (gread_failed) return;
    gheader_read = true;
    // Empty reads as 0, not locked; otherwise the line must begin with a
    // rate, which is taken as atol takes it ("38400 bps" is 38400).
    const char* p = locked;
    while (*p == ' ' || *p == '\t') ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    const char* rest = p;
    while (*p == ' ' || *p == '\t') ++p;
    if (*digits != 0 && (rest == digits || rest - digits > 9))
        StartupFailure("\xFE ERROR: %s line 5: \"%.40s\" is not a locked port rate!\x07\x07\n",
                       gfilename, locked);
    else if (*p != 0 && gcheck)
        TDCheckNote("%s line 5: \"%.40s\" is read as the locked rate %ld", gfilename, locked,
                    long(TDLockedBaudRate));

    UpperCase(type);
    for (const BbsType& t : kBbsTypes)
        if (std::strcmp(type, t.word) == 0) gbbstype = &t - kBbsTypes;
    if (sargc > 2 && std::strcmp(UpperCase(sargv[2]), "LOCAL") == 0) {
        glocal_logon = true;
        LocalLogon();
        return;
    }

    EndWithSeparator(doorfilepath);
    UpperCase(type);
    for (const BbsType& t : kBbsTypes) {
        if (std::strcmp(type, t.word) == 0) {
            if (TDDropPath[0]) UseDropPath(t.file);
            int16_t before = TDCheckProblemCount();
            t.reader();
            // A port or rate that did not parse leaves no local run to judge.
            if (!gread_failed && TDBaudRate == 0 && TDCheckProblemCount() == before)
                ConsoleForLocalRun(gfilename);
            return;
        }
    }
    StartupFailure("\xFE Invalid BBS type %s!\x07\x07\n", type);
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
        if (TDNonStandardIRQ < 0 || TDNonStandardIRQ > 15)
            StartupFailure("\xFE ERROR: Invalid Nonstandard IRQ!\x07\x07\n");
    }

    TDCommHoldWatch = HeldLineWatch;
    TDCommOpen(TDSerialPort);
    TDCommSetPort(TDLockedBaudRate != 0 ? TDLockedBaudRate : TDBaudRate, 8, 0, 1);
    // Opening the port opens the device behind it: one that cannot be opened
    // is no caller's line (a line without carrier is, and ends as a hang-up).
    char problem[256];
    if (TDBaudRate != 0 && dos::port_problem(TDSerialPort, problem, int(sizeof problem))) {
        TDCommClose();
        PortFailure(problem);
    }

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

    UIFill(1, 1, 25, 80, ' ', UIPlainAttribute);
    UICursorMove(1, 1);
    PaintStatusLine();

    TDLogProfileKnown(true);
    const char* from = glocal_logon ? "a local logon" : gfilename;
    if (TDBaudRate == 0)
        TDLog("start: %s, a local run, %d minutes", from, TDMinutesLeft);
    else {
        char terminal[128];
        TDCommTerminal(TDSerialPort, terminal, sizeof terminal);
        TDLog("start: %s, COM%d at %ld bps%s, %d minutes%s%s", from, TDSerialPort, long(TDBaudRate),
              TDFOSSIL ? " (FOSSIL)" : "", TDMinutesLeft, terminal[0] ? "; " : "", terminal);
    }
}

bool TDCheckSetup(int16_t argc, char* argv[]) {
    sargc = argc;
    sargv = argv;
    gcheck = true;
    glocal_logon = false;
    gcommhandle = -1;
    gbbstype = -1;
    ReadConfigHeader();
    bool header = gheader_read;
    // A header that did not open or ended early was said already.
    if (gfile) {
        dos::fclose(gfile);
        gfile = nullptr;
    }
    CopyField(TDUserFirstName, TDUserName, kFieldSize);
    if (char* space = std::strchr(TDUserFirstName, ' ')) *space = 0;
    if (argc > 2 && !glocal_logon) {
        int32_t irq = std::atol(argv[2]);
        if (irq < 0 || irq > 15) StartupFailure("\xFE ERROR: Invalid Nonstandard IRQ!\x07\x07\n");
    }
    char problem[256];
    if (header && !glocal_logon && !gread_failed && TDBaudRate != 0 && gcommhandle < 0 &&
        dos::port_problem(TDSerialPort, problem, int(sizeof problem)))
        PortFailure(problem);
    PrintCheckedSetup(header);
    return header;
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
    TDProblemReported = 0;
    std::memset(TDDropPath, 0, sizeof TDDropPath);
    std::memset(gdropdir, 0, sizeof gdropdir);
    std::memset(gdropfile, 0, sizeof gdropfile);
    gdropprimary = nullptr;
    std::memset(doorfilepath, 0, sizeof doorfilepath);
    gcheck = false;
    gbbstype = -1;
    glocal_logon = false;
    std::memset(gheader, 0, sizeof gheader);
    TDLogOpen("");
    TDLogProfileKnown(false);
    glineno = 0;
    gread_failed = false;
    std::memset(gfilename, 0, sizeof gfilename);
    std::memset(gline, 0, sizeof gline);
    gfile = nullptr;
    gheader_lines = false;
    TDConfigTextRelease();
    timeonh = timeonm = timeons = 0;
    statusline = 1;
    help = 0;
    chat = 0;
    ResetAnsiEmulator();
}
