// Share-aware stream calls with retries and byte-range locks, the data
// layer's flags and error hook, path building and text utilities.
#pragma once

#include <cstdint>
#include <cstdio>

extern int16_t IsShare;
extern int16_t TBLeaveLocked;
extern void (*TBErrorRoutine)(const char* fmt, ...);

void TBCheckForShareExe();
FILE* fsopen(const char* path, const char* mode, int16_t shflag);
size_t fsread(void* buf, size_t size, size_t count, FILE* f);
size_t fswrite(const void* buf, size_t size, size_t count, FILE* f);
char* fsgets(char* buf, int n, FILE* f);
int32_t TBFileLength(FILE* f);
char* TBMakePathName(char* dest, const char* dir, const char* name);
char* TBStripNewline(char* s);
char* TBStripSpaces(char* s);
char* TBInitialCaps(char* s);
void ZeroBits(uint8_t* bytes, uint16_t first_bit, uint16_t size);
