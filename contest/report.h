// The contest report: the state of the contest from RTUSER.DAT and
// RTTICKET.DAT, for the sysop. It reads the files as the checker does
// (contest/checker.h): deny-none, without locks, never writing.
#pragma once

#include <cstdio>

// Prints to `out` the number of tickets, each entrant (every record of
// RTUSER.DAT, in record order) with the tickets of the drawing that name it
// and its last date (MM/DD/YYYY, local time), and the winner when drawn: name,
// tickets and the winning ticket's day. With `csv` only the entrants, as CSV
// with the header line name,tickets,last_date (RFC 4180: CR LF line ends,
// a field with a comma, quote or line end in quotes, quotes doubled).
// A directory without either file yet is a contest before its first visit:
// no tickets, no entrants. Returns 0, or 2 when the files cannot be read (the
// reason on `err`).
int ReportContest(const char* dir, bool csv, FILE* out, FILE* err);

// Prints to `out` the winner's line of the report and, below it, the lines
// the sysop reaches the winner by: the two address lines, city and state, zip
// code and phone. Only the sysop runs it: neither the page nor the bulletin
// ever shows them. Returns 0, or 2 when the files cannot be read.
int ReportWinner(const char* dir, FILE* out, FILE* err);
