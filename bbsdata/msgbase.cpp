// The message base: text files, index lookup, counters and posting.
//
// The order of a posting
// -----------------------
// A posting changes the base in this order, so that a node that stops at any
// point (killed, or refused by a full disk) leaves a base the BBS reads
// correctly:
//
//     text block appended (written, flushed and closed)
//     -> HighMessage raised -> header appended -> user counters -> MessageCount
//
// A header is appended only once its text is in the file, and only after
// its number is counted in HighMessage: a stop between the two skips a
// number but never gives two messages one number. A header that cannot be
// appended takes HighMessage back (where the file lets it). The user and
// system counters are raised only for a message whose header is in the base.
//
// How concurrent posters are kept apart
// -------------------------------------
// Several nodes may post into one conference at the same moment. Every
// read-change-write of a counter is done under one byte-range lock: the
// record is read with TBLeaveLocked set (fsread keeps the record's range
// locked) and written back with TBLeaveLocked set again (fswrite does not
// lock a second time, writes, then unlocks exactly that range). The flag is
// cleared straight after the read, so no other transfer in between keeps its
// lock by accident. This covers the sender's MessagesPosted, the recipient's
// WaitingMessages and the system's MessageCount: no increment of another
// node is lost.
//
// The conference record's lock also serialises everything that must not
// interleave between two posters in one conference: the end of the text
// file where the text goes, the new message number, and the header count at
// which the header is appended. A poster holds it from reading HighMessage
// until the header is in the file; HighMessage is written inside the hold
// (straight through the write rule, without giving the lock back):
//
//     lock MCONF record n (read) -> append text -> write HighMessage + 1
//     -> append header at Length() + 1 -> unlock MCONF record n
//
// so two posters can never take one text offset, one message number or one
// header slot. Only the conference lock is held while other files are
// touched, and the user and system records are each locked alone
// afterwards, so the locks are always taken in one order and two posters
// cannot deadlock. The hold is a guard (TBRANGELOCK) in post_in_conference,
// so the record is given back on every path out of it, before the file is
// closed.
//
// If the text cannot be appended, the conference record is given back
// without anything written: no header points at text that is not there and
// no counter moves.
#include "bbsdata/msgbase.h"

#include "bbsdata/tbhash.h"
#include "bbsdata/tbsfiles.h"
#include "bbsdata/tbwrite.h"
#include "pc/crt.h"

#include <climits>
#include <cstring>

namespace {

bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
        if (!x) return true;
    }
}

// At most n - 1 characters of src, the rest of the field zero.
void copy_field(char* dst, const char* src, size_t n) {
    size_t i = 0;
    for (; i + 1 < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
}

// Drops whatever lock the file's handle still holds by re-opening it.
template <class T> void release(DATAFILE<T>& file) {
    if (!file.IsOpen) return;
    char path[sizeof file.FileName];
    std::memcpy(path, file.FileName, sizeof path);
    TBOpenPath(file, path);
}

// Reads record n and keeps it locked until write_locked writes it back.
template <class T> int16_t read_locked(DATAFILE<T>& file, int32_t n) {
    TBLeaveLocked = 1;
    int16_t ok = file.Read(n);
    TBLeaveLocked = 0;
    if (!ok) release(file);
    return ok;
}

template <class T> int16_t write_locked(DATAFILE<T>& file, int32_t n) {
    TBLeaveLocked = 1;
    int16_t ok = file.Write(n);
    TBLeaveLocked = 0;
    return ok;
}

// Writes record n of a file whose range read_locked holds, and keeps holding
// it: the bytes go straight through the write rule, with no lock taken or
// given back. The hold itself is a TBRANGELOCK (hold_record).
template <class T> bool write_keeping_hold(DATAFILE<T>& file, int32_t n) {
    if (!file.IsOpen) return false;
    TBClearReserved(file.Data);
    uint8_t image[T::kSize];
    TBEncode(file.Data, image);
    return TBWriteAtChecked(file.Stream, long(n - 1) * T::kSize, image, size_t(T::kSize));
}

// Takes charge of the lock that read_locked left on record n, so that it is
// given back on every path.
template <class T> void hold_record(TBRANGELOCK& hold, DATAFILE<T>& file, int32_t n) {
    if (IsShare == 1 && file.IsOpen)
        hold.Adopt(file.Stream, long(n - 1) * T::kSize, long(T::kSize));
}

// Appends the block at the end of the conference's text file; its offset, or
// -1 when it is not all there.
int32_t append_text(int16_t conference, const char* text, int32_t length) {
    if (length < 1) return -1;
    FILE* f = TBOpenMnnnnTxt(conference, "TXT");
    if (!f) return -1;
    long offset = -1;
    bool written = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        offset = std::ftell(f);
        if (offset >= 0 && offset <= long(INT32_MAX) - length) {
            written = fswrite(text, size_t(length), 1, f) == 1;
            // What went in of a block that did not go in whole is cut off
            // again.
            if (!written) TBCutBack(f, offset);
        }
    }
    if (!TBCloseChecked(f)) written = false;
    return written ? int32_t(offset) : -1;
}

void now_text(char* out) {
    char date[9], time[9];
    dos::_strdate(date);
    dos::_strtime(time);
    std::memcpy(out, date, 8);
    out[8] = ' ';
    std::memcpy(out + 9, time, 5);
    out[14] = 0;
}

} // namespace

FILE* TBOpenMnnnnTxt(int16_t conference, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "MWORK\\M%04d.%.8s", conference, extension);
    char path[82];
    if (!TBBuildDataPath(path, TBNode1sMainDirectory, name)) return nullptr;
    FILE* f = fsopen(path, "r+b", dos::SH_DENYNO);
    if (!f && dos::access(path, 0) != 0) f = fsopen(path, "w+b", dos::SH_DENYNO);
    if (!f) TBErrorRoutine("Unable to open: %s", path);
    return f;
}

// Linear probing from the name's first slot. The probe ends at an empty slot,
// at a slot past the end of a short index file (never written, so empty), or
// after every slot of a full index has been looked at once. A name with a
// negative hash (it holds the byte 0xFF) has no slot and is not found.
int32_t USERS_IDX::Search(const char* name) {
    int32_t slot = TBHashIt(name) + 1;
    if (slot < 1) return 0;
    int32_t slots = Length();
    for (int32_t probes = 0; probes < TB_INDEX_SLOTS; ++probes) {
        if (slot > slots) return 0;
        if (!Read(slot)) return 0;
        if (Data.IndexName[0] == 0) return 0;
        if (same_name(Data.IndexName, name)) return slot;
        if (++slot > TB_INDEX_SLOTS) slot = 1;
    }
    return 0;
}

int16_t TBSearchIndices(const char* name) {
    if (TBUsers_Idx.Search(name)) return int16_t(TBUsers_Idx.Data.UserNumber & 0xFFFF);
    if (TBAlias_Idx.Search(name)) return int16_t(TBAlias_Idx.Data.UserNumber & 0xFFFF);
    return -1;
}

// User numbers are the low 16 bits of the index entry, 1 to 65535, so both
// the user record and the per-conference record are found from the number
// taken as unsigned.
uint16_t TBUpdateFromAndTo(const char* from_name, const char* to_name, int16_t conference) {
    uint16_t problems = 0;
    int16_t u = TBSearchIndices(from_name);
    if (u != -1 && read_locked(TBUsers_Dat, uint16_t(u))) {
        TBUsers_Dat.Data.MessagesPosted = int32_t(uint32_t(TBUsers_Dat.Data.MessagesPosted) + 1);
        if (!write_locked(TBUsers_Dat, uint16_t(u))) problems |= TBCOUNT_NOT_WRITTEN;
    }
    int16_t r = TBSearchIndices(to_name);
    if (r == -1) return problems;
    int32_t k = (int32_t(uint16_t(r)) - 1) * TBNumberOfMessageAreas + conference;
    // A USERS.SPM that ends before the recipient's record (a user added
    // after the file was last laid out, say) has no counter to raise.
    if (k < 1 || k > TBUsers_Spm.Length()) return problems | TBCOUNT_WAITING_MISSING;
    if (read_locked(TBUsers_Spm, k)) {
        TBUsers_Spm.Data.WaitingMessages = int16_t(uint16_t(TBUsers_Spm.Data.WaitingMessages) + 1);
        if (!write_locked(TBUsers_Spm, k)) problems |= TBCOUNT_NOT_WRITTEN;
    }
    return problems;
}

namespace {

// Steps 1 to 4 of a posting, under the lock of the conference record, which
// is given back on every path before this returns; TBMconf_Dat is left open
// for the caller to close. TBPOST_OK when the header is in the base, with
// header_closed telling whether its file closed cleanly.
int16_t post_in_conference(int16_t conference, const char* from_name, const char* to_name,
                           const char* subject, const char* date_time, const char* text,
                           int32_t text_length, int32_t& number, bool& header_closed) {
    if (!read_locked(TBMconf_Dat, conference)) return TBPOST_DATA_FILE_FAILED;
    TBRANGELOCK hold;
    hold_record(hold, TBMconf_Dat, conference);
    const int32_t high = TBMconf_Dat.Data.HighMessage;
    if (high == INT32_MAX) return TBPOST_NUMBERS_USED_UP; // nothing was changed

    int32_t offset = append_text(conference, text, text_length);
    if (offset < 0) return TBPOST_TEXT_FAILED; // nothing was changed

    // The number is counted before the header that carries it goes in.
    number = high + 1;
    TBMconf_Dat.Data.HighMessage = number;
    if (!write_keeping_hold(TBMconf_Dat, conference)) {
        // The record may be torn: put back what was there, if the file lets.
        TBMconf_Dat.Data.HighMessage = high;
        write_keeping_hold(TBMconf_Dat, conference);
        return TBPOST_WRITE_FAILED;
    }

    MHDRDATA& h = TBMnnnn_Hdr.Data;
    h = MHDRDATA{};
    copy_field(h.FromName, from_name, sizeof h.FromName);
    copy_field(h.ToName, to_name, sizeof h.ToName);
    copy_field(h.Subject, subject, sizeof h.Subject);
    if (date_time) {
        copy_field(h.DateTime, date_time, sizeof h.DateTime);
    } else {
        now_text(h.DateTime);
    }
    h.TextOffset = offset;
    h.TextLength = text_length;
    h.MessageNumber = number;
    h.FromHash = TBHashIt(h.FromName);
    h.ToHash = TBHashIt(h.ToName);
    h.Flags[0] = MHDR_FLAG_POSTED;

    TBMnnnn_Hdr.Open(conference);
    // A header that did not go in whole is cut back off its file by Write.
    int16_t header_written = TBMnnnn_Hdr.IsOpen ? TBMnnnn_Hdr.Write(TBMnnnn_Hdr.Length() + 1) : 0;
    header_closed = TBMnnnn_Hdr.Close() == 0;
    if (!header_written) {
        // No header carries the number: take it back, so that the next
        // message gets it. If the file refuses that too, a number is skipped.
        TBMconf_Dat.Data.HighMessage = high;
        write_keeping_hold(TBMconf_Dat, conference);
        return TBPOST_WRITE_FAILED;
    }
    return TBPOST_OK;
}

} // namespace

int16_t TBPostMessage(int16_t conference, const char* from_name, const char* to_name,
                      const char* subject, const char* date_time, const char* text,
                      int32_t text_length, int32_t* message_number, uint16_t* counters) {
    if (counters) *counters = 0;
    if (conference < 1 || conference > TBNumberOfMessageAreas) return TBPOST_BAD_CONFERENCE;

    TBMconf_Dat.Open();
    int32_t number = 0;
    bool header_closed = false;
    int16_t result = post_in_conference(conference, from_name, to_name, subject, date_time, text,
                                        text_length, number, header_closed);
    bool conference_closed = TBMconf_Dat.Close() == 0;
    if (result != TBPOST_OK) return result;
    uint16_t problems = 0;
    if (!conference_closed || !header_closed) problems |= TBCOUNT_NOT_WRITTEN;

    const MHDRDATA& h = TBMnnnn_Hdr.Data;
    char from[sizeof h.FromName], to[sizeof h.ToName];
    std::memcpy(from, h.FromName, sizeof from);
    std::memcpy(to, h.ToName, sizeof to);
    problems |= TBUpdateFromAndTo(from, to, conference);

    TBSysDat1_Dat.Open();
    TBSysDat1_Dat.CheckIt(1);
    if (read_locked(TBSysDat1_Dat, 1)) {
        TBSysDat1_Dat.Data.MessageCount = int16_t(uint16_t(TBSysDat1_Dat.Data.MessageCount) + 1);
        if (!write_locked(TBSysDat1_Dat, 1)) problems |= TBCOUNT_NOT_WRITTEN;
    }
    if (TBSysDat1_Dat.Close() != 0) problems |= TBCOUNT_NOT_WRITTEN;

    if (message_number) *message_number = number;
    if (counters) *counters = problems;
    return problems ? TBPOST_COUNTERS_INCOMPLETE : TBPOST_OK;
}
