// The contest files RTUSER.DAT (one 288-byte record per caller) and
// RTTICKET.DAT (a 6-byte header, then one 6-byte entry per ticket), the locks
// that keep several nodes from spoiling them, and the registration of a
// caller on the first visit.
//
// Locking between nodes. Several nodes run the door on the same two files at
// once, so every read-change-write of them holds a byte-range lock from the
// read to the write (file sharing is detected first, in OpenContestFiles;
// without it nothing locks, as in the rest of the data layer):
//
// - A ticket: IssueTicket holds the ticket header (bytes 0-5), then the
//   caller's record (its 288 bytes), both with ReadHeld (fsread with
//   TBLeaveLocked, which leaves the range locked), tests the limits, and
//   writes the raised counts, the new entry and the new count while it holds
//   both (WriteKeepHeld), then releases them with ReleaseHeld. The same
//   caller on two nodes is so served one after the other, and a limit holds;
//   a ticket number is taken by one visit only, its entry is in the file
//   whenever the header counts it, and the count never runs ahead of the
//   entries.
// - A new caller's record: the 288 bytes just past the end of RTUSER.DAT are
//   locked, and the length is checked again under the lock; when another node
//   appended meanwhile, the lock is let go, the new records are searched for
//   this caller, and the next end is tried. Two first-time callers so never
//   write the same place, and each gets the number of the record written.
// - The drawing holds the header from its second read (where it checks again
//   that no other node has recorded a winner) to the write of the winner.
//
// No lock is held while the door waits for the caller. Where one hold waits
// for another, the ticket header is always held first (IssueTicket, the
// drawing), so no two nodes can wait on each other.
#include "bbsdata/tbsfiles.h"
#include "bbsdata/tbwrite.h"
#include "contest/contest.h"
#include "door/td.h"
#include "pc/crt.h"

#include <cstring>

CallerRecord Caller;

namespace {

const char kUserFileName[] = "RTUSER.DAT";
const char kTicketFileName[] = "RTTICKET.DAT";
const char kPresenceFileName[] = "RTNODES.DAT";

// Where the name of a caller record is, for the search that compares names
// in the file's bytes without decoding each record.
const int32_t kNameAt = TBOffsetOf<&CallerRecord::name>();

// Records read at once while searching RTUSER.DAT for a caller: a whole
// number of the user file's stream buffers (256 records of 288 bytes are
// nine of 8 KiB; see OpenContestFiles).
constexpr size_t kScanBlock = 256;
uint8_t scan_buffer[kScanBlock * kCallerRecordSize];
char user_stream_buffer[8192];
static_assert(sizeof scan_buffer % sizeof user_stream_buffer == 0);

bool LockRange(FILE* f, long pos, long len) {
    if (!IsShare) return true;
    for (int attempt = 0; attempt < 60; ++attempt) {
        if (dos::lock(dos::fileno(f), pos, len) == 0) return true;
        dos::delay(1000);
    }
    return false;
}

bool Seek(FILE* f, long pos) {
    return pos >= 0 && std::fseek(f, pos, SEEK_SET) == 0;
}

bool NameMatches(const uint8_t* rec) {
    return std::strncmp(reinterpret_cast<const char*>(rec + kNameAt), TDUserName,
                        sizeof CallerRecord::name) == 0;
}

// Searches records first .. last-1 (0-based), which are known to be in the
// file, for the caller's name. Returns the 1-based number of the first match,
// leaving it in Caller; 0 when the caller is not among them; -1 when they
// could not all be read (a record held by another node for longer than the
// data layer waits, say), which must not pass for a new caller.
long SearchCallers(long first, long last) {
    if (!Seek(UserFile, first * kCallerRecordSize)) return -1;
    for (long n = first; n < last;) {
        size_t want = size_t(last - n) < kScanBlock ? size_t(last - n) : kScanBlock;
        size_t got = fsread(scan_buffer, size_t(kCallerRecordSize), want, UserFile);
        for (size_t i = 0; i < got; ++i) {
            const uint8_t* rec = scan_buffer + i * kCallerRecordSize;
            if (NameMatches(rec)) {
                TBDecode(Caller, rec);
                return n + long(i) + 1;
            }
        }
        if (got < want) return -1;
        n += long(got);
    }
    return 0;
}

long WholeRecords(long length) {
    return length / kCallerRecordSize;
}

// The record number of a caller found at `found` (or -1 after a failed
// read). A ticket names its holder in 16 bits, so a record further on cannot
// hold one.
int16_t FoundCaller(long found) {
    if (found > 0 && found <= kMaxRecordNumber) return int16_t(found);
    ReportProblem("Cannot read user data file.\n");
    return 0;
}

void AskForAddress() {
    static const struct {
        const char* prompt;
        size_t offset;
        int16_t size;
    } questions[] = {
        {"Enter address line one: ", offsetof(CallerRecord, address1), 51},
        {"Enter address line two: ", offsetof(CallerRecord, address2), 51},
        {"  Enter city and state: ", offsetof(CallerRecord, city_state), 51},
        {"        Enter zip code: ", offsetof(CallerRecord, zip), 21},
        {"    Enter phone number: ", offsetof(CallerRecord, phone), 21},
    };
    TDSetColor(TDYellow, TDBlack);
    TDPrintf("\nYou are new here, so I need to ask you for some information. I will\n");
    TDPrintf("ask for two address lines, a city and state, a zip code and a phone\n");
    TDPrintf("number.  I will use this information to contact you if you win.\n\n");
    for (const auto& q : questions) {
        TDSetColor(TDCyan, TDBlack);
        TDPrintf("%s", q.prompt);
        TDSetColor(TDWhite, TDBlack);
        TDGets(reinterpret_cast<char*>(&Caller) + q.offset, q.size);
    }
    TDSetColor(TDYellow, TDBlack);
    TDPrintf("\nThanks.\n\n");
    TDSetColor(TDCyan, TDBlack);
}

} // namespace

bool ReadRecord(FILE* f, long pos, void* buf, size_t len) {
    return Seek(f, pos) && fsread(buf, len, 1, f) == 1;
}

// Writes at `pos` through the write rule: the write counts as done only when
// every byte reached the file, and one that failed past the end of the file
// (a new record or entry) is cut back off, so that it leaves no torn record
// for the next visit to trip over.
namespace {

bool PutChecked(FILE* f, long pos, const void* buf, size_t len) {
    long end = TBFileLength(f);
    if (!Seek(f, pos)) return false;
    if (fswrite(buf, len, 1, f) == 1) return true;
    if (end >= 0 && pos >= end) dos::chsize(dos::fileno(f), end);
    return false;
}

} // namespace

bool WriteRecord(FILE* f, long pos, const void* buf, size_t len) {
    return PutChecked(f, pos, buf, len);
}

bool ReadHeld(FILE* f, long pos, void* buf, size_t len) {
    if (!Seek(f, pos)) return false;
    TBLeaveLocked = 1;
    size_t got = fsread(buf, len, 1, f);
    // The range stays locked; other reads and writes lock their own.
    TBLeaveLocked = 0;
    // The seek before fsread may already have filled the stream's buffer
    // from the file, before the lock was taken: read the range once more,
    // now that no other node can change it.
    if (got != 1 || !Seek(f, pos) || std::fread(buf, len, 1, f) != 1) {
        ReleaseHeld(f, pos, len);
        return false;
    }
    return true;
}

bool WriteHeld(FILE* f, long pos, const void* buf, size_t len) {
    if (!Seek(f, pos)) {
        ReleaseHeld(f, pos, len);
        return false;
    }
    // fswrite then takes the hold as its own lock and unlocks it after the
    // transfer.
    TBLeaveLocked = 1;
    bool ok = PutChecked(f, pos, buf, len);
    TBLeaveLocked = 0;
    return ok;
}

void ReleaseHeld(FILE* f, long pos, size_t len) {
    if (IsShare) dos::unlock(dos::fileno(f), pos, long(len));
}

bool WriteKeepHeld(FILE* f, long pos, const void* buf, size_t len) {
    // The range is held already, so nothing is locked or unlocked here.
    return TBWriteAtChecked(f, pos, buf, len);
}

namespace {

bool Exists(const char* name) {
    return dos::access(name, 0) == 0;
}

// A new contest on the held ticket file: RTUSER.DAT empty, and the ticket
// file cut to its header of no winner. A ticket file that did not get its
// header is removed, so that the next visit makes both afresh instead of
// finding a file too short to use. When RTUSER.DAT is missing it is made
// last: a node stopped before then leaves it missing, and the next visit
// starts the new contest again, where an empty RTUSER.DAT beside the old
// tickets would be refused.
bool MakeEmptyUserFile() {
    // The callers' addresses are for the sysop only.
    FILE* f = dos::fsopen_private(kUserFileName, "wb", dos::SH_COMPAT);
    if (f && TBCloseChecked(f)) return true;
    ReportProblem("Cannot create user file.\n");
    return false;
}

void StartNewContest(FILE* tickets, long length) {
    bool users_there = Exists(kUserFileName);
    if (users_there && !MakeEmptyUserFile()) return;
    uint8_t header[kTicketRecordSize];
    TBEncode(TicketHeader{kNoWinner, 0}, header);
    if (!WriteKeepHeld(tickets, 0, header, sizeof header) ||
        (length > kTicketRecordSize && dos::chsize(dos::fileno(tickets), kTicketRecordSize) != 0)) {
        dos::remove(kTicketFileName);
        ReportProblem("Cannot initialize ticket file header.\n");
        return;
    }
    if (!users_there && !MakeEmptyUserFile()) return;
    // rtcheck --log reads the tickets of this contest from here on.
    TDLog("new contest: %s and %s made afresh", kUserFileName, kTicketFileName);
}

// Settles, on the open ticket file, whether a new contest starts: when this
// node has just made the ticket file, or RTUSER.DAT is missing (the sysop
// deleted one of the files to start afresh). The decision is taken while
// the ticket file's header is held, so a node that comes meanwhile waits and
// then finds the new contest made. A ticket file shorter than its header
// that this node did not make may belong to a node that made it a moment ago
// and holds it only now: it is looked at once more after a second before it
// is reported. False when the ticket file is not to be used.
bool SettleContestFiles(FILE* tickets, bool made_here) {
    for (int look = 0; look < 2; ++look) {
        if (!LockRange(tickets, 0, kTicketRecordSize)) break;
        long length = TBFileLength(tickets);
        bool fresh = (made_here && length == 0) || !Exists(kUserFileName);
        if (fresh) StartNewContest(tickets, length);
        ReleaseHeld(tickets, 0, size_t(kTicketRecordSize));
        if (fresh) return DoorOk;
        if (length >= kTicketRecordSize) return true;
        if (look == 0) dos::delay(1000);
    }
    ReportProblem("Ticket file %s is shorter than its header: delete it to start a new "
                  "contest.\n",
                  kTicketFileName);
    return false;
}

// Whether the counters of the two open files may be acted on, judged under
// the hold of the ticket header, which every ticket and a new contest hold
// while they write. While no winner is drawn the header counts the tickets:
// one entry past the count is what a node stopped between writing a ticket
// and its count leaves (the next ticket takes its place), and a torn last
// entry is what a node stopped inside an entry leaves; a count below 0, or
// further below the entries, would give out a ticket number that another
// caller holds, or tell callers that nobody has entered. A ticket names its
// holder by record number, so RTUSER.DAT cannot be empty while tickets exist:
// a caller registered now would take the place of an old ticket's holder.
// Such files are reported and left as they are. A header that cannot be read
// now is left to the steps that read it, which report it themselves.
bool CountersSound(FILE* tickets, FILE* users) {
    uint8_t raw[kTicketRecordSize];
    if (!ReadHeld(tickets, 0, raw, sizeof raw)) return true;
    long ticket_bytes = TBFileLength(tickets);
    long users_bytes = TBFileLength(users);
    ReleaseHeld(tickets, 0, sizeof raw);
    if (ticket_bytes < 0 || users_bytes < 0) return true;
    TicketHeader h;
    TBDecode(h, raw);
    long entries = (ticket_bytes - kTicketRecordSize) / kTicketRecordSize;
    bool drawn = h.winner != kNoWinner;
    if (!drawn && h.count < 0) {
        ReportProblem("Ticket file %s counts %ld tickets: it is damaged (rtcheck tells more).\n",
                      kTicketFileName, long(h.count));
        return false;
    }
    if (!drawn && long(h.count) < entries - 1) {
        ReportProblem("Ticket file %s counts %ld tickets but holds %ld: it is damaged (rtcheck "
                      "tells more).\n",
                      kTicketFileName, long(h.count), entries);
        return false;
    }
    bool tickets_exist = entries > 0 || (!drawn && h.count > 0);
    if (tickets_exist && WholeRecords(users_bytes) == 0) {
        ReportProblem("User data file %s is empty but %s holds tickets: the contest files are "
                      "damaged (rtcheck tells more).\n",
                      kUserFileName, kTicketFileName);
        return false;
    }
    return true;
}

// Nodes on other machines that share this directory must see this one's
// locks and writes; on a file system known to keep them local nothing is made
// or written. Whether the directory is on one, with what it is in `why`; file
// sharing is found out on the way (TBCheckForShareExe), as locks mean nothing
// until it is known to be there. Each node then holds its place in the
// presence file while it has the files open: a place whose node runs but
// whose lock does not show here tells a file system that keeps locks local,
// whatever it is called.
bool SharingProblem(char* why, size_t size) {
    CopyBounded(why, dos::shared_fs_problem(".").c_str(), size);
    if (why[0]) return true;
    TBCheckForShareExe();
    if (IsShare) CopyBounded(why, dos::presence_enter(kPresenceFileName).c_str(), size);
    return why[0] != 0;
}

} // namespace

// The first run: the ticket file is made with an exclusive create, so only
// one node makes it; that node then empties RTUSER.DAT and writes the header
// under its hold of the header (SettleContestFiles). Deleting either file
// starts a new contest on the next visit.
void OpenContestFiles() {
    char why[512];
    if (SharingProblem(why, sizeof why)) {
        ReportProblem("contest directory is on %s\n", why);
        return;
    }
    bool made_here = false;
    if (!Exists(kTicketFileName)) {
        int16_t made = TBCreateNew(kTicketFileName);
        if (made < 0) ReportProblem("Cannot create ticket file.\n");
        made_here = made == 1;
    }
    // Every read here follows a seek, which empties the stream's buffer, so
    // it sees what the other nodes last wrote.
    TicketFile = fsopen(kTicketFileName, "rb+", dos::SH_DENYNO);
    bool tickets_usable = TicketFile && SettleContestFiles(TicketFile, made_here);
    UserFile = fsopen(kUserFileName, "rb+", dos::SH_DENYNO);
    // The caller search reads a block of records at a time, each under its
    // lock, after a seek that drops what the stream had read ahead (see
    // fsread). The stream fills its buffer from offsets that are multiples of
    // the buffer's size, so a block that is a whole number of buffers and
    // starts on one reads each byte of the file once; a block of 64 records
    // read the buffer it ended in again with the next block.
    if (UserFile) std::setvbuf(UserFile, user_stream_buffer, _IOFBF, sizeof user_stream_buffer);
    if (!UserFile) ReportProblem("Cannot open user data file %s.\n", kUserFileName);
    if (!TicketFile) ReportProblem("Cannot open ticket file %s.\n", kTicketFileName);
    if (tickets_usable && UserFile && !CountersSound(TicketFile, UserFile)) tickets_usable = false;
    if (TicketFile && !tickets_usable) {
        dos::fclose(TicketFile);
        TicketFile = nullptr;
    }
}

void CloseContestFiles() {
    dos::presence_leave();
    // Every write was flushed and checked; a close that fails still says the
    // file is not as it should be.
    if (UserFile && !TBCloseChecked(UserFile))
        ReportProblem("Cannot close user data file %s.\n", kUserFileName);
    if (TicketFile && !TBCloseChecked(TicketFile))
        ReportProblem("Cannot close ticket file %s.\n", kTicketFileName);
    UserFile = nullptr;
    TicketFile = nullptr;
}

int16_t FindOrAddCaller() {
    if (!UserFile) return 0;
    long length = TBFileLength(UserFile);
    long searched = WholeRecords(length);
    if (long found = SearchCallers(0, searched)) return FoundCaller(found);

    if (!DayFits(Today)) {
        ReportProblem("Today's date does not fit the contest files' day fields.\n");
        return 0;
    }
    Caller = CallerRecord{};
    CopyBounded(Caller.name, TDUserName, sizeof Caller.name);
    AskForAddress();
    Caller.last_date = int32_t(uint32_t(Today));
    Caller.day_count = Caller.week_count = Caller.month_count = Caller.contest_count = 0;
    CallerRecord answers = Caller;

    uint8_t rec[kCallerRecordSize];
    for (;;) {
        length = TBFileLength(UserFile);
        if (length > searched * kCallerRecordSize) {
            // Another node added callers while this one answered: this caller
            // may be among them.
            if (long found = SearchCallers(searched, WholeRecords(length)))
                return FoundCaller(found);
            searched = WholeRecords(length);
        }
        if (length < 0) break;
        if (length % kCallerRecordSize != 0) {
            // A record that did not go in whole (a node stopped in the middle
            // of its append): cut it off, under the lock an append of that
            // record would hold, and say so on this node's screen.
            long whole = WholeRecords(length) * kCallerRecordSize;
            if (!LockRange(UserFile, whole, kCallerRecordSize)) break;
            bool cut =
                TBFileLength(UserFile) == length && dos::chsize(dos::fileno(UserFile), whole) == 0;
            ReleaseHeld(UserFile, whole, size_t(kCallerRecordSize));
            if (cut)
                dos::printf("%s ended inside a record: the %ld bytes after record %ld were cut "
                            "off.\n",
                            kUserFileName, length - whole, WholeRecords(length));
            if (TBFileLength(UserFile) % kCallerRecordSize != 0) break;
            continue;
        }
        // A file whose next record number would not fit in a ticket takes no
        // new caller.
        if (WholeRecords(length) >= kMaxRecordNumber ||
            !LockRange(UserFile, length, kCallerRecordSize))
            break;
        if (TBFileLength(UserFile) != length) {
            ReleaseHeld(UserFile, length, size_t(kCallerRecordSize));
            continue;
        }
        Caller = answers;
        TBEncode(Caller, rec);
        if (!WriteHeld(UserFile, length, rec, sizeof rec)) break;
        int16_t added = int16_t(std::ftell(UserFile) / kCallerRecordSize);
        TDLog("registered as caller %d", added);
        return added;
    }
    Caller = answers;
    ReportProblem("Cannot add user to data file.\n");
    return int16_t(WholeRecords(TBFileLength(UserFile)));
}
