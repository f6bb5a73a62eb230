// The contest-file checker, and the snapshot of RTUSER.DAT and RTTICKET.DAT
// it shares with the contest report. The records are decoded by the door's
// own decoders (files.cpp).
#include "contest/checker.h"

#include "pc/crt.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The checker's messages spell both file names out in their texts, so a name changed here has to
// be changed there as well.
const char kUserFileName[] = "RTUSER.DAT";
const char kTicketFileName[] = "RTTICKET.DAT";

// A null, empty or "." directory gives the bare file name. Otherwise a slash is added only where
// one is needed: "games" gives "games/RTUSER.DAT", while "games/" is joined as it stands.
std::string PathIn(const char* dir, const char* name) {
    if (!dir || !*dir || std::strcmp(dir, ".") == 0) return name;
    std::string path = dir;
    char last = path.back();
    // A colon counts as a separator because "C:" means the current directory of that drive; "C:/"
    // would be its root.
    if (last != '/' && last != '\\' && last != ':') path += '/';
    return path + name;
}

// The whole file as it is now, read without a lock. A door may be writing
// it: the snapshot is what the reads returned.
bool ReadWhole(const char* dir, const char* name, std::vector<uint8_t>& bytes, char* error,
               size_t error_size) {
    std::string path = PathIn(dir, name);
    FILE* f = dos::fsopen(path.c_str(), "rb", dos::SH_DENYNO);
    if (!f) {
        std::snprintf(error, error_size, "cannot open %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    bytes.clear();
    uint8_t block[65536];
    size_t got;
    // A result of 0 means either the end of the file or a read error, so the loop ends the same
    // way for both and ferror has to tell them apart.
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    // Asked before the close, since the stream may not be used afterwards.
    bool failed = std::ferror(f) != 0;
    dos::fclose(f);
    if (failed) {
        std::snprintf(error, error_size, "cannot read %s", path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool LoadContestSnapshot(const char* dir, ContestSnapshot& snap, char* error, size_t error_size,
                         bool new_when_absent) {
    // Whatever an earlier load left is dropped first, so a failed load cannot leave old records
    // behind.
    snap = ContestSnapshot{};
    // The directory itself must exist, or a mistyped name would pass for a new contest. Both files
    // must be absent too: when just one is missing, the normal path below reports it as an error.
    if (new_when_absent && dos::access(dir && *dir ? dir : ".", 0) == 0 &&
        dos::access(PathIn(dir, kTicketFileName).c_str(), 0) != 0 &&
        dos::access(PathIn(dir, kUserFileName).c_str(), 0) != 0) {
        snap.has_header = true;
        snap.none_yet = true;
        return true;
    }
    // The ticket file first: a door raises the caller's counts and appends
    // the caller's record before it writes the ticket, so every ticket read
    // here has its holder and its count in the caller file read after it.
    std::vector<uint8_t> users, tickets;
    if (!ReadWhole(dir, kTicketFileName, tickets, error, error_size) ||
        !ReadWhole(dir, kUserFileName, users, error, error_size))
        return false;
    // The lengths are kept beside the records because the loops below drop a torn tail; the
    // checker finds it from these.
    snap.user_bytes = long(users.size());
    snap.ticket_bytes = long(tickets.size());
    // Whole records only: with 288-byte records, 600 bytes give records at 0 and 288, and the last
    // 24 bytes are left out.
    for (size_t at = 0; at + kCallerRecordSize <= users.size(); at += kCallerRecordSize) {
        CallerRecord rec{};
        TBDecode(rec, users.data() + at);
        snap.callers.push_back(rec);
    }
    // A shorter file is still a successful load. It leaves has_header false, which the checker
    // reports.
    if (tickets.size() >= size_t(kTicketRecordSize)) {
        snap.has_header = true;
        TBDecode(snap.header, tickets.data());
        // The header is as long as an entry, so the entries start one record in. A 20-byte file
        // gives entries at 6 and 12 and leaves 2 bytes.
        for (size_t at = kTicketRecordSize; at + kTicketRecordSize <= tickets.size();
             at += kTicketRecordSize) {
            TicketEntry e{};
            TBDecode(e, tickets.data() + at);
            snap.entries.push_back(e);
        }
    }
    return true;
}

long TicketsInDrawing(const ContestSnapshot& snap) {
    long present = long(snap.entries.size());
    // Once a winner is drawn, the header's count holds the winning day, so it can no longer limit
    // the entries.
    if (snap.header.winner != kNoWinner) return present;
    if (snap.header.count < 0) return 0;
    // The smaller of the two: a count of 5 with 3 entries gives 3, a count of 2 with 3 entries
    // gives 2.
    return snap.header.count < present ? long(snap.header.count) : present;
}

std::vector<int32_t> TicketsPerCaller(const ContestSnapshot& snap) {
    // One element more than there are callers, so that a record number is its own index.
    std::vector<int32_t> per(snap.callers.size() + 1, 0);
    long tickets = TicketsInDrawing(snap);
    for (long i = 0; i < tickets; ++i) {
        long holder = snap.entries[size_t(i)].record;
        if (holder >= 1 && holder <= long(snap.callers.size())) ++per[size_t(holder)];
    }
    return per;
}

int CheckContestSnapshot(const ContestSnapshot& snap, CheckMode mode, FILE* out) {
    int violations = 0;
    // The arguments reach fprintf unconverted, so each must have the type its conversion names;
    // hence the casts to long and int at the calls.
    auto violation = [&](const char* fmt, auto... args) {
        if constexpr (sizeof...(args) == 0)
            std::fputs(fmt, out); // a text without conversions, as it is
        else
            std::fprintf(out, fmt, args...);
        std::fputc('\n', out);
        ++violations;
    };
    // Leaves the violation count alone, so files with nothing but tolerated states still end in
    // the OK line.
    auto tolerated = [&](const char* fmt, auto... args) {
        std::fputs("tolerated: ", out);
        std::fprintf(out, fmt, args...);
        std::fputc('\n', out);
    };
    const bool after_crash = mode == kCheckAfterCrash;
    const long callers = long(snap.callers.size());
    const long present = long(snap.entries.size());

    // A torn tail does not end the check; the whole records before it are still compared below.
    if (snap.user_bytes % kCallerRecordSize != 0)
        violation("RTUSER.DAT: %ld bytes is not a whole number of %ld-byte records (%ld bytes "
                  "past record %ld)",
                  snap.user_bytes, kCallerRecordSize, snap.user_bytes % kCallerRecordSize, callers);
    if (!snap.has_header) {
        // The door reports a ticket file shorter than its header and leaves
        // both files alone; deleting it starts a new contest.
        violation("RTTICKET.DAT: %ld bytes, too short for its %ld-byte header (the door refuses "
                  "it; delete it to start a new contest)",
                  snap.ticket_bytes, kTicketRecordSize);
        return violations;
    }
    if ((snap.ticket_bytes - kTicketRecordSize) % kTicketRecordSize != 0)
        violation("RTTICKET.DAT: %ld bytes is not the header and whole %ld-byte entries (%ld "
                  "bytes past entry %ld)",
                  snap.ticket_bytes, kTicketRecordSize,
                  (snap.ticket_bytes - kTicketRecordSize) % kTicketRecordSize, present);

    const TicketHeader& h = snap.header;
    if (h.winner == kNoWinner) {
        if (h.count < 0) {
            violation("RTTICKET.DAT: header count %ld is below 0", long(h.count));
        } else if (h.count > present) {
            violation("RTTICKET.DAT: header counts %ld tickets but %ld entries are present",
                      long(h.count), present);
        } else if (h.count < present) {
            // Exactly one extra entry is accepted: a count of 4 with 5 entries is tolerated, with
            // 6 it is a violation in either mode.
            if (after_crash && present == long(h.count) + 1)
                tolerated("RTTICKET.DAT: entry %ld past the header count %ld (a ticket whose "
                          "header was not written; the next ticket takes its place)",
                          present, long(h.count));
            else
                violation("RTTICKET.DAT: header counts %ld tickets but %ld entries are present",
                          long(h.count), present);
        }
    } else if (h.winner < 1 || h.winner > callers) {
        violation("RTTICKET.DAT: winner record %d is not in RTUSER.DAT (%ld records)",
                  int(h.winner), callers);
    } else {
        // The drawing copies the winning entry into the header.
        bool found = false;
        for (const TicketEntry& e : snap.entries)
            if (e.record == h.winner && e.date == h.count) found = true;
        if (!found)
            violation("RTTICKET.DAT: winner record %d holds no ticket of the winning day %ld",
                      int(h.winner), long(h.count));
    }

    // The count is consulted only before the drawing, when it is a number of tickets. Returning
    // here saves a further line for every ticket.
    if (callers == 0 && (present > 0 || (h.winner == kNoWinner && h.count > 0))) {
        // Every ticket would name a record that is not there; the door
        // refuses the files rather than register a caller in an old
        // holder's place.
        violation("RTUSER.DAT: no caller record, but RTTICKET.DAT holds tickets (the door "
                  "refuses the files)");
        return violations;
    }
    // Covers every entry present, even one past the header's count, which TicketsPerCaller leaves
    // out.
    for (long i = 0; i < present; ++i) {
        long holder = snap.entries[size_t(i)].record;
        if (holder < 1 || holder > callers)
            violation("RTTICKET.DAT: ticket %ld names record %ld, not in RTUSER.DAT (%ld "
                      "records)",
                      i + 1, holder, callers);
    }

    std::vector<int32_t> per = TicketsPerCaller(snap);
    for (long r = 1; r <= callers; ++r) {
        const CallerRecord& c = snap.callers[size_t(r - 1)];
        long count = c.contest_count, held = per[size_t(r)];
        if (count == held) continue;
        // An entry past the count is not in `held`, so a caller with contest count 3 and two
        // counted tickets is tolerated after a crash. A count below the tickets is a violation in
        // both modes.
        if (after_crash && count > held)
            tolerated("RTUSER.DAT: record %ld (%s) has contest count %ld, %ld tickets name it "
                      "(counts raised for a ticket that was never issued)",
                      r, c.name, count, held);
        else
            violation("RTUSER.DAT: record %ld (%s) has contest count %ld, but %ld tickets name "
                      "it",
                      r, c.name, count, held);
    }
    return violations;
}

int CheckContestFiles(const char* dir, CheckMode mode, FILE* out) {
    ContestSnapshot snap;
    char error[512];
    if (!LoadContestSnapshot(dir, snap, error, sizeof error)) {
        std::fprintf(out, "%s\n", error);
        return kCheckUnreadable;
    }
    int violations = CheckContestSnapshot(snap, mode, out);
    if (violations) {
        std::fprintf(out, "%d problem%s found\n", violations, violations == 1 ? "" : "s");
        return kCheckViolations;
    }
    // Prints the tickets of the drawing rather than the entries present, so a tolerated extra
    // entry is not included.
    std::fprintf(out, "OK: %ld callers, %ld tickets%s\n", long(snap.callers.size()),
                 TicketsInDrawing(snap), snap.header.winner != kNoWinner ? ", winner drawn" : "");
    return kCheckClean;
}
