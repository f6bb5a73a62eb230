/*
 * Builds a small set of TriBBS data files on disk and prints the messages of one conference as
 * text. The maker encodes records into one memory buffer per file and writes each in a single
 * call; the name and alias indexes are first filled as in-memory slot tables, because a name's
 * position depends on those added before it. A failed write stops the files after it. The
 * inspector walks the header file record by record and uses each header's offset and length to
 * fetch its message from a separate text file.
 */
#include "bbsdata/fixture.h"

#include "bbsdata/records.h"
#include "bbsdata/tbhash.h"
#include "bbsdata/tbsfiles.h"
#include "bbsdata/tbwrite.h"
#include "bbsdata/tribbs.h"
#include "pc/crt.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Writes count records to dir\name; each image is made by fill(i, image).
// The file is written in one go under the write rule (tbwrite.h).
template <class Fill>
bool write_records(const char* dir, const char* name, int32_t size, int32_t count, Fill fill) {
    char path[512];
    TBMakePathName(path, dir, name);
    FILE* f = dos::fopen(path, "wb");
    if (!f) return false;
    // The buffer starts as zeros, so a fill that does nothing yields blank records. A negative
    // count is taken as 0 and leaves an empty file.
    std::vector<uint8_t> images(size_t(size) * size_t(count < 0 ? 0 : count), uint8_t(0));
    for (int32_t i = 0; i < count; ++i) fill(i, images.data() + size_t(i) * size_t(size));
    bool ok = TBWriteChecked(f, images.data(), images.size());
    // The close comes first in the expression so that the stream is closed even when the write
    // failed.
    return TBCloseChecked(f) && ok;
}

// Zeroes the whole field first, so the result is NUL-terminated with no stale bytes behind it; a
// null source gives an empty field, and longer text is cut to n - 1 characters.
void copy_text(char* dst, const char* src, size_t n) {
    std::memset(dst, 0, n);
    if (src) std::strncpy(dst, src, n - 1);
}

// An index as its slots (0-based here), filled by linear probing.
struct IndexImage {
    std::vector<USERSINDEX> slots = std::vector<USERSINDEX>(size_t(TB_INDEX_SLOTS), USERSINDEX{});
    int32_t used = 0; // highest slot number in use
    void add(const char* name, int32_t user) {
        int32_t h = TBHashIt(name);
        if (h < 0) return; // no slot for such a name
        for (int32_t probes = 0; probes < TB_INDEX_SLOTS; ++probes) {
            USERSINDEX& s = slots[size_t(h)];
            if (!s.IndexName[0]) {
                copy_text(s.IndexName, name, sizeof s.IndexName);
                s.UserNumber = user;
                // h counts from 0 and used from 1: a name placed at h = 4 makes used at least 5,
                // so write puts out slots 0 to 4.
                used = std::max(used, h + 1);
                return;
            }
            // Wraps from the last slot to the first; the probe count ends the search once every
            // slot has been tried.
            h = (h + 1) % TB_INDEX_SLOTS;
        }
    }
    bool write(const char* dir, const char* name, int32_t min_slots) const {
        // The minimum is capped at the table size, which keeps slots[i] in range. With used = 5, a
        // minimum of 0 writes 5 slots and a minimum of 8 writes 8.
        int32_t count = std::max(used, std::min(min_slots, TB_INDEX_SLOTS));
        return write_records(dir, name, USERSINDEX::kSize, count,
                             [&](int32_t i, uint8_t* b) { TBEncode(slots[size_t(i)], b); });
    }
};

} // namespace

int16_t TBMakeFixture(const char* dir, const TBFIXTURE* fx) {
    char mwork[512];
    TBMakePathName(mwork, dir, "MWORK");
    std::error_code ec;
    std::filesystem::create_directories(dos::host_path(mwork), ec);
    if (ec) return -1;

    bool ok = write_records(dir, "SYSDAT1.DAT", SYSDAT1DATA::kSize, 1, [&](int32_t, uint8_t* b) {
        SYSDAT1DATA r{};
        copy_text(r.SysopName, fx->SysopName, sizeof r.SysopName);
        TBEncode(r, b);
    });
    ok = ok && write_records(dir, "MWORK\\MCONF.DAT", MCONFDATA::kSize, fx->Conferences,
                             [](int32_t, uint8_t*) {});
    ok = ok && write_records(dir, "MWORK\\FAREA.DAT", FAREADATA::kSize, fx->FileAreas,
                             [](int32_t, uint8_t*) {});
    ok = ok && write_records(dir, "MWORK\\USERS.DAT", USERSDATA::kSize, fx->UserCount,
                             [](int32_t, uint8_t*) {});
    // One record per pair of user and conference: 3 users and 4 conferences give 12.
    ok = ok && write_records(dir, "MWORK\\USERS.SPM", USERSSUPMESSAGES::kSize,
                             int32_t(fx->UserCount) * fx->Conferences, [](int32_t, uint8_t*) {});
    ok = ok && write_records(dir, "MWORK\\USERS.SPF", USERSSUPFILES::kSize,
                             int32_t(fx->UserCount) * fx->FileAreas, [](int32_t, uint8_t*) {});
    if (!ok) return -1;

    IndexImage names, aliases;
    // Users[0] is user 1. Order matters: when two names hash alike, the earlier one takes the slot
    // and the later one moves on.
    for (int16_t i = 0; i < fx->UserCount; ++i) {
        names.add(fx->Users[i].Name, i + 1);
        if (fx->Users[i].Alias && fx->Users[i].Alias[0]) aliases.add(fx->Users[i].Alias, i + 1);
    }
    ok = names.write(dir, "MWORK\\USERS.IDX", fx->IndexSlots) &&
         aliases.write(dir, "MWORK\\ALIAS.IDX", fx->IndexSlots);
    return ok ? 0 : -1;
}

int16_t TBInspectConference(const char* dir, int16_t conference, FILE* out) {
    char name[32], path[512];
    std::snprintf(name, sizeof name, "MWORK\\M%04d.HDR", conference);
    TBMakePathName(path, dir, name);
    // Checked before opening because DATAFILE::Open creates a missing file, and a listing would
    // then leave an empty header file behind.
    if (dos::access(path, 0) != 0) {
        std::fprintf(out, "Conference %d has no header file %s\n", conference, path);
        return -1;
    }
    MNNNN_HDR headers;
    TBOpenPath(headers, path);
    int32_t count = headers.Length();
    std::fprintf(out, "Conference %d: %s, %ld message(s)\n", conference, headers.FileName,
                 long(count));

    std::snprintf(name, sizeof name, "MWORK\\M%04d.TXT", conference);
    TBMakePathName(path, dir, name);
    // Read without locks: a listing needs no consistent snapshot, and a
    // read-only stream may not take a byte-range lock on every host.
    FILE* text = fsopen(path, "rb", dos::SH_DENYNO);
    int32_t text_size = text ? TBFileLength(text) : 0;

    for (int32_t n = 1; n <= count; ++n) {
        // A failed Read leaves Data as it was, so going on would print the previous message again
        // under a new number.
        if (!headers.Read(n)) break;
        const MHDRDATA& h = headers.Data;
        std::fprintf(out, "\nMessage %ld (header record %ld)\n", long(h.MessageNumber), long(n));
        std::fprintf(out, "  From:    %s (hash %ld)\n", h.FromName, long(h.FromHash));
        std::fprintf(out, "  To:      %s (hash %ld)\n", h.ToName, long(h.ToHash));
        std::fprintf(out, "  Subject: %s\n", h.Subject);
        std::fprintf(out, "  Date:    %s\n", h.DateTime);
        std::fprintf(out, "  Text:    offset %ld, length %ld\n", long(h.TextOffset),
                     long(h.TextLength));
        std::fprintf(out, "  Flags:  ");
        for (uint8_t b : h.Flags) std::fprintf(out, " %02X", b);
        std::fprintf(out, "\n");
        // Subtracting avoids the overflow that offset + length could cause. With 100 bytes of text
        // and length 30, offset 70 passes and 71 does not. The minimum length of 1 also keeps
        // body.back() valid below.
        if (!text || h.TextOffset < 0 || h.TextLength < 1 ||
            h.TextOffset > text_size - h.TextLength) {
            std::fprintf(out, "  (text not in %s: the file holds %ld bytes)\n", path,
                         long(text_size));
            continue;
        }
        std::vector<char> body(size_t(h.TextLength));
        if (std::fseek(text, h.TextOffset, SEEK_SET) != 0 ||
            std::fread(body.data(), body.size(), 1, text) != 1) {
            std::fprintf(out, "  (text could not be read)\n");
            continue;
        }
        std::fprintf(out, "  | ");
        for (char c : body) {
            if (c == 0) break;
            if (c == '\r') {
                std::fprintf(out, "\n  | ");
            } else {
                std::fputc(c, out);
            }
        }
        // Tests the last byte of the stored length, not the place where printing stopped, so an
        // earlier NUL alone does not count as the end.
        std::fprintf(out, "%s\n", body.back() == 0 ? "(end)" : "(no NUL at the end)");
    }
    if (text) dos::fclose(text);
    headers.Close();
    // The listing is written under the write rule too: one that did not all
    // go out is a failure.
    return TBFlushChecked(out) ? 0 : -1;
}
