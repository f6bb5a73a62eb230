// The contest-file checker and the snapshot of the two contest files that it
// and the contest report read.
//
// Both only read. They open RTUSER.DAT and RTTICKET.DAT through the DOS file
// layer with deny-none sharing, as the door does, and read them with plain
// stream reads that take no lock, so a door running on the same files is
// never held up. A snapshot taken while a door writes may catch a ticket
// half-way (see the after-crash mode below); run the checker again, or on a
// quiet board, before acting on what it says.
#pragma once

#include "contest/contest.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// ---- the snapshot ----

struct ContestSnapshot {
    long user_bytes = 0;               // length of RTUSER.DAT
    long ticket_bytes = 0;             // length of RTTICKET.DAT
    std::vector<CallerRecord> callers; // the whole 288-byte records, from record 1
    bool has_header = false;           // RTTICKET.DAT holds its 6-byte header
    TicketHeader header{kNoWinner, 0};
    std::vector<TicketEntry> entries; // the whole entries after the header, from ticket 1
    bool none_yet = false;            // neither file is there yet: a contest before its first visit
};

// Reads both files of `dir` (the DOS layer's names: "." or "" for the
// current directory). False when either cannot be opened or read; `error`
// then holds a one-line reason (without a line end). With `new_when_absent`,
// a directory that holds neither file yet gives the contest the first visit
// starts (a header, no winner, nothing else) with `none_yet` set.
bool LoadContestSnapshot(const char* dir, ContestSnapshot& snap, char* error, size_t error_size,
                         bool new_when_absent = false);

// The entries that are tickets of the drawing: while no winner is drawn the
// first `count` entries (or all there are, when the file holds fewer); after
// the drawing every entry.
long TicketsInDrawing(const ContestSnapshot& snap);

// For each record number 1..callers (index 0 unused), how many tickets of the
// drawing name it. Entries naming no record are not counted.
std::vector<int32_t> TicketsPerCaller(const ContestSnapshot& snap);

// ---- the checker ----

enum CheckMode {
    // Every invariant as the door keeps it between visits.
    kCheckStrict,
    // What a door killed part-way through a ticket may leave, accepted with a
    // note. A ticket is written in three steps: the caller's record with its
    // counts raised, then the ticket's entry past the last one, then the
    // header's count. A door killed after the first step leaves a caller whose
    // contest count is above the tickets that name it; killed after the
    // second, it also leaves one entry past the header's count, which the
    // next ticket overwrites. Neither was ever shown to a caller: the ticket
    // number is shown only after the header is written. So this mode accepts
    // a contest count above the caller's tickets and one entry past the count.
    // A count below the tickets, a missing counted entry, a torn record and a
    // holder or winner that is not a record stay violations.
    kCheckAfterCrash,
};

// Results of CheckContestFiles (and the exit codes of rtcheck).
constexpr int kCheckClean = 0;
constexpr int kCheckViolations = 1;
constexpr int kCheckUnreadable = 2;

// Checks a snapshot: each violation, and in the after-crash mode each
// tolerated state ("tolerated: ..."), goes to `out` on its own line. Returns
// the number of violations.
int CheckContestSnapshot(const ContestSnapshot& snap, CheckMode mode, FILE* out);

// Loads the files of `dir` and checks them; ends with a summary line. Returns
// kCheckClean, kCheckViolations, or kCheckUnreadable (with the reason on
// `out`).
int CheckContestFiles(const char* dir, CheckMode mode, FILE* out);
