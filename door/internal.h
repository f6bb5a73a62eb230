// What the door I/O layer's modules share among themselves. Nothing outside
// door/ includes this (tests excepted).
#pragma once

#include "door/td.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- start-up (startup.cpp) and the drop-file readers (dropfile.cpp) ----
extern char doorfilepath[81];
extern char gfilename[256];
extern char gline[256];
extern FILE* gfile;
extern int16_t timeonh, timeonm, timeons;
// Where --drop=PATH (TDDropPath) put the drop file: the directory the readers
// look in instead of doorfilepath (empty: doorfilepath), and, when PATH named
// the file itself, that file in place of the reader's first file `gdropprimary`.
extern char gdropdir[256];
extern char gdropfile[256];
extern const char* gdropprimary;

void ReadConfigHeader();
extern bool gheader_bom; // the configuration file began with a byte-order mark
// A start-up failure: the message (one line, as printf formats it) on the
// local console and exit code 1. In a check run (gcheck) the message is
// recorded as a problem instead and the caller goes on as best it can.
extern bool gcheck;
// The five header lines as read (for the check run's report), and the entry
// of the BBS-type table that line 1 named (-1 for none).
extern char gheader[5][256];
extern long gbbstype;
const char* BbsTypeFile(long type); // the drop file the type's reader opens first
extern bool glocal_logon;
// A check run's DOOR32.SYS handle (-1 for none) and whether it is telnet.
extern int32_t gcommhandle;
extern bool gcommtelnet;
// The check run's report of the header and the drop file (check.cpp).
void PrintCheckedSetup(bool header_read);
void StartupFailure(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The number of the line NextLine last read from gfile (0 before the first);
// set when a read of gfile has failed (in a check run NextLine then gives
// empty lines, and no field of the file is judged).
extern int16_t glineno;
extern bool gread_failed;
// While the header is read, NextLine takes its lines from the configuration
// file's copy (TDConfigTextLine) rather than from gfile.
extern bool gheader_lines;
char* ReadLine(FILE* file, char* s, int size);
char* NextLine();
int16_t FileExists(const char* name);
char* TrimSpaces(char* s);
void ReadDoorSys();
void ReadDorinfo1Def();
void ReadCallinfoBbs();
void ReadSfdoorsDat();
void ReadPcboardSys();
void ReadChainTxt();
void ReadTribbsSys();
void ReadDoor32Sys();
// What the readers share (dropfile.cpp): the DOS runtime's atol; a number's
// low 16 bits; minutes left held at 32767; a text field of the profile filled
// with at most 80 characters; the drop file by name in doorfilepath opened
// into gfile (the missing-file and open failures end the program) and closed.
int32_t Atol(const char* s);
int16_t Low16(int32_t v);
int16_t MinutesLeft(int32_t minutes);
void CopyField(char* field, const char* s);
// OpenDropFile is false (in a check run) when the file is missing or cannot be
// opened; a visit has ended then.
bool OpenDropFile(const char* name, const char* mode);
void CloseDropFile();
// The checks a reader makes once its file is read (failures of their own,
// each naming the file and the line):
// - a port line: "COM" in any case, the port number, possibly a colon
//   (COM1, com2:); `number` a line holding the port number alone. A port of
//   COM1 to COM4, or 0 for a local run.
// - a rate: a whole number first (2400 BAUD,N,8,1 is 2400).
// - the caller's name: not empty or blank, no control characters; an alias
//   holding control characters fails too, and an empty alias is the name.
int16_t PortValue(const char* line, int16_t lineno, bool number);
int32_t RateValue(const char* line, int16_t lineno);
void CheckCallerName(int16_t name_line, int16_t alias_line);
// Port 0 is a local run, whatever rate the file gives.
void LocalWhenNoPort();

// ---- output and the local ANSI emulator (output.cpp) ----
void LocalAnsiPutch(int16_t ch);
void LocalAnsiPuts(const char* s);
void LocalSetColor(int16_t fg, int16_t bg);
// Reads a run of decimal digits at p into *n (0 when there is none; held to
// 32767) and returns the position after the digits.
const char* ParseNumber(const char* p, int16_t* n);
// Puts the emulator back to plain text with the saved cursor at (1, 1).
void ResetAnsiEmulator();
// TDPutch for each byte of s[0..n), the run of plain text at its start
// written straight into video memory. With `stop_on_events` it stops after
// the first byte during which a key or a line change may have come in
// (TDCommEvents moved), so that a key test can follow that byte. Returns how
// many bytes it sent (at least one).
size_t PutRun(const uint8_t* s, size_t n, bool stop_on_events);
// The remote half of TDPutch: `c` to the caller (a line feed with its CR),
// nothing on a local run or without carrier.
void RemotePutch(uint8_t c);

// ---- input (input.cpp) ----
// The door's watch over a held line (TDCommHoldWatch): the time and idle
// limits of a wait for a key, counted from the start of the hold.
int32_t HeldLineWatch(int16_t first);
// What key `k`, just read, means on an edited line or in chat: 13 (Enter),
// 8 (BS, or DEL, which many terminals send for Backspace) or a character of
// 32 to 126 or 128 to 255; -1 for anything else. An ESC and the rest of its
// escape sequence, read here, are -1 together; an ESC after which nothing
// comes in time is -1 too, or 27 with `lone_escape`.
int16_t EditKey(int16_t k, bool lone_escape = false);

// ---- status bar and sysop keys (status.cpp) ----
// The bar's attribute byte: black on light grey.
constexpr uint8_t kStatusBarAttribute = TDBlack + 16 * TDLightGray;
extern int16_t statusline;
extern int16_t help;
extern int16_t chat;
void PaintStatusLine();
uint16_t GetLocalKey();

// ---- chat and the DOS shell (chat.cpp) ----
void Chat();
void DosShell();

// ---- the end of the call (exit.cpp) ----
void DoorExitHandler();
// exit with the code of an end the door I/O layer decides: 0, or 1 once a
// problem was reported (TDProblemReported).
[[noreturn]] void EndOfCall();
// The call is over: carrier is gone on a remote call, or the host sent the
// program a signal to end (on any call).
bool CallHungUp();
// Logs the hang-up (`where` is added to the line: "" or " (in chat)") and
// ends the call.
[[noreturn]] void HangUp(const char* where);

// Puts every module variable of the layer back to its start-up value, so that
// each test starts from a fresh door. The profile variables are reset too.
void TDResetForTest();
