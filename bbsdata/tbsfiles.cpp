// Share-aware stream calls. Opens are retried while another node holds the
// file in a sharing mode that refuses us; while the file-sharing service is
// present every read and write locks exactly the bytes it moves for as long
// as the transfer runs. Waiting is a plain delay between attempts.
#include "bbsdata/tbsfiles.h"

#include "bbsdata/tbwrite.h"
#include "pc/crt.h"
#include "pc/hw.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned kRetryMs = 1000;
// Built paths must fit the 81-byte path fields of the record files.
constexpr size_t kMaxPathChars = 80;

void default_error_routine(const char* fmt, ...) {
    char* msg = static_cast<char*>(std::malloc(1024));
    if (msg) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(msg, 1024, fmt, ap);
        va_end(ap);
        dos::printf("%s", msg);
        std::free(msg);
    }
    std::exit(1);
}

} // namespace

int16_t IsShare = 0;
int16_t TBLeaveLocked = 0;
void (*TBErrorRoutine)(const char* fmt, ...) = default_error_routine;

bool TBRANGELOCK::Take(FILE* f, long offset, long length) {
    Release();
    int handle = dos::fileno(f);
    for (int attempt = 1;; ++attempt) {
        if (dos::lock(handle, offset, length) == 0) break;
        if (attempt == TB_LOCK_ATTEMPTS) return false;
        dos::delay(kRetryMs);
    }
    Adopt(f, offset, length);
    return true;
}

void TBRANGELOCK::Adopt(FILE* f, long offset, long length) {
    Release();
    Stream = f;
    Offset = offset;
    Length = length;
}

void TBRANGELOCK::Release() {
    if (Stream) dos::unlock(dos::fileno(Stream), Offset, Length);
    Stream = nullptr;
}

void TBCheckForShareExe() {
    REGS r{};
    r.x.ax = 0x1000;
    int86(0x2F, &r, &r);
    IsShare = r.h.al == 0xFF ? 1 : 0;
}

namespace {

// Whether an open that failed with `err` can come right by waiting. Only
// another open that holds the file in a sharing mode that refuses this one
// goes away by itself; the runtime says EACCES for it, but also for a file
// whose permissions refuse the access and for a directory. Those, a
// read-only file system (EROFS) and a missing file or path (ENOENT) fail at
// once.
bool worth_waiting(const char* path, const char* mode, int err) {
    if (err != EACCES) return false;
    std::string inside = std::string(path) + "\\.";
    if (dos::access(inside.c_str(), 0) == 0) return false; // a directory
    if (dos::access(path, 0) != 0) return false;           // nothing there to share
    bool plus = std::strchr(mode, '+') != nullptr;
    int want = (mode[0] == 'r' || plus ? 4 : 0) | (mode[0] != 'r' || plus ? 2 : 0);
    return dos::access(path, want) == 0;
}

} // namespace

FILE* fsopen(const char* path, const char* mode, int16_t shflag) {
    for (int attempt = 1;; ++attempt) {
        FILE* f = dos::fsopen(path, mode, shflag);
        if (f) return f;
        int err = errno;
        if (!worth_waiting(path, mode, err)) {
            errno = err;
            return nullptr;
        }
        dos::delay(kRetryMs);
        errno = err;
        if (attempt == TB_LOCK_ATTEMPTS) return nullptr;
    }
}

int16_t TBCreateNew(const char* path) {
    // The runtime's opens cannot refuse a name that exists; the standard
    // library's exclusive create ("x") on the file the DOS name stands for
    // can, atomically.
    std::string host = dos::host_path(path);
    FILE* f = std::fopen(host.c_str(), "wbx");
    if (!f) return errno == EEXIST ? 0 : -1;
    return TBCloseChecked(f) ? 1 : -1;
}

size_t fsread(void* buf, size_t size, size_t count, FILE* f) {
    long pos = std::ftell(f);
    uint32_t length = uint32_t(size) * uint32_t(count);
    bool locking = IsShare == 1 && length != 0;
    TBRANGELOCK lock;
    if (locking && !lock.Take(f, pos, long(length))) return 0;
    // Bytes the stream read ahead before the range was locked may be stale:
    // another node can have written them since. Seeking to where we are drops
    // the stream's buffer, so the read below comes from the file under lock.
    if (locking) std::fseek(f, pos, SEEK_SET);
    size_t got = std::fread(buf, size, count, f);
    if (TBLeaveLocked == 1) lock.Keep();
    return got;
}

size_t fswrite(const void* buf, size_t size, size_t count, FILE* f) {
    long pos = std::ftell(f);
    uint32_t length = uint32_t(size) * uint32_t(count);
    bool locking = IsShare == 1 && length != 0;
    TBRANGELOCK lock;
    if (locking && TBLeaveLocked == 1) lock.Adopt(f, pos, long(length));
    if (locking && TBLeaveLocked == 0 && !lock.Take(f, pos, long(length))) return 0;
    TBLeaveLocked = 0;
    // The write rule (tbwrite.h): the items count as written only once every
    // byte is in the file, which is also what another node that locks the
    // range next must find there.
    return TBWriteChecked(f, buf, size_t(length)) ? count : 0;
}

char* fsgets(char* buf, int n, FILE* f) {
    uint32_t length = uint32_t(TBFileLength(f));
    bool locking = IsShare == 1 && length != 0;
    TBRANGELOCK lock;
    if (locking && !lock.Take(f, 0, long(length))) return nullptr;
    return std::fgets(buf, n, f);
}

int32_t TBFileLength(FILE* f) {
    long here = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    long length = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return int32_t(length);
}

char* TBMakePathName(char* dest, const char* dir, const char* name) {
    size_t len = std::strlen(dir);
    if (len > kMaxPathChars) len = kMaxPathChars;
    std::memcpy(dest, dir, len);
    if ((len == 0 || dest[len - 1] != '\\') && len < kMaxPathChars) dest[len++] = '\\';
    size_t rest = std::strlen(name);
    if (rest > kMaxPathChars - len) rest = kMaxPathChars - len;
    std::memcpy(dest + len, name, rest);
    dest[len + rest] = '\0';
    return dest;
}

char* TBStripNewline(char* s) {
    size_t len = std::strlen(s);
    if (len > 0 && s[len - 1] == '\n') s[len - 1] = '\0';
    return s;
}

char* TBStripSpaces(char* s) {
    size_t len = std::strlen(s);
    while (len > 0 && s[len - 1] == ' ') s[--len] = '\0';
    size_t lead = 0;
    while (s[lead] == ' ') ++lead;
    if (lead > 0) std::memmove(s, s + lead, len - lead + 1);
    return s;
}

char* TBInitialCaps(char* s) {
    bool in_word = false;
    for (char* p = s; *p; ++p) {
        char c = *p;
        if (c == ' ') {
            in_word = false;
        } else if (!in_word) {
            if (c >= 'a' && c <= 'z') *p = char(c - 'a' + 'A');
            in_word = true;
        } else if (c >= 'A' && c <= 'Z') {
            *p = char(c - 'A' + 'a');
        }
    }
    return s;
}

void ZeroBits(uint8_t* bytes, uint16_t first_bit, uint16_t size) {
    uint32_t end = uint32_t(size) * 8;
    for (uint32_t k = first_bit; k < end; ++k) bytes[k / 8] &= uint8_t(~(1u << (k % 8)));
}
