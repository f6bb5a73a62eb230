// The drop-file readers. Before the BBS starts the door it writes a drop file
// that describes the caller; each reader here takes one BBS package's format
// and fills the caller profile from it. The text formats are read line by
// line in DOS text mode (CR LF reads as LF, Ctrl-Z ends the file); PCBOARD.SYS
// and the first record of USERS are binary records decoded byte by byte.
//
// Every failure prints one line on the local console and ends the program
// with exit code 1, before the exit routine is registered: nothing is written
// anywhere and the serial port is not open yet. A reader reads the whole file
// before it judges a field, so a file that is too short is said as such; then
// a port or rate that does not parse, and a caller's name that is empty or
// holds control characters, are failures too, and port 0 is a local run
// whatever the rate. What BBS packages write in place of a number that still
// reads into a sound value is taken (a port or rate of LOCAL is a local run);
// a check run notes such spellings.
#include "comm/tdcomm.h"
#include "door/internal.h"
#include "door/td.h"

#include "pc/crt.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char doorfilepath[81];
char gfilename[256];
char gline[256];
FILE* gfile;
bool gheader_lines = false;
int16_t glineno = 0;
bool gread_failed = false;
char gdropdir[256];
char gdropfile[256];
const char* gdropprimary = nullptr;

namespace {

// The profile's text fields hold 80 characters and the terminating NUL.
constexpr size_t kFieldSize = 81;

// A file that ends before a needed line. In a check run the reader goes on
// with empty lines, and the file's fields are not judged.
void ReadError() {
    if (!gread_failed) {
        gread_failed = true;
        if (gcheck)
            StartupFailure("\xFE Error reading file: %s! It ends before line %d.\n", gfilename,
                           glineno + 1);
        else
            StartupFailure("\xFE Error reading file: %s!\n\x07\x07", gfilename);
    }
}

} // namespace

// atol as the DOS runtime has it: white space, a sign, then digits up to the
// first other character, in a 32-bit long that wraps rather than saturates.
int32_t Atol(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10u + uint32_t(*s++ - '0');
    return int32_t(negative ? 0u - v : v);
}

// The low 16 bits, taken as signed: what a 16-bit profile number holds.
int16_t Low16(int32_t v) {
    return int16_t(uint16_t(uint32_t(v)));
}

// Minutes left are 16 bits: a BBS that grants more than 32767 minutes would
// otherwise give a negative time and end the call at its first wait.
int16_t MinutesLeft(int32_t minutes) {
    return minutes > 32767 ? 32767 : Low16(minutes);
}

namespace {

// A line kept for judging once the file is read (256 bytes, as gline).
void Keep(char* kept, const char* line) {
    std::snprintf(kept, 256, "%s", line);
}

// Text for a message: the line as read, cut to 40 characters.
const char* Quoted(const char* s) {
    static char shown[41];
    size_t n = strnlen(s, sizeof shown - 1);
    std::memcpy(shown, s, n);
    shown[n] = 0;
    return shown;
}

const char* SkipBlanks(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    return s;
}

// Digits at s, at most nine of them (so the value fits any field); the
// position after them, or null when there is none or too many.
const char* Digits(const char* s, int32_t* value) {
    int32_t v = 0;
    int n = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++n) {
        if (n == 9) return nullptr;
        v = v * 10 + (*s - '0');
    }
    if (n == 0) return nullptr;
    *value = v;
    return s;
}

// The word LOCAL in any case, blanks after it allowed: what some packages
// write for the port or rate of a caller at the sysop's keyboard. The DOS
// runtime's atol reads it as 0, a local run, and so does the door.
bool IsLocalWord(const char* s) {
    static const char kWord[] = "local";
    for (const char* w = kWord; *w; ++w, ++s)
        if ((*s | 0x20) != *w) return false;
    return *SkipBlanks(s) == 0;
}

// A note of a check run on how the drop file was read; nothing in a visit.
void DropNote(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void DropNote(const char* fmt, ...) {
    if (!gcheck) return;
    char text[320];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    TDCheckNote("%s", text);
}

int16_t IsExactly(const char* line, const char* word) {
    return std::strcmp(line, word) == 0 ? 1 : 0;
}

// Appends to a profile text field, keeping at most 80 characters.
void AppendField(char* field, const char* s) {
    size_t n = std::strlen(field);
    while (*s && n < kFieldSize - 1) field[n++] = *s++;
    field[n] = 0;
}

} // namespace

int16_t PortValue(const char* line, int16_t lineno, bool number) {
    if (gread_failed) return 0;
    const char* p = SkipBlanks(line);
    if (IsLocalWord(p)) {
        DropNote("%s line %d: \"%s\" is read as port 0, a local run", gfilename, lineno,
                 Quoted(line));
        return 0;
    }
    if (!number) {
        if ((p[0] | 0x20) != 'c' || (p[1] | 0x20) != 'o' || (p[2] | 0x20) != 'm')
            p = "";
        else
            p += 3;
    }
    int32_t port = 0;
    p = Digits(p, &port);
    if (p && !number && *p == ':') ++p;
    if (!p || *SkipBlanks(p) != 0) {
        StartupFailure("\xFE ERROR: %s line %d: \"%s\" is not a COM port!\x07\x07\n", gfilename,
                       lineno, Quoted(line));
        return 0;
    }
    if (port > 4) {
        StartupFailure("\xFE ERROR: %s line %d: COM%ld: the door has COM1 to COM4 only!\x07\x07\n",
                       gfilename, lineno, long(port));
        return 0;
    }
    return int16_t(port);
}

int32_t RateValue(const char* line, int16_t lineno) {
    if (gread_failed) return 0;
    int32_t rate = 0;
    if (IsLocalWord(SkipBlanks(line))) {
        DropNote("%s line %d: \"%s\" is read as rate 0, a local run", gfilename, lineno,
                 Quoted(line));
        return 0;
    }
    if (!Digits(SkipBlanks(line), &rate)) {
        StartupFailure("\xFE ERROR: %s line %d: \"%s\" is not a connection rate!\x07\x07\n",
                       gfilename, lineno, Quoted(line));
        return 0;
    }
    return rate;
}

namespace {

bool HasControl(const char* s) {
    for (; *s; ++s)
        if (uint8_t(*s) < 32 || uint8_t(*s) == 127) return true;
    return false;
}

} // namespace

void CheckCallerName(int16_t name_line, int16_t alias_line) {
    if (gread_failed) return;
    if (*SkipBlanks(TDUserName) == 0) {
        StartupFailure("\xFE ERROR: %s line %d: the caller's name is empty!\x07\x07\n", gfilename,
                       name_line);
    } else if (HasControl(TDUserName)) {
        StartupFailure(
            "\xFE ERROR: %s line %d: the caller's name holds control characters!\x07\x07\n",
            gfilename, name_line);
    } else if (alias_line && HasControl(TDAlias)) {
        StartupFailure(
            "\xFE ERROR: %s line %d: the caller's alias holds control characters!\x07\x07\n",
            gfilename, alias_line);
    }
    if (*SkipBlanks(TDAlias) == 0) CopyField(TDAlias, TDUserName);
}

void LocalWhenNoPort() {
    if (TDSerialPort == 0) TDBaudRate = 0;
}

void CopyField(char* field, const char* s) {
    std::memset(field, 0, kFieldSize);
    AppendField(field, s);
}

// Steps shared by every reader: the full name into gfilename, the missing-file
// and open failures, the open stream in gfile.
bool OpenDropFile(const char* name, const char* mode) {
    glineno = 0;
    gread_failed = false;
    if (gdropprimary && std::strcmp(name, gdropprimary) == 0) {
        std::snprintf(gfilename, sizeof gfilename, "%s", gdropfile);
    } else {
        const char* path = gdropdir[0] ? gdropdir : doorfilepath;
        size_t dir = std::strlen(path);
        size_t len = std::strlen(name);
        if (dir + len >= sizeof gfilename) dir = sizeof gfilename - 1 - len;
        std::memcpy(gfilename, path, dir);
        std::memcpy(gfilename + dir, name, len + 1);
    }
    if (!FileExists(gfilename)) {
        StartupFailure("\xFE ERROR: %s not found!\x07\x07\n", gfilename);
        gread_failed = true;
        return false;
    }
    gfile = dos::fopen(gfilename, mode);
    if (!gfile) {
        StartupFailure("\xFE ERROR opening file: %s!\x07\x07\n", gfilename);
        gread_failed = true;
        return false;
    }
    // A drop file is read from start to end and closed, never seeked: a text
    // stream may then take a buffer over its byte-at-a-time reads (one of its
    // own: an unbuffered stream keeps its one-byte buffer otherwise). One
    // drop file is open at a time.
    static char buffer[4096];
    std::setvbuf(gfile, buffer, _IOFBF, sizeof buffer);
    return true;
}

void CloseDropFile() {
    if (gfile) dos::fclose(gfile);
    gfile = nullptr;
    // Node and caller are read: the log names them from here on.
    if (!gread_failed) TDLogProfileKnown(true);
}

namespace {

// Reads the first record of a binary file in one piece.
bool ReadRecord(const char* name, uint8_t* record, size_t size) {
    if (!OpenDropFile(name, "rb")) return false;
    bool whole = std::fread(record, size, 1, gfile) == 1;
    CloseDropFile();
    if (!whole) ReadError();
    return whole;
}

// A text field of a binary record: its bytes without the NULs, then trimmed.
void FieldText(char* field, const uint8_t* record, size_t offset, size_t length) {
    char text[kFieldSize] = {};
    size_t n = 0;
    for (size_t i = 0; i < length && n < kFieldSize - 1; ++i)
        if (record[offset + i]) text[n++] = char(record[offset + i]);
    CopyField(field, TrimSpaces(text));
}

} // namespace

char* ReadLine(FILE* file, char* s, int size) {
    if (std::feof(file) || !std::fgets(s, size, file)) return nullptr;
    size_t n = std::strlen(s);
    if (n && s[n - 1] == '\n') s[n - 1] = 0;
    return s;
}

char* NextLine() {
    char* got = nullptr;
    if (!gread_failed && gheader_lines) {
        if ((got = TDConfigTextLine(gline, sizeof gline))) {
            size_t n = std::strlen(gline);
            if (n && gline[n - 1] == '\n') gline[n - 1] = 0;
        }
    } else if (!gread_failed && gfile) {
        got = ReadLine(gfile, gline, sizeof gline);
    }
    if (!got) {
        ReadError();
        gline[0] = 0;
        return gline;
    }
    ++glineno;
    return gline;
}

int16_t FileExists(const char* name) {
    return dos::access(name, 0) == 0 ? 1 : 0;
}

char* TrimSpaces(char* s) {
    size_t lead = 0;
    while (s[lead] == ' ') ++lead;
    size_t n = std::strlen(s + lead);
    std::memmove(s, s + lead, n + 1);
    while (n > 1 && s[n - 1] == ' ') s[--n] = 0;
    return s;
}

// DOOR.SYS, 36 lines or more.
void ReadDoorSys() {
    if (!OpenDropFile("DOOR.SYS", "rt")) return;
    char port[256] = "", rate[256] = "";
    for (int n = 1; n <= 36; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 1: Keep(port, s); break;
        case 2: Keep(rate, s); break;
        case 4: TDNode = Low16(Atol(s)); break;
        case 10: CopyField(TDUserName, s); break;
        case 11: CopyField(TDCityState, s); break;
        case 12: CopyField(TDPhoneNumber, s); break;
        case 15: TDSecurityLevel = Low16(Atol(s)); break;
        case 19: TDMinutesLeft = MinutesLeft(Atol(s)); break;
        case 20: TDAnsiColor = IsExactly(s, "GR"); break;
        case 36: CopyField(TDAlias, s); break;
        }
    }
    CloseDropFile();
    TDSerialPort = PortValue(port, 1, false);
    // COM0: is a local run: no rate, whatever the line says.
    TDBaudRate = TDSerialPort == 0 ? 0 : RateValue(rate, 2);
    CheckCallerName(10, 36);
}

// DORINFO1.DEF, 12 lines or more; the same name on every node.
void ReadDorinfo1Def() {
    if (!OpenDropFile("DORINFO1.DEF", "rt")) return;
    char port[256] = "", rate[256] = "";
    for (int n = 1; n <= 12; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 4: Keep(port, s); break;
        case 5: Keep(rate, s); break; // "2400 BAUD,N,8,1"
        case 7: CopyField(TDUserName, s); break;
        case 8:
            AppendField(TDUserName, " ");
            AppendField(TDUserName, s);
            break;
        case 9: CopyField(TDCityState, s); break;
        case 10: TDAnsiColor = IsExactly(s, "1"); break;
        case 11: TDSecurityLevel = Low16(Atol(s)); break;
        case 12: TDMinutesLeft = MinutesLeft(Atol(s)); break;
        }
    }
    CloseDropFile();
    TDSerialPort = PortValue(port, 4, false);
    TDBaudRate = RateValue(rate, 5);
    // "COM0" with "115200 BAUD" is how some BBSes write a local logon.
    LocalWhenNoPort();
    CopyField(TDAlias, TDUserName);
    CheckCallerName(7, 0);
}

// CALLINFO.BBS, 35 lines or more.
void ReadCallinfoBbs() {
    if (!OpenDropFile("CALLINFO.BBS", "rt")) return;
    char port[256] = "", rate[256] = "", line31[256] = "";
    for (int n = 1; n <= 35; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 1: CopyField(TDUserName, s); break;
        case 2: Keep(rate, s); break;
        case 3: CopyField(TDCityState, s); break;
        case 4: TDSecurityLevel = Low16(Atol(s)); break;
        case 5: TDMinutesLeft = MinutesLeft(Atol(s)); break;
        case 6: TDAnsiColor = IsExactly(s, "COLOR"); break;
        case 17: CopyField(TDPhoneNumber, s); break;
        case 29: Keep(port, s); break;
        case 31: Keep(line31, s); break;
        case 33:
            if (IsExactly(s, "MNP/ARQ Connection")) TDErrorCorrecting = 1;
            break;
        case 35: TDNode = Low16(Atol(s)); break;
        }
    }
    CloseDropFile();
    // A rate code, 0 to 5. Packages that connect faster than the table goes
    // write a code past it (7 for any rate above 38400) and the rate itself
    // on line 31: that rate is taken then, and only a file with neither is a
    // failure.
    static const int32_t kRates[] = {2400, 300, 1200, 9600, 19200, 0}; // 5: local
    int32_t code = -1;
    const char* end = Digits(SkipBlanks(rate), &code);
    if (!gread_failed) {
        int32_t actual = 0;
        if (end && *SkipBlanks(end) == 0 && code <= 5) {
            TDBaudRate = kRates[code];
        } else if (Digits(SkipBlanks(line31), &actual) && actual > 0) {
            TDBaudRate = actual;
            DropNote("%s line 2: \"%s\" is not a rate code (0 to 5): the rate is line 31's, %ld",
                     gfilename, Quoted(rate), long(actual));
        } else {
            StartupFailure("\xFE ERROR: %s line 2: \"%s\" is not a rate code (0 to 5), and line "
                           "31 gives no rate!\x07\x07\n",
                           gfilename, Quoted(rate));
        }
    }
    TDSerialPort = PortValue(port, 29, false);
    LocalWhenNoPort();
    CopyField(TDAlias, TDUserName);
    CheckCallerName(1, 0);
}

// SFDOORS.DAT, 24 lines or more.
void ReadSfdoorsDat() {
    if (!OpenDropFile("SFDOORS.DAT", "rt")) return;
    char port[256] = "", rate[256] = "";
    for (int n = 1; n <= 24; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 2: CopyField(TDUserName, s); break;
        case 5: Keep(rate, s); break;
        case 6: Keep(port, s); break;
        case 7: TDMinutesLeft = MinutesLeft(Atol(s)); break;
        case 10: TDAnsiColor = IsExactly(s, "TRUE"); break;
        case 11: TDSecurityLevel = Low16(Atol(s)); break;
        case 21:
            if (IsExactly(s, "TRUE")) TDErrorCorrecting = 1;
            break;
        case 24: TDNode = Low16(Atol(s)); break;
        }
    }
    CloseDropFile();
    TDBaudRate = RateValue(rate, 5);
    TDSerialPort = PortValue(port, 6, true);
    LocalWhenNoPort();
    CopyField(TDAlias, TDUserName);
    CheckCallerName(2, 0);
}

// PCBOARD.SYS (128 bytes) and the first record of USERS (400 bytes), both in
// the drop-file directory.
void ReadPcboardSys() {
    uint8_t sys[128];
    uint8_t user[400];
    if (!ReadRecord("PCBOARD.SYS", sys, sizeof sys)) return;
    char sysname[sizeof gfilename];
    std::snprintf(sysname, sizeof sysname, "%s", gfilename);
    if (!ReadRecord("USERS", user, sizeof user)) return;
    // The failures below name PCBOARD.SYS, and the byte rather than a line.
    std::snprintf(gfilename, sizeof gfilename, "%s", sysname);

    char rate[kFieldSize];
    TDAnsiColor = sys[11] == 'Y' ? 1 : 0;
    FieldText(rate, sys, 18, 5);
    int32_t value = 0;
    if (IsLocalWord(rate)) {
        TDBaudRate = 0;
        DropNote("%s bytes 18-22: \"%s\" is read as rate 0, a local run", gfilename, Quoted(rate));
    } else if (Digits(rate, &value)) {
        TDBaudRate = value;
    } else {
        StartupFailure("\xFE ERROR: %s bytes 18-22: \"%s\" is not a connection rate!\x07\x07\n",
                       gfilename, Quoted(rate));
    }
    FieldText(TDUserName, sys, 84, 25);
    TDMinutesLeft = int16_t(uint16_t(sys[109] | sys[110] << 8));
    TDNode = int8_t(sys[111]);
    if (sys[125] >= '0' && sys[125] <= '4')
        TDSerialPort = int16_t(sys[125] - '0');
    else
        StartupFailure("\xFE ERROR: %s byte 125: the COM port is not 0 to 4!\x07\x07\n", gfilename);
    LocalWhenNoPort();

    FieldText(TDCityState, user, 25, 24);
    FieldText(TDPhoneNumber, user, 61, 13);
    TDSecurityLevel = user[107];
    CopyField(TDAlias, TDUserName);
    if (*SkipBlanks(TDUserName) == 0)
        StartupFailure("\xFE ERROR: %s bytes 84-108: the caller's name is empty!\x07\x07\n",
                       gfilename);
    else if (HasControl(TDUserName))
        StartupFailure(
            "\xFE ERROR: %s bytes 84-108: the caller's name holds control characters!\x07\x07\n",
            gfilename);
}

// CHAIN.TXT, 21 lines or more.
void ReadChainTxt() {
    if (!OpenDropFile("CHAIN.TXT", "rt")) return;
    char port[256] = "", rate[256] = "";
    for (int n = 1; n <= 21; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 2: CopyField(TDAlias, s); break;
        case 3: CopyField(TDUserName, s); break;
        case 11: TDSecurityLevel = Low16(Atol(s)); break;
        case 14: TDAnsiColor = IsExactly(s, "1"); break;
        // Seconds left ("3600.000"): the whole number, so that more than
        // 32767 seconds still gives the right minutes.
        case 16: TDMinutesLeft = MinutesLeft(Atol(s) / 60); break;
        case 20: Keep(rate, s); break;
        case 21: Keep(port, s); break;
        }
    }
    CloseDropFile();
    TDBaudRate = RateValue(rate, 20);
    TDSerialPort = PortValue(port, 21, true);
    LocalWhenNoPort();
    CheckCallerName(3, 2);
}

// TRIBBS.SYS, 19 lines or more.
void ReadTribbsSys() {
    if (!OpenDropFile("TRIBBS.SYS", "rt")) return;
    char port[256] = "", rate[256] = "";
    for (int n = 1; n <= 19; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 2: CopyField(TDUserName, s); break;
        case 4: TDSecurityLevel = Low16(Atol(s)); break;
        case 6: TDAnsiColor = IsExactly(s, "Y"); break;
        case 7: TDMinutesLeft = MinutesLeft(Atol(s)); break;
        case 8: CopyField(TDPhoneNumber, s); break;
        case 11: TDNode = Low16(Atol(s)); break;
        case 12: Keep(port, s); break;
        case 13: Keep(rate, s); break;
        case 16:
            if (IsExactly(s, "Y")) TDErrorCorrecting = 1;
            break;
        case 19: CopyField(TDAlias, s); break;
        }
    }
    CloseDropFile();
    TDSerialPort = PortValue(port, 12, true);
    TDBaudRate = RateValue(rate, 13);
    LocalWhenNoPort();
    CheckCallerName(2, 19);
}
