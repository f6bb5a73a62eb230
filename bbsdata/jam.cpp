// JAM message bases: the CRC, the dates, adding a message under the JAM lock
// and reading a base back.
//
// The files are opened through the share-aware open (deny-none, so every
// other program may keep them open) as unbuffered streams: each write goes
// to the file at once and its result is the write's own, so a failure is
// seen where it happens and no buffered bytes are left to be written later,
// after a failed step has been cut back. The byte-range locks of the TriBBS
// files are not taken here: the programs that share a JAM base keep out of
// each other's way by the one JAM lock alone.
#include "bbsdata/jam.h"

#include "bbsdata/tbsfiles.h"
#include "bbsdata/tbwrite.h"
#include "pc/crt.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;

// The two counters of the base header that a post raises, side by side.
const int32_t kModCounterAt = TBOffsetOf<&JAMBASEHEADER::ModCounter>();
const int32_t kActiveMsgsAt = TBOffsetOf<&JAMBASEHEADER::ActiveMsgs>();

const uint8_t kSignature[4] = {'J', 'A', 'M', 0};

void say(char* why, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void say(char* why, size_t size, const char* fmt, ...) {
    if (!why || size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(why, size, fmt, ap);
    va_end(ap);
}

// The error of the last failed call, as text; "unknown error" for none.
const char* reason(int err) {
    return err ? std::strerror(err) : "unknown error";
}

FILE* open_unbuffered(const std::string& path, const char* mode) {
    FILE* f = fsopen(path.c_str(), mode, dos::SH_DENYNO);
    if (f) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

// Opens an existing file for reading and writing; with `create` a missing one
// is made empty first, without ever cutting a file that another program has
// just made. Null with errno set when it cannot be had.
FILE* open_rw(const std::string& path, bool create) {
    FILE* f = open_unbuffered(path, "r+b");
    if (f || !create || errno != ENOENT) return f;
    FILE* made = fsopen(path.c_str(), "a+b", dos::SH_DENYNO);
    if (!made) return nullptr;
    if (!TBCloseChecked(made)) return nullptr;
    return open_unbuffered(path, "r+b");
}

// -1 with errno set when the size cannot be had.
long file_size(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    return std::ftell(f);
}

bool read_at(FILE* f, long offset, void* buf, size_t n) {
    if (std::fseek(f, offset, SEEK_SET) != 0) return false;
    return std::fread(buf, 1, n, f) == n;
}

// Closes a stream under the write rule and forgets it, so that Files below
// does not close it again.
bool close_and_forget(FILE*& f) {
    bool ok = TBCloseChecked(f);
    f = nullptr;
    return ok;
}

// The three files a post writes, closed (unchecked) if the post ends early.
struct Files {
    FILE* jhr = nullptr;
    FILE* jdt = nullptr;
    FILE* jdx = nullptr;
    ~Files() {
        for (FILE* f : {jdx, jdt, jhr})
            if (f) dos::fclose(f);
    }
};

// A fresh base header: no messages, numbered from 1, made `created`.
void fresh_header(uint32_t created, uint8_t image[JAMBASEHEADER::kSize]) {
    JAMBASEHEADER fresh{};
    std::memcpy(fresh.Signature, kSignature, 4);
    fresh.DateCreated = created;
    fresh.PasswordCRC = TBJAM_NO_CRC;
    fresh.BaseMsgNum = 1;
    TBEncode(fresh, image);
}

// Makes the .jdx, .jdt and .jlr of a base whose .jhr is missing or empty,
// each empty where it is missing. The index comes first: one that holds
// records belongs to another base, which gives TBJAM_NOT_JAM with `why` left
// to the caller, who knows what it found of the .jhr. With `made`, the files
// this call created are added to it.
int16_t make_companions(const std::string& name, std::vector<std::string>* made, char* why,
                        size_t why_size) {
    const std::string jdx_path = name + ".jdx";
    for (const std::string& path : {jdx_path, name + ".jdt", name + ".jlr"}) {
        bool there = made && dos::access(path.c_str(), 0) == 0;
        FILE* empty = open_rw(path, true);
        if (!empty) {
            say(why, why_size, "cannot create %s: %s", path.c_str(), reason(errno));
            return TBJAM_OPEN_FAILED;
        }
        if (made && !there) made->push_back(path);
        long size = path == jdx_path ? file_size(empty) : 0;
        if (!TBCloseChecked(empty)) {
            say(why, why_size, "cannot create %s: %s", path.c_str(), reason(errno));
            return TBJAM_OPEN_FAILED;
        }
        if (size != 0) return TBJAM_NOT_JAM;
    }
    return TBJAM_OK;
}

// Makes a new base whose .jhr is missing, so that it is there whole or not
// at all, whenever the door stops: the .jdx, .jdt and .jlr are made empty
// when missing (an index that holds records belongs to another base), the
// .jhr with its header is written under a name of this process's own, and
// that is linked to the .jhr's name, which is there then with its whole
// header or not. Until the link no reader or writer takes the files for a
// base, and the next post (or another program) makes it again. When another
// writer has linked its own first, the base is theirs. A post that fails
// here removes what it made: its own .jhr and the empty files it created.
int16_t make_base(const std::string& name, uint32_t created, char* why, size_t why_size) {
    const std::string jhr_path = name + ".jhr", jdx_path = name + ".jdx";
    std::vector<std::string> made;
    // A name no other post uses: this process's number, and a count of its
    // own posts.
    static unsigned long posts = 0;
    std::string own =
        jhr_path + ".new" + std::to_string(dos::getpid()) + "-" + std::to_string(++posts);
    auto undo = [&](int16_t result) {
        dos::remove(own.c_str());
        for (const std::string& path : made) {
            FILE* f = open_unbuffered(path, "rb");
            long size = f ? file_size(f) : -1;
            if (f) dos::fclose(f);
            if (size == 0) dos::remove(path.c_str());
        }
        return result;
    };
    uint8_t image[JAMBASEHEADER::kSize];
    fresh_header(created, image);
    FILE* f = fsopen(own.c_str(), "wb", dos::SH_DENYNO);
    if (!f) {
        say(why, why_size, "cannot create %s: %s", jhr_path.c_str(), reason(errno));
        return undo(TBJAM_OPEN_FAILED);
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    bool written = TBWriteAtChecked(f, 0, image, sizeof image);
    int err = errno;
    if (!TBCloseChecked(f) || !written) {
        say(why, why_size, "cannot write %s: %s", jhr_path.c_str(), reason(written ? errno : err));
        return undo(TBJAM_WRITE_FAILED);
    }
    int16_t companions = make_companions(name, &made, why, why_size);
    if (companions == TBJAM_NOT_JAM)
        say(why, why_size, "%s is not a JAM message base: %s is missing but %s is not empty",
            name.c_str(), jhr_path.c_str(), jdx_path.c_str());
    if (companions != TBJAM_OK) return undo(companions);
    if (dos::link(own.c_str(), jhr_path.c_str()) != 0 && errno != EEXIST) {
        say(why, why_size, "cannot create %s: %s", jhr_path.c_str(), reason(errno));
        return undo(TBJAM_OPEN_FAILED);
    }
    dos::remove(own.c_str());
    return TBJAM_OK;
}

// The messages of the index that are not deleted: neither a deleted index
// record nor a header with the deleted bit. A record whose header cannot be
// read counts for nothing, so the count is never above what readers find.
uint32_t count_active(FILE* jhr, FILE* jdx, long jhr_size, long jdx_size) {
    uint32_t active = 0;
    for (long at = 0; at + JAMINDEX::kSize <= jdx_size; at += JAMINDEX::kSize) {
        uint8_t raw[JAMINDEX::kSize];
        if (!read_at(jdx, at, raw, sizeof raw)) break;
        JAMINDEX index;
        TBDecode(index, raw);
        if (index.ToCRC == TBJAM_NO_CRC && index.HdrOffset == TBJAM_NO_CRC) continue;
        uint8_t head[JAMMSGHEADER::kSize];
        if (long(index.HdrOffset) < JAMBASEHEADER::kSize ||
            long(index.HdrOffset) + JAMMSGHEADER::kSize > jhr_size ||
            !read_at(jhr, long(index.HdrOffset), head, sizeof head) || !TBJamSignature(head))
            continue;
        JAMMSGHEADER h;
        TBDecode(h, head);
        if (!(h.Attribute & TBJAM_ATTR_DELETED)) ++active;
    }
    return active;
}

void append_subfield(std::string& out, uint16_t lo_id, const char* data) {
    size_t n = std::strlen(data);
    uint8_t head[JAMSUBFIELDHEADER::kSize];
    TBEncode(JAMSUBFIELDHEADER{lo_id, 0, uint32_t(n)}, head);
    out.append(reinterpret_cast<const char*>(head), sizeof head);
    out.append(data, n);
}

} // namespace

bool TBJamSignature(const uint8_t* image) {
    return std::memcmp(image, kSignature, 4) == 0;
}

// ---------------------------------------------------------------- CRC, dates

uint32_t TBJamCrc(const char* text, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = uint8_t(text[i]);
        if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

uint32_t TBJamCrc(const char* text) {
    return TBJamCrc(text, std::strlen(text));
}

uint32_t TBJamLocalTime(int64_t calendar_time) {
    std::tm tm = dos::local_day(calendar_time);
    if (tm.tm_mday == 0) return calendar_time < 0 ? 0 : uint32_t(kMax32);
    int64_t days = dos::days_from_civil(int64_t(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday);
    int64_t seconds = days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    if (seconds < 0) return 0;
    return seconds > int64_t(kMax32) ? uint32_t(kMax32) : uint32_t(seconds);
}

// ---------------------------------------------------------------- posting

namespace {

// A post under way: the base's files and the JAM lock, and what each step
// finds out for the steps after it. The lock is declared after the files, so
// that on every path out it is given back before the .jhr is closed.
struct Post {
    std::string name, jhr_path, jdt_path, jdx_path;
    char* why = nullptr;
    size_t why_size = 0;
    uint32_t created = 0; // DateCreated of a base made by this post
    Files files;
    TBRANGELOCK jam_lock;
    // The lengths of the three files before the post: where its records go,
    // and what a failed post cuts them back to.
    long jhr_size = 0, jdt_size = 0, jdx_size = 0;
    uint8_t base_image[JAMBASEHEADER::kSize]{}; // the base header as read or made
    JAMBASEHEADER header{};                     // decoded, ActiveMsgs mended
    // The new message: its number, its header with the subfields, its index.
    uint64_t number = 0;
    std::string header_bytes;
    uint8_t index_image[JAMINDEX::kSize]{};
};

// 1. The JAM lock, on a .jhr that exists (a missing base is made whole
//    first, make_base).
int16_t lock_base(Post& p) {
    p.files.jhr = open_unbuffered(p.jhr_path, "r+b");
    if (!p.files.jhr && errno == ENOENT) {
        int16_t made = make_base(p.name, p.created, p.why, p.why_size);
        if (made != TBJAM_OK) return made;
        p.files.jhr = open_unbuffered(p.jhr_path, "r+b");
    }
    if (!p.files.jhr) {
        say(p.why, p.why_size, "cannot open %s: %s", p.jhr_path.c_str(), reason(errno));
        return TBJAM_OPEN_FAILED;
    }
    if (!p.jam_lock.Take(p.files.jhr, 0, 1)) {
        say(p.why, p.why_size, "%s is locked by another program (tried %d times, a second apart)",
            p.jhr_path.c_str(), TB_LOCK_ATTEMPTS);
        return TBJAM_LOCKED;
    }
    return TBJAM_OK;
}

// 2. The base header; an empty .jhr (a base that another program has begun
//    to make) is made whole first.
int16_t load_header(Post& p) {
    p.jhr_size = file_size(p.files.jhr);
    if (p.jhr_size < 0) {
        say(p.why, p.why_size, "cannot read %s: %s", p.jhr_path.c_str(), reason(errno));
        return TBJAM_OPEN_FAILED;
    }
    if (p.jhr_size == 0) {
        int16_t companions = make_companions(p.name, nullptr, p.why, p.why_size);
        if (companions == TBJAM_NOT_JAM)
            say(p.why, p.why_size, "%s is not a JAM message base: %s is empty but %s is not",
                p.name.c_str(), p.jhr_path.c_str(), p.jdx_path.c_str());
        if (companions != TBJAM_OK) return companions;
        fresh_header(p.created, p.base_image);
        // A header that did not go in whole is cut back off the empty file.
        if (!TBWriteAtChecked(p.files.jhr, 0, p.base_image, sizeof p.base_image)) {
            say(p.why, p.why_size, "cannot write %s: %s", p.jhr_path.c_str(), reason(errno));
            return TBJAM_WRITE_FAILED;
        }
        p.jhr_size = JAMBASEHEADER::kSize;
    } else if (p.jhr_size < JAMBASEHEADER::kSize) {
        say(p.why, p.why_size, "%s is not a JAM message base: %s is %ld bytes, short of its header",
            p.name.c_str(), p.jhr_path.c_str(), p.jhr_size);
        return TBJAM_NOT_JAM;
    } else if (!read_at(p.files.jhr, 0, p.base_image, sizeof p.base_image)) {
        say(p.why, p.why_size, "cannot read %s: %s", p.jhr_path.c_str(), reason(errno));
        return TBJAM_OPEN_FAILED;
    } else if (!TBJamSignature(p.base_image)) {
        say(p.why, p.why_size, "%s is not a JAM message base: %s has no JAM signature",
            p.name.c_str(), p.jhr_path.c_str());
        return TBJAM_NOT_JAM;
    }
    TBDecode(p.header, p.base_image);
    return TBJAM_OK;
}

// 3. The text and index files, and what a writer stopped part-way left in
//    them mended under the lock.
int16_t open_companions(Post& p) {
    for (auto [f, path] :
         {std::pair{&p.files.jdt, &p.jdt_path}, std::pair{&p.files.jdx, &p.jdx_path}}) {
        *f = open_rw(*path, false);
        if (!*f && errno == ENOENT) {
            say(p.why, p.why_size, "%s is not a whole JAM message base: %s is missing",
                p.name.c_str(), path->c_str());
            return TBJAM_NOT_JAM;
        }
        if (!*f) {
            say(p.why, p.why_size, "cannot open %s: %s", path->c_str(), reason(errno));
            return TBJAM_OPEN_FAILED;
        }
    }
    p.jdt_size = file_size(p.files.jdt);
    p.jdx_size = file_size(p.files.jdx);
    if (p.jdt_size < 0 || p.jdx_size < 0) {
        say(p.why, p.why_size, "cannot read %s: %s",
            (p.jdt_size < 0 ? p.jdt_path : p.jdx_path).c_str(), reason(errno));
        return TBJAM_OPEN_FAILED;
    }
    if (p.jdx_size % JAMINDEX::kSize != 0) {
        // A writer stopped inside its index record: the message it was adding
        // was never counted, and no reader can use the part record. It is cut
        // off, under the lock.
        long whole = p.jdx_size - p.jdx_size % JAMINDEX::kSize;
        if (dos::chsize(dos::fileno(p.files.jdx), whole) != 0) {
            say(p.why, p.why_size, "%s ends inside an index record, which cannot be cut off: %s",
                p.jdx_path.c_str(), reason(errno));
            return TBJAM_WRITE_FAILED;
        }
        p.jdx_size = whole;
    }
    // A writer stopped after its index record and before the base header
    // leaves ActiveMsgs one short: it is mended with this post's raise.
    uint32_t active = count_active(p.files.jhr, p.files.jdx, p.jhr_size, p.jdx_size);
    if (active > p.header.ActiveMsgs) p.header.ActiveMsgs = active;
    return TBJAM_OK;
}

// 4. The message's records: its number (the next after the index), its
//    header with the subfields, its index record. A base whose numbers or
//    offsets would pass 32 bits takes no more.
int16_t build_records(Post& p, const TBJAMNEWMESSAGE& msg) {
    p.number = uint64_t(p.header.BaseMsgNum) + uint64_t(p.jdx_size) / JAMINDEX::kSize;
    std::string subfields;
    append_subfield(subfields, TBJAM_SF_SENDERNAME, msg.from_name);
    append_subfield(subfields, TBJAM_SF_RECEIVERNAME, msg.to_name);
    append_subfield(subfields, TBJAM_SF_SUBJECT, msg.subject);
    uint64_t header_length = JAMMSGHEADER::kSize + subfields.size();
    if (p.number > kMax32 || uint64_t(p.jdt_size) + msg.text_length > kMax32 ||
        uint64_t(p.jhr_size) + header_length > kMax32 || uint64_t(p.jdx_size) + 8 > kMax32 ||
        p.header.ActiveMsgs == kMax32) {
        say(p.why, p.why_size, "%s is full: its numbers or offsets would pass 32 bits",
            p.name.c_str());
        return TBJAM_WRITE_FAILED;
    }
    JAMMSGHEADER h{};
    std::memcpy(h.Signature, kSignature, 4);
    h.Revision = 1;
    h.SubfieldLen = uint32_t(subfields.size());
    h.MSGIDcrc = TBJAM_NO_CRC;
    h.REPLYcrc = TBJAM_NO_CRC;
    h.DateWritten = msg.date_written;
    h.DateProcessed = msg.date_processed;
    h.MessageNumber = uint32_t(p.number);
    h.Attribute = msg.attribute;
    h.TxtOffset = uint32_t(p.jdt_size);
    h.TxtLen = msg.text_length;
    h.PasswordCRC = TBJAM_NO_CRC;
    p.header_bytes.assign(JAMMSGHEADER::kSize, '\0');
    TBEncode(h, reinterpret_cast<uint8_t*>(p.header_bytes.data()));
    p.header_bytes += subfields;
    TBEncode(JAMINDEX{TBJamCrc(msg.to_name), uint32_t(p.jhr_size)}, p.index_image);
    return TBJAM_OK;
}

// Cuts a file of the post back to its length before it (best effort: a file
// that cannot be cut back keeps an unreferenced tail, which readers never
// reach). A file the post has closed already is opened again for it.
void cut_back(FILE* f, const std::string& path, long size) {
    if (f) {
        TBCutBack(f, size);
        return;
    }
    FILE* again = open_rw(path, false);
    if (!again) return;
    TBCutBack(again, size);
    dos::fclose(again);
}

// The undo of a failed write at step `failed` of write_records (1 the text,
// 2 the header, 3 the index, 4 the base header): the steps before it are
// undone, last first, so that the base is left as it was. A step whose write
// failed has cut its own file back already (the write rule, tbwrite.h); the
// counters of the base header, which are changed in place, are written back
// as they were read.
int16_t undo_writes(Post& p, const std::string& path, int err, int failed) {
    if (failed >= 4)
        TBWriteAtChecked(p.files.jhr, kModCounterAt, p.base_image + kModCounterAt,
                         size_t(kActiveMsgsAt + 4 - kModCounterAt));
    if (failed >= 3) cut_back(p.files.jdx, p.jdx_path, p.jdx_size);
    if (failed >= 2) cut_back(p.files.jhr, p.jhr_path, p.jhr_size);
    if (failed >= 1) cut_back(p.files.jdt, p.jdt_path, p.jdt_size);
    say(p.why, p.why_size, "cannot write %s: %s", path.c_str(), reason(err));
    return TBJAM_WRITE_FAILED;
}

// 5. Text, header, index, then the base header: until the last two are
//    written no reader finds the message. A step that fails undoes the ones
//    before it (undo_writes).
int16_t write_records(Post& p, const TBJAMNEWMESSAGE& msg) {
    if (!TBWriteAtChecked(p.files.jdt, p.jdt_size, msg.text, msg.text_length))
        return undo_writes(p, p.jdt_path, errno, 1);
    if (!TBWriteAtChecked(p.files.jhr, p.jhr_size, p.header_bytes.data(), p.header_bytes.size()))
        return undo_writes(p, p.jhr_path, errno, 2);
    if (!TBWriteAtChecked(p.files.jdx, p.jdx_size, p.index_image, sizeof p.index_image))
        return undo_writes(p, p.jdx_path, errno, 3);
    // The text and the index are complete in their files; a close that fails
    // now is reported before the message is made known.
    if (!close_and_forget(p.files.jdt)) return undo_writes(p, p.jdt_path, errno, 3);
    if (!close_and_forget(p.files.jdx)) return undo_writes(p, p.jdx_path, errno, 3);
    // Only the two counters change: ModCounter (bytes 8-11), then ActiveMsgs
    // (12-15) one changed byte at a time from the lowest up, so that however
    // far a failing write gets, ActiveMsgs never counts more messages than
    // the index holds (a carry leaves it lower until its last byte is in).
    JAMBASEHEADER raised = p.header;
    ++raised.ModCounter;
    ++raised.ActiveMsgs;
    uint8_t raised_image[JAMBASEHEADER::kSize];
    TBEncode(raised, raised_image);
    if (!TBWriteAtChecked(p.files.jhr, kModCounterAt, raised_image + kModCounterAt, 4))
        return undo_writes(p, p.jhr_path, errno, 4);
    for (int32_t at = kActiveMsgsAt; at < kActiveMsgsAt + 4; ++at)
        if (raised_image[at] != p.base_image[at] &&
            !TBWriteAtChecked(p.files.jhr, at, raised_image + at, 1))
            return undo_writes(p, p.jhr_path, errno, 4);
    return TBJAM_OK;
}

// 6. The lock is given back, and the .jhr closed.
int16_t unlock_base(Post& p) {
    p.jam_lock.Release();
    if (!close_and_forget(p.files.jhr)) {
        say(p.why, p.why_size, "closing %s failed after message %lu was written: %s",
            p.jhr_path.c_str(), static_cast<unsigned long>(p.number), reason(errno));
        return TBJAM_WRITE_FAILED;
    }
    return TBJAM_OK;
}

} // namespace

int16_t TBJamPost(const char* base, const TBJAMNEWMESSAGE& msg, uint32_t* number, char* why,
                  size_t why_size) {
    Post p;
    p.name = base;
    p.jhr_path = p.name + ".jhr";
    p.jdt_path = p.name + ".jdt";
    p.jdx_path = p.name + ".jdx";
    p.why = why;
    p.why_size = why_size;
    // The DOS clock's seconds read as unsigned, as the door reads them: they
    // run to 2106 rather than turning negative in 2038.
    p.created =
        msg.date_written ? msg.date_written : TBJamLocalTime(int64_t(uint32_t(dos::time())));

    int16_t result = lock_base(p);
    if (result == TBJAM_OK) result = load_header(p);
    if (result == TBJAM_OK) result = open_companions(p);
    if (result == TBJAM_OK) result = build_records(p, msg);
    if (result == TBJAM_OK) result = write_records(p, msg);
    if (result == TBJAM_OK) result = unlock_base(p);
    if (result == TBJAM_OK && number) *number = uint32_t(p.number);
    return result;
}

// ---------------------------------------------------------------- reading

std::string TBJAMMESSAGE::Field(uint16_t lo_id) const {
    for (const TBJAMSUBFIELD& s : Subfields)
        if (s.LoID == lo_id) return s.Data;
    return {};
}

namespace {

// The whole file, or false with errno set; `missing` tells a file that is
// not there.
bool slurp(const std::string& path, std::string& out, bool& missing) {
    missing = false;
    FILE* f = fsopen(path.c_str(), "rb", dos::SH_DENYNO);
    if (!f) {
        missing = errno == ENOENT;
        return false;
    }
    out.clear();
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    bool ok = !std::ferror(f);
    dos::fclose(f);
    return ok;
}

std::string line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

} // namespace

int16_t TBJamRead(const char* base, TBJAMBASE& out, char* why, size_t why_size) {
    out = TBJAMBASE{};
    const std::string name = base;
    std::string jhr, jdt, jdx, jlr;
    bool missing = false;
    struct {
        const char* ext;
        std::string* data;
    } parts[] = {{".jhr", &jhr}, {".jdt", &jdt}, {".jdx", &jdx}};
    for (auto& p : parts) {
        if (slurp(name + p.ext, *p.data, missing)) continue;
        if (missing) {
            say(why, why_size, "%s%s is missing: %s is not a JAM message base", base, p.ext, base);
            return TBJAM_NOT_JAM;
        }
        say(why, why_size, "cannot read %s%s: %s", base, p.ext, reason(errno));
        return TBJAM_OPEN_FAILED;
    }
    out.HasLastRead = slurp(name + ".jlr", jlr, missing);
    out.HeaderFileSize = jhr.size();
    out.TextFileSize = jdt.size();
    out.IndexFileSize = jdx.size();
    const auto* hb = reinterpret_cast<const uint8_t*>(jhr.data());
    if (jhr.size() < size_t(JAMBASEHEADER::kSize)) {
        say(why, why_size, "%s.jhr is %zu bytes, short of a JAM base header", base, jhr.size());
        return TBJAM_NOT_JAM;
    }
    if (!TBJamSignature(hb)) {
        say(why, why_size, "%s.jhr has no JAM signature: %s is not a JAM message base", base, base);
        return TBJAM_NOT_JAM;
    }
    TBDecode(out.Header, hb);

    if (jdx.size() % JAMINDEX::kSize != 0)
        out.Problems.push_back(
            line("%s.jdx is %zu bytes and ends inside an index record", base, jdx.size()));
    uint32_t active = 0;
    size_t records = jdx.size() / JAMINDEX::kSize;
    for (size_t k = 0; k < records; ++k) {
        TBJAMMESSAGE m;
        TBDecode(m.Index, reinterpret_cast<const uint8_t*>(jdx.data()) + k * JAMINDEX::kSize);
        m.Number = uint32_t(uint64_t(out.Header.BaseMsgNum) + k);
        if (m.Index.ToCRC == TBJAM_NO_CRC && m.Index.HdrOffset == TBJAM_NO_CRC) {
            m.Deleted = true;
            out.Messages.push_back(m);
            continue;
        }
        uint64_t at = m.Index.HdrOffset;
        if (at < uint64_t(JAMBASEHEADER::kSize) || at + JAMMSGHEADER::kSize > jhr.size()) {
            out.Problems.push_back(line("message %lu: its index points at offset %lu, outside "
                                        "the headers of %s.jhr",
                                        static_cast<unsigned long>(m.Number),
                                        static_cast<unsigned long>(at), base));
            out.Messages.push_back(m);
            continue;
        }
        TBDecode(m.Header, hb + at);
        if (!TBJamSignature(hb + at)) {
            out.Problems.push_back(line("message %lu: no JAM signature at offset %lu of %s.jhr",
                                        static_cast<unsigned long>(m.Number),
                                        static_cast<unsigned long>(at), base));
            out.Messages.push_back(m);
            continue;
        }
        if (m.Header.MessageNumber != m.Number)
            out.Problems.push_back(line("message %lu: its header says number %lu",
                                        static_cast<unsigned long>(m.Number),
                                        static_cast<unsigned long>(m.Header.MessageNumber)));
        uint64_t sf = at + JAMMSGHEADER::kSize;
        uint64_t sf_end = sf + m.Header.SubfieldLen;
        if (sf_end > jhr.size()) {
            out.Problems.push_back(line("message %lu: its subfields run past the end of %s.jhr",
                                        static_cast<unsigned long>(m.Number), base));
            sf_end = jhr.size();
        }
        while (sf + JAMSUBFIELDHEADER::kSize <= sf_end) {
            JAMSUBFIELDHEADER head;
            TBDecode(head, hb + sf);
            TBJAMSUBFIELD s;
            s.LoID = head.LoID;
            s.HiID = head.HiID;
            uint64_t len = head.DatLen;
            if (sf + JAMSUBFIELDHEADER::kSize + len > sf_end) {
                out.Problems.push_back(line("message %lu: subfield %u runs past its header",
                                            static_cast<unsigned long>(m.Number),
                                            unsigned(s.LoID)));
                break;
            }
            s.Data.assign(jhr, size_t(sf) + JAMSUBFIELDHEADER::kSize, size_t(len));
            m.Subfields.push_back(std::move(s));
            sf += JAMSUBFIELDHEADER::kSize + len;
        }
        uint64_t text_end = uint64_t(m.Header.TxtOffset) + m.Header.TxtLen;
        if (text_end > jdt.size())
            out.Problems.push_back(line("message %lu: its text (%lu bytes at %lu) runs past the "
                                        "end of %s.jdt",
                                        static_cast<unsigned long>(m.Number),
                                        static_cast<unsigned long>(m.Header.TxtLen),
                                        static_cast<unsigned long>(m.Header.TxtOffset), base));
        else
            m.Text.assign(jdt, m.Header.TxtOffset, m.Header.TxtLen);
        m.Deleted = (m.Header.Attribute & TBJAM_ATTR_DELETED) != 0;
        if (!m.Deleted) {
            ++active;
            std::string to = m.Field(TBJAM_SF_RECEIVERNAME);
            uint32_t rule = TBJamCrc(to.data(), to.size());
            if (m.Index.ToCRC != rule)
                out.Notes.push_back(line("message %lu: index CRC 0x%08lX is not the CRC of the "
                                         "receiver's name in lower case (0x%08lX)",
                                         static_cast<unsigned long>(m.Number),
                                         static_cast<unsigned long>(m.Index.ToCRC),
                                         static_cast<unsigned long>(rule)));
        }
        out.Messages.push_back(std::move(m));
    }
    if (active != out.Header.ActiveMsgs)
        out.Problems.push_back(line("the base header counts %lu active messages, the index "
                                    "holds %lu",
                                    static_cast<unsigned long>(out.Header.ActiveMsgs),
                                    static_cast<unsigned long>(active)));
    return TBJAM_OK;
}
