// Share-aware stream calls with retries and byte-range locks, the data
// layer's flags and error hook, path building and text utilities.
#pragma once

#include <cstdint>
#include <cstdio>

// 1 when the file-sharing service is present (set by TBCheckForShareExe
// only); while 0 nothing here locks.
extern int16_t IsShare;
// While 1, fsread leaves its range locked and the next fswrite does not lock
// again; every fswrite that gets past its locking step clears it.
extern int16_t TBLeaveLocked;
// Fatal data-file errors. The default prints the message on the local
// console (cut at 1023 characters) and exits with status 1.
extern void (*TBErrorRoutine)(const char* fmt, ...);

void TBCheckForShareExe();

// How often a lock or a share-refused open is asked for, a second apart,
// before it is given up.
constexpr int TB_LOCK_ATTEMPTS = 60;

// A byte-range lock on a stream's file, held by this object and given back
// when it goes, on every path. Take locks the range (asking TB_LOCK_ATTEMPTS
// times, a second apart); Adopt takes charge of a range already locked (by
// an fsread with TBLeaveLocked set). Keep hands the range on still locked
// (to the fswrite that TBLeaveLocked promises it to, or to the close of the
// file, which drops every lock of its handle). The guard locks whatever
// IsShare says: the callers that lock only with file sharing ask it first.
// It must go, or Release or Keep, before its stream is closed.
class TBRANGELOCK {
  public:
    TBRANGELOCK() = default;
    TBRANGELOCK(const TBRANGELOCK&) = delete;
    TBRANGELOCK& operator=(const TBRANGELOCK&) = delete;
    ~TBRANGELOCK() { Release(); }

    // True when the range is locked now; false when another holds it still.
    bool Take(FILE* f, long offset, long length);
    void Adopt(FILE* f, long offset, long length);
    void Keep() { Stream = nullptr; }
    void Release();
    bool Held() const { return Stream != nullptr; }

  private:
    FILE* Stream = nullptr;
    long Offset = 0;
    long Length = 0;
};
// Opens with the DOS sharing mode, waiting (60 attempts, a second apart)
// only while another open holds the file in a mode that refuses this one. A
// missing file or path, a directory, permissions that refuse the access and a
// read-only file system give null at once, with errno as the runtime set it.
FILE* fsopen(const char* path, const char* mode, int16_t shflag);
// Creates the file, empty, only when no file of that name exists (DOS's
// create-new-file service): 1 when this call made it, 0 when the name was
// taken already (by another node, say), -1 on any other failure. Whoever gets
// 1 is the only one that made the file. The file is closed again.
int16_t TBCreateNew(const char* path);
size_t fsread(void* buf, size_t size, size_t count, FILE* f);
// count when every byte is in the file (written and flushed, the write rule
// of tbwrite.h), else 0: the range stayed locked (the stream untouched), or
// the write or its flush failed (the stream's error flag set).
size_t fswrite(const void* buf, size_t size, size_t count, FILE* f);
char* fsgets(char* buf, int n, FILE* f);
int32_t TBFileLength(FILE* f);
// dir, a backslash unless dir already ends in one, then name. The result is
// cut at 80 characters (dest holds 82) so it fits a record file's path field.
char* TBMakePathName(char* dest, const char* dir, const char* name);
char* TBStripNewline(char* s);
char* TBStripSpaces(char* s);
char* TBInitialCaps(char* s);
// Clears bits first_bit .. 8 * size - 1; bit k is bit k % 8 of byte k / 8.
void ZeroBits(uint8_t* bytes, uint16_t first_bit, uint16_t size);
