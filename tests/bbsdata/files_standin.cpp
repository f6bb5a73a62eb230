// TEMPORARY: a minimal stand-in for the share-aware stream calls, so the
// record-file tests run before bbsdata/tbsfiles.cpp is in the tree. Delete
// this file when it lands (the two would define the same symbols).
#include "bbsdata/tbsfiles.h"
#include "pc/crt.h"
#include "pc/hw.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens, measures, reads and writes record files, taking byte-range locks around transfers while
// IsShare is nonzero. TBCheckForShareExe sets that flag, so it has to run before any transfer that
// needs locking. TBLeaveLocked ties a read to the next write: fsread keeps its lock, and fswrite
// reuses it and clears the flag. File names pass through resolve on their way to the host.
int16_t IsShare = 0;
int16_t TBLeaveLocked = 0;

static void default_error(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    dos::printf("%s", buf);
    std::exit(1);
}
void (*TBErrorRoutine)(const char* fmt, ...) = default_error;

void TBCheckForShareExe() {
    // Interrupt 2Fh with AX=1000h is the SHARE installation check; AL returns FFh when it is
    // installed.
    REGS r{};
    r.x.ax = 0x1000;
    int86(0x2F, &r, &r);
    IsShare = r.h.al == 0xFF ? 1 : 0;
}

// Drops a drive prefix and matches each part without regard to case, so "C:\mwork\A.DAT" finds
// /MWORK/a.dat. A part with no match stays as written, which lets a creating mode make the file.
static std::string resolve(const char* name) {
    std::string s = name;
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.size() >= 2 && s[1] == ':') s = s.substr(2);
    std::string out = s[0] == '/' ? "/" : "";
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        std::string part = s.substr(i, j - i);
        i = j + 1;
        if (part.empty()) continue;
        std::string dir = out.empty() ? "." : out;
        std::string cand = (out.empty() || out == "/") ? out + part : out + "/" + part;
        struct stat st;
        if (::stat(cand.c_str(), &st) != 0) {
            if (DIR* d = ::opendir(dir.c_str())) {
                while (dirent* e = ::readdir(d))
                    if (::strcasecmp(e->d_name, part.c_str()) == 0) {
                        cand =
                            (out.empty() || out == "/") ? out + e->d_name : out + "/" + e->d_name;
                        break;
                    }
                ::closedir(d);
            }
        }
        out = cand;
    }
    return out;
}

FILE* fsopen(const char* path, const char* mode, int16_t) {
    for (int i = 0; i < 60; ++i) {
        FILE* f = std::fopen(resolve(path).c_str(), mode);
        if (f) return f;
        // A missing file fails at once; other errors are retried up to 60 times, a second apart.
        if (errno == ENOENT) return nullptr;
        dos::delay(1000);
    }
    return nullptr;
}

static bool lk(FILE* f, long pos, size_t len, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = pos;
    fl.l_len = off_t(len);
    // OFD locks belong to the open file description, so two handles within one process also
    // exclude each other.
    return ::fcntl(::fileno(f), F_OFD_SETLK, &fl) == 0;
}
static bool lock_wait(FILE* f, long pos, size_t len) {
    for (int i = 0; i < 60; ++i) {
        if (lk(f, pos, len, F_WRLCK)) return true;
        dos::delay(1000);
    }
    return false;
}

size_t fsread(void* buf, size_t size, size_t count, FILE* f) {
    long p = std::ftell(f);
    size_t len = size * count;
    // A zero length is skipped because fcntl takes l_len 0 as "to end of file".
    if (IsShare && len && !lock_wait(f, p, len)) return 0;
    size_t n = std::fread(buf, size, count, f);
    if (IsShare && len && !TBLeaveLocked) lk(f, p, len, F_UNLCK);
    return n;
}

size_t fswrite(const void* buf, size_t size, size_t count, FILE* f) {
    long p = std::ftell(f);
    size_t len = size * count;
    // With TBLeaveLocked set, the caller must have sought back to the range it read, since no new
    // lock is taken here.
    if (IsShare && len && !TBLeaveLocked && !lock_wait(f, p, len)) return 0;
    TBLeaveLocked = 0;
    size_t n = std::fwrite(buf, size, count, f);
    // Flushed before unlocking, so the next lock holder sees the new bytes.
    std::fflush(f);
    if (IsShare && len) lk(f, p, len, F_UNLCK);
    return n;
}

char* fsgets(char* buf, int n, FILE* f) {
    return std::fgets(buf, n, f);
}

int32_t TBFileLength(FILE* f) {
    long p = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    long l = std::ftell(f);
    std::fseek(f, p, SEEK_SET);
    return int32_t(l);
}

char* TBMakePathName(char* dest, const char* dir, const char* name) {
    std::strcpy(dest, dir);
    size_t l = std::strlen(dest);
    // An empty dir also gets the separator: "" and "A" give "\A".
    if (l == 0 || dest[l - 1] != '\\') std::strcat(dest, "\\");
    std::strcat(dest, name);
    return dest;
}

char* TBStripNewline(char* s) {
    size_t l = std::strlen(s);
    if (l && s[l - 1] == '\n') s[l - 1] = 0;
    return s;
}
char* TBStripSpaces(char* s) {
    return s;
}
char* TBInitialCaps(char* s) {
    return s;
}

void ZeroBits(uint8_t* bytes, uint16_t first_bit, uint16_t size) {
    // Bit 0 is each byte's lowest: first_bit 10 with size 2 keeps byte 0 and masks byte 1 with
    // 0x03.
    for (uint32_t k = first_bit; k < uint32_t(size) * 8; ++k)
        bytes[k / 8] &= uint8_t(~(1u << (k % 8)));
}
