// DATAFILE: a TriBBS data file as an array of fixed-size records, numbered
// from 1, with no file header. Record n is bytes (n - 1) * size .. n * size - 1.
//
// Every transfer is one record through fsread/fswrite, so it locks exactly
// that record's bytes while it runs (and, with TBLeaveLocked, from a read to
// the matching write). Records go through their byte images (records.h); the
// in-memory layout of T never reaches the file.
#pragma once

#include "bbsdata/records.h"
#include "bbsdata/tbsfiles.h"
#include "bbsdata/tbwrite.h"
#include "pc/crt.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// A transfer that cannot succeed however often it is retried (record 0 or
// below, or a read past the end of the file) is tried this many times, with
// the file re-opened in between (another node may be extending it), before it
// is reported as "Possibly Corrupted Data File: %s".
constexpr int TB_HOPELESS_ATTEMPTS = 3;

template <class T> class DATAFILE {
  public:
    int16_t IsOpen = 0;
    FILE* Stream = nullptr;
    char FileName[81] = {};
    T Data{};

    DATAFILE() = default;
    DATAFILE(const DATAFILE&) = delete;
    DATAFILE& operator=(const DATAFILE&) = delete;
    ~DATAFILE() { Close(); }

    // Opens an existing file for reading and writing, or creates it empty;
    // "Unable to open: %s" through TBErrorRoutine when neither works, or when
    // the path does not fit in FileName (a cut path would name another file).
    void Open(const char* path) {
        if (IsOpen) Close();
        size_t len = std::strlen(path);
        size_t keep = len < sizeof FileName ? len : sizeof FileName - 1;
        std::memmove(FileName, path, keep);
        FileName[keep] = 0;
        // The name stays as the sysop wrote its directory, so that messages
        // show it so: the file layer finds it in any letter case, and takes
        // either separator. A host directory (one written with a slash) gets
        // slashes throughout rather than the backslashes the names were
        // joined with.
        if (std::strchr(FileName, '/'))
            for (char* p = FileName; *p; ++p)
                if (*p == '\\') *p = '/';
        if (len >= sizeof FileName) {
            TBErrorRoutine("Unable to open: %s", FileName);
            return;
        }
        Stream = fsopen(FileName, "r+b", dos::SH_DENYNO);
        if (!Stream && dos::access(FileName, 0) != 0)
            Stream = fsopen(FileName, "w+b", dos::SH_DENYNO);
        if (!Stream) {
            TBErrorRoutine("Unable to open: %s", FileName);
            return;
        }
        IsOpen = 1;
    }

    // The standard library's close result: 0, or EOF when the close (or the
    // flush before it) failed.
    int Close() {
        if (!IsOpen) return 0;
        int result = TBCloseChecked(Stream) ? 0 : EOF;
        Stream = nullptr;
        IsOpen = 0;
        return result;
    }

    // Read and Write return 1 when the record was transferred, 0 when not
    // (the file is closed, or the transfer was reported as failed through a
    // TBErrorRoutine that returned). On 0 a Read leaves Data unchanged.
    //
    // A Write that the file refuses (a full disk, a device error: fswrite
    // failed with the stream's error flag set) is not retried and not
    // reported here: it returns 0 to its caller, who reports it (the write
    // rule, tbwrite.h). A record it was appending is cut back off the file.
    int16_t Read(int32_t n) { return Transfer(n, false); }
    // Clears the record's reserved flag bits first; its reserved tail is
    // always written as 0.
    int16_t Write(int32_t n) {
        TBClearReserved(Data);
        return Transfer(n, true);
    }

    int32_t Length() {
        if (!IsOpen) return 0;
        return TBFileLength(Stream) / T::kSize;
    }

    void CheckIt(int32_t n) {
        if (IsOpen && Length() < n) TBErrorRoutine("Possibly Corrupted Data File: %s", FileName);
    }

  private:
    int16_t Transfer(int32_t n, bool write) {
        uint8_t image[T::kSize];
        if (write) TBEncode(Data, image);
        int hopeless = 0;
        for (;;) {
            if (!IsOpen) return 0;
            bool done = false;
            if (n >= 1) {
                long offset = long(n - 1) * T::kSize;
                long end = write ? TBFileLength(Stream) : 0;
                std::clearerr(Stream);
                if (std::fseek(Stream, offset, SEEK_SET) == 0)
                    done = write ? fswrite(image, T::kSize, 1, Stream) == 1
                                 : fsread(image, T::kSize, 1, Stream) == 1;
                if (write && !done && std::ferror(Stream)) {
                    // The file refused the bytes: no retry mends that.
                    if (end >= 0 && offset >= end) TBCutBack(Stream, end);
                    std::clearerr(Stream);
                    return 0;
                }
            }
            if (done) {
                if (!write) TBDecode(Data, image);
                return 1;
            }
            // A record that exists failed because another node held it for
            // a minute or the transfer broke: re-open and try again, for as
            // long as it takes. A record that cannot exist is given up.
            bool possible = n >= 1 && (write || n <= Length());
            if (!possible && ++hopeless >= TB_HOPELESS_ATTEMPTS) {
                TBErrorRoutine("Possibly Corrupted Data File: %s", FileName);
                return 0;
            }
            char path[sizeof FileName];
            std::memcpy(path, FileName, sizeof path);
            Open(path);
        }
    }
};

// Opens any data file object on a full path, also through a file class whose
// own Open takes other arguments.
template <class T> void TBOpenPath(DATAFILE<T>& file, const char* path) {
    file.Open(path);
}
