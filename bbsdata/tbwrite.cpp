// The write rule: checked write, flush and close (see tbwrite.h).
#include "bbsdata/tbwrite.h"

#include "bbsdata/tbsfiles.h"
#include "pc/crt.h"

#include <cerrno>

bool TBWriteChecked(FILE* f, const void* buf, size_t size) {
    errno = 0;
    std::clearerr(f);
    if (size == 0) return true;
    bool put = std::fwrite(buf, 1, size, f) == size;
    // The flush runs even after a short write: what the stream holds must
    // not go out later, at some other moment, unasked.
    bool flushed = std::fflush(f) == 0;
    return put && flushed && !std::ferror(f);
}

bool TBWriteAtChecked(FILE* f, long pos, const void* buf, size_t size) {
    errno = 0;
    if (pos < 0) return false;
    long end = TBFileLength(f);
    if (std::fseek(f, pos, SEEK_SET) != 0) return false;
    if (TBWriteChecked(f, buf, size)) return true;
    if (end >= 0 && pos >= end) TBCutBack(f, end);
    return false;
}

bool TBCutBack(FILE* f, long length) {
    if (!f || length < 0) return false;
    int err = errno;
    bool cut = dos::chsize(dos::fileno(f), length) == 0;
    errno = err;
    return cut;
}

bool TBFlushChecked(FILE* f) {
    errno = 0;
    return std::fflush(f) == 0 && !std::ferror(f);
}

bool TBCloseChecked(FILE* f) {
    errno = 0;
    if (!f) return false;
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (dos::fclose(f) != 0) ok = false;
    return ok;
}
