// What the page and the bulletin show of the contest, for rtreport: the
// callers ranked by tickets, the tickets per day, the winner, and the
// configuration's dates and limits when one is named. Made from the snapshot
// of the contest files that the report and the checker read
// (contest/checker.h).
//
// Neither shows an address or a phone number: only the names, the tickets and
// their days. Names are kept as they are stored; the page and the bulletin
// show their control bytes as tools/lib/visible.h says.
#pragma once

#include "contest/checker.h"

#include <string>
#include <vector>

namespace tools {

// ---- the settings, when a configuration file is named ----

struct ContestSettings {
    std::string bbs_name; // the third line of the configuration, as stored
    long long start = 0;  // ContestStart
    long long end = 0;    // ContestEnd
    long day_limit = 0, week_limit = 0, month_limit = 0, contest_limit = 0;
    long long today = 0; // local midnight of today
};

// ---- calendar days ----

// The local calendar day of a calendar time as a day number (days since
// 1970, as the door counts its days); false beyond the host's calendar.
bool LocalDayNumber(long long t, long long& day);
// "MM/DD/YYYY", the door's own form, or "MM/DD".
std::string DayText(long long day, bool with_year = true);
// DayText of the local day of a calendar time, "--/--/----" for none.
std::string TimeDayText(long long t);

// ---- what both show ----

struct RankedCaller {
    long record = 0;  // in RTUSER.DAT, from 1
    std::string name; // as stored
    long tickets = 0; // tickets of the drawing that name the record
    long rank = 0;    // 1 for the most tickets; equal tickets, equal rank
    bool has_last = false;
    long long last_day = 0; // the day of the caller's latest ticket
};

struct DayCount {
    long long day; // days since 1970, local calendar
    long tickets;
};

struct ContestView {
    long tickets = 0;                  // in the drawing
    long entrants = 0;                 // records of RTUSER.DAT
    long holders = 0;                  // callers holding at least one ticket
    long unheld = 0;                   // tickets naming no record of RTUSER.DAT
    std::vector<RankedCaller> callers; // most tickets first, then in record order
    std::vector<DayCount> days;        // every day from the first ticket's to the last's
    bool has_header = false;
    bool drawn = false;
    long winner_record = 0;
    int winner = -1; // index into callers, -1 when not drawn or not a record
    long long winning_day = 0;
    bool has_winning_day = false;
};

ContestView BuildContestView(const ContestSnapshot& snap);

// The days that saw tickets.
struct DaySummary {
    bool any = false;              // a ticket with a day
    long long first = 0, last = 0; // the first and the last ticket's day
    long days_with = 0;            // days with at least one ticket
    long long busiest_day = 0;     // the first day with the most tickets
    long busiest = 0;
};

DaySummary SummariseDays(const ContestView& v);

// Adds the quiet days of the contest window to the days of the chart: from
// the first contest day (or the first ticket's, if earlier) to the last one
// or today, whichever is earlier (or the last ticket's, if later). Nothing
// is added when the window has no start or no end, or is longer than
// `max_days`.
void AddContestDays(ContestView& v, const ContestSettings& s, long long max_days = 1000);

std::string Plural(long n, const char* one, const char* many);
// Where the contest stands by the configuration's dates.
std::string ContestStatus(const ContestView& v, const ContestSettings& s);
// The contest's days; the defaults (START= 0, END= the latest time) are no
// dates.
std::string WindowText(const ContestSettings& s);
// The limits per caller, in words.
std::string LimitsText(const ContestSettings& s);

} // namespace tools
