// The door I/O layer: the caller profile, output to both screens, input with
// the carrier, idle and time limits, paged file display.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- the caller profile (filled by TDInitialize) ----
extern char TDUserName[81];
extern char TDUserFirstName[81];
extern char TDAlias[81];
extern char TDCityState[81];
extern char TDPhoneNumber[81];
extern char TDBBSName[81];
extern char TDSysopName[81];
extern char TDDoorName[81];
extern int16_t TDAnsiColor;
extern int16_t TDSecurityLevel;
extern int16_t TDMinutesLeft;
extern int16_t TDNode;
extern int16_t TDErrorCorrecting;
extern int32_t TDBaudRate;
extern int32_t TDLockedBaudRate;
extern int16_t TDSerialPort;
extern int16_t TDNonStandardIRQ;
extern int16_t TDFOSSIL;
extern void (*TDDropToDOS)();
// The drop file for this visit, or the directory that holds it, in place of
// line 2 of the configuration header (the --drop=PATH option); empty: line 2.
// Set before TDInitialize; kept as given (not upper-cased).
extern char TDDropPath[256];

void TDInitialize(int16_t argc, char* argv[]);

// Set by the door once it has reported a problem to the sysop: from then on
// every end of the call (carrier loss, a hang-up signal, the idle and time
// limits, F9) exits with 1, as the door's own end does.
extern int16_t TDProblemReported;

// ---- the log (LOG=FILE) ----
// From TDLogOpen on, each TDLog is one line appended to the log: date, time,
// node, caller and the event (as printf formats it); and the program's exit
// code is logged at its end. An empty path logs nothing. A log that cannot be
// written is said once on the local console and stops nothing. The door I/O
// layer logs its own events: start, start-up failures, carrier loss, the
// idle and time limits, the sysop's F9.
void TDLogOpen(const char* path);
// True when the line went into the log.
bool TDLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Until start-up has read the caller, lines show node and caller as "?".
void TDLogProfileKnown(bool known);

// ---- the check run (raffleton --check) ----
// Reads the configuration header and the drop file (or takes the local
// logon) exactly as TDInitialize does and judges them as a visit would, but
// writes nothing, opens no line, asks no name and never ends the program:
// each start-up failure becomes a problem. Prints the header lines and the
// profile as read on the local console. True when the header was read (the
// configuration file opened and held its five lines).
bool TDCheckSetup(int16_t argc, char* argv[]);
// Records one problem of a check run: one line, naming the file (and line)
// it is in. The door's start-up failures come here in a check run.
void TDCheckProblem(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int16_t TDCheckProblemCount();
const char* TDCheckProblemText(int16_t index);
// Records a note of a check run: what a sysop may want to know, which stops
// nothing ("    note: ..." on the local console). A note made while the
// header or the drop file is read (how an odd spelling that means one thing
// was read, "38400 bps" as a locked rate) is shown after the report of the
// profile; later ones at once. TDCheckNoteCount counts them all.
void TDCheckNote(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int16_t TDCheckNoteCount();

// ---- text files the sysop writes ----
// Passes over a UTF-8 byte-order mark (EF BB BF) at the start of a file just
// opened, as editors that save UTF-8 put one there; true when there was one.
// Without one the file is left at its start.
bool TDSkipByteOrderMark(FILE* file);

// The configuration file, read whole and once: start-up takes its LOG= line,
// its header and its keyword lines from the one copy, rather than opening and
// reading the file three times over. TDConfigTextRead reads `file`, a text
// stream just opened on `path`, to its end (as DOS text mode has it: CR LF as
// LF, Ctrl-Z ends the file) and closes it; false when it could not be read,
// and then nothing is held. TDConfigTextHeld is true when the copy held is
// `path`'s, and starts it again at its first line. TDConfigTextLine is fgets
// over the copy: the next line with its LF, cut to size - 1 characters, or
// null at the end. TDConfigTextByteOrderMark passes over a UTF-8 byte-order
// mark at the very start, as TDSkipByteOrderMark does.
bool TDConfigTextRead(const char* path, FILE* file);
bool TDConfigTextHeld(const char* path);
char* TDConfigTextLine(char* s, int size);
bool TDConfigTextByteOrderMark();
void TDConfigTextRelease();

// ---- colours ----
// The sixteen PC text colours, as TDSetColor takes them: eight colours and
// their bright forms (the same number + 8).
constexpr int16_t TDBlack = 0;
constexpr int16_t TDBlue = 1;
constexpr int16_t TDGreen = 2;
constexpr int16_t TDCyan = 3;
constexpr int16_t TDRed = 4;
constexpr int16_t TDMagenta = 5;
constexpr int16_t TDBrown = 6;
constexpr int16_t TDLightGray = 7;
constexpr int16_t TDDarkGray = 8;
constexpr int16_t TDLightBlue = 9;
constexpr int16_t TDLightGreen = 10;
constexpr int16_t TDLightCyan = 11;
constexpr int16_t TDLightRed = 12;
constexpr int16_t TDLightMagenta = 13;
constexpr int16_t TDYellow = 14;
constexpr int16_t TDWhite = 15;

// ---- key codes ----
// What TDGetch returns: a byte from the caller, 0 to 255; a key of the local
// keyboard with a character, that character; one without a character,
// 256 + its keyboard scan code.
constexpr int16_t TDKeyBackspace = 8;
constexpr int16_t TDKeyCtrlL = 12;
constexpr int16_t TDKeyEnter = 13;
constexpr int16_t TDKeyEscape = 27;
constexpr int16_t TDKeyDel = 127; // the byte many terminals send for Backspace
// The sysop's hot keys, which GetLocalKey acts on and TDGetch never returns.
constexpr int16_t TDKeyAltD = 288; // scan code 32
constexpr int16_t TDKeyF6 = 320;   // scan code 64
constexpr int16_t TDKeyF7 = 321;   // scan code 65
constexpr int16_t TDKeyF9 = 323;   // scan code 67
constexpr int16_t TDKeyF10 = 324;  // scan code 68
constexpr int16_t TDKeyHome = 327; // scan code 71

// ---- output ----
int16_t TDPutch(int16_t ch);
void TDPuts(const char* s);
int16_t TDPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int16_t TDSetColor(int16_t fg, int16_t bg);
int16_t TDGetForeground();
int16_t TDGetBackground();
void TDClrScr();
void TDGotoXY(int16_t x, int16_t y);

// ---- input ----
int16_t TDGetch();
char* TDGets(char* s, int16_t max);
int16_t TDKeyPressed();
int16_t TDTimeOn();
int16_t TDTimeLeft();

// ---- paged file display ----
int16_t TDDisplayBreakableFile(const char* path);
