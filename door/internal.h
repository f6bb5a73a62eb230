// What the door I/O layer's modules share among themselves. Nothing outside
// door/ includes this (tests excepted).
#pragma once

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
void OpenDropFile(const char* name, const char* mode);
void CloseDropFile();

// ---- output and the local ANSI emulator (output.cpp) ----
void LocalAnsiPutch(int16_t ch);
void LocalAnsiPuts(const char* s);
void LocalSetColor(int16_t fg, int16_t bg);
// Reads a run of decimal digits at p into *n (0 when there is none; held to
// 32767) and returns the position after the digits.
const char* ParseNumber(const char* p, int16_t* n);
// Puts the emulator back to plain text with the saved cursor at (1, 1).
void ResetAnsiEmulator();

// ---- status bar and sysop keys (status.cpp) ----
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

// Puts every module variable of the layer back to its start-up value, so that
// each test starts from a fresh door. The profile variables are reset too.
void TDResetForTest();
