// The drop-file readers. Before the BBS starts the door it writes a drop file
// that describes the caller; each reader here takes one BBS package's format
// and fills the caller profile from it. The text formats are read line by
// line in DOS text mode (CR LF reads as LF, Ctrl-Z ends the file); PCBOARD.SYS
// and the first record of USERS are binary records decoded byte by byte.
//
// Every failure prints one line on the local console and ends the program
// with exit code 1, before the exit routine is registered: nothing is written
// anywhere and the serial port is not open yet.
#include "comm/tdcomm.h"
#include "door/internal.h"
#include "door/td.h"

#include "pc/crt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

char doorfilepath[81];
char gfilename[256];
char gline[256];
FILE* gfile;
char gdropdir[256];
char gdropfile[256];
const char* gdropprimary = nullptr;

namespace {

// The profile's text fields hold 80 characters and the terminating NUL.
constexpr size_t kFieldSize = 81;

[[noreturn]] void ReadError() {
    dos::printf("\xFE Error reading file: %s!\n\x07\x07", gfilename);
    std::exit(1);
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

// A port line: "COM1", "COM2:"; the number starts at the fourth character.
int16_t PortLine(const char* s) {
    return std::strlen(s) > 3 ? Low16(Atol(s + 3)) : 0;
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

void CopyField(char* field, const char* s) {
    std::memset(field, 0, kFieldSize);
    AppendField(field, s);
}

// Steps shared by every reader: the full name into gfilename, the missing-file
// and open failures, the open stream in gfile.
void OpenDropFile(const char* name, const char* mode) {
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
        dos::printf("\xFE ERROR: %s not found!\x07\x07\n", gfilename);
        std::exit(1);
    }
    gfile = dos::fopen(gfilename, mode);
    if (!gfile) {
        dos::printf("\xFE ERROR opening file: %s!\x07\x07\n", gfilename);
        std::exit(1);
    }
}

void CloseDropFile() {
    dos::fclose(gfile);
    gfile = nullptr;
}

namespace {

// Reads the first record of a binary file in one piece.
void ReadRecord(const char* name, uint8_t* record, size_t size) {
    OpenDropFile(name, "rb");
    bool whole = std::fread(record, size, 1, gfile) == 1;
    CloseDropFile();
    if (!whole) ReadError();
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
    if (!ReadLine(gfile, gline, sizeof gline)) ReadError();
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
    OpenDropFile("DOOR.SYS", "rt");
    for (int n = 1; n <= 36; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 1: TDSerialPort = PortLine(s); break;
        // COM0: is a local run: no rate, whatever the line says.
        case 2: TDBaudRate = TDSerialPort == 0 ? 0 : Atol(s); break;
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
}

// DORINFO1.DEF, 12 lines or more; the same name on every node.
void ReadDorinfo1Def() {
    OpenDropFile("DORINFO1.DEF", "rt");
    for (int n = 1; n <= 12; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 4: TDSerialPort = PortLine(s); break;
        case 5: TDBaudRate = Atol(s); break; // "2400 BAUD,N,8,1"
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
    CopyField(TDAlias, TDUserName);
}

// CALLINFO.BBS, 35 lines or more.
void ReadCallinfoBbs() {
    OpenDropFile("CALLINFO.BBS", "rt");
    for (int n = 1; n <= 35; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 1: CopyField(TDUserName, s); break;
        case 2:
            // A rate code; an unknown code leaves the rate as it was.
            switch (Atol(s)) {
            case 0: TDBaudRate = 2400; break;
            case 1: TDBaudRate = 300; break;
            case 2: TDBaudRate = 1200; break;
            case 3: TDBaudRate = 9600; break;
            case 4: TDBaudRate = 19200; break;
            case 5: TDBaudRate = 0; break; // local
            }
            break;
        case 3: CopyField(TDCityState, s); break;
        case 4: TDSecurityLevel = Low16(Atol(s)); break;
        case 5: TDMinutesLeft = MinutesLeft(Atol(s)); break;
        case 6: TDAnsiColor = IsExactly(s, "COLOR"); break;
        case 17: CopyField(TDPhoneNumber, s); break;
        case 29: TDSerialPort = PortLine(s); break;
        case 33:
            if (IsExactly(s, "MNP/ARQ Connection")) TDErrorCorrecting = 1;
            break;
        case 35: TDNode = Low16(Atol(s)); break;
        }
    }
    CloseDropFile();
    CopyField(TDAlias, TDUserName);
}

// SFDOORS.DAT, 24 lines or more.
void ReadSfdoorsDat() {
    OpenDropFile("SFDOORS.DAT", "rt");
    for (int n = 1; n <= 24; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 2: CopyField(TDUserName, s); break;
        case 5: TDBaudRate = Atol(s); break;
        case 6: TDSerialPort = Low16(Atol(s)); break;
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
    CopyField(TDAlias, TDUserName);
}

// PCBOARD.SYS (128 bytes) and the first record of USERS (400 bytes), both in
// the drop-file directory.
void ReadPcboardSys() {
    uint8_t sys[128];
    uint8_t user[400];
    ReadRecord("PCBOARD.SYS", sys, sizeof sys);
    ReadRecord("USERS", user, sizeof user);

    char rate[kFieldSize];
    TDAnsiColor = sys[11] == 'Y' ? 1 : 0;
    FieldText(rate, sys, 18, 5);
    TDBaudRate = Atol(rate);
    FieldText(TDUserName, sys, 84, 25);
    TDMinutesLeft = int16_t(uint16_t(sys[109] | sys[110] << 8));
    TDNode = int8_t(sys[111]);
    TDSerialPort = int16_t(sys[125] - '0');

    FieldText(TDCityState, user, 25, 24);
    FieldText(TDPhoneNumber, user, 61, 13);
    TDSecurityLevel = user[107];
    CopyField(TDAlias, TDUserName);
}

// CHAIN.TXT, 21 lines or more.
void ReadChainTxt() {
    OpenDropFile("CHAIN.TXT", "rt");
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
        case 20: TDBaudRate = Atol(s); break;
        case 21: TDSerialPort = Low16(Atol(s)); break;
        }
    }
    CloseDropFile();
}

// TRIBBS.SYS, 19 lines or more.
void ReadTribbsSys() {
    OpenDropFile("TRIBBS.SYS", "rt");
    for (int n = 1; n <= 19; ++n) {
        const char* s = NextLine();
        switch (n) {
        case 2: CopyField(TDUserName, s); break;
        case 4: TDSecurityLevel = Low16(Atol(s)); break;
        case 6: TDAnsiColor = IsExactly(s, "Y"); break;
        case 7: TDMinutesLeft = MinutesLeft(Atol(s)); break;
        case 8: CopyField(TDPhoneNumber, s); break;
        case 11: TDNode = Low16(Atol(s)); break;
        case 12: TDSerialPort = Low16(Atol(s)); break;
        case 13: TDBaudRate = Atol(s); break;
        case 16:
            if (IsExactly(s, "Y")) TDErrorCorrecting = 1;
            break;
        case 19: CopyField(TDAlias, s); break;
        }
    }
    CloseDropFile();
}
