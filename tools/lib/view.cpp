// The contest as the page and the bulletin show it (tools/lib/view.h).
#include "tools/lib/view.h"

#include "contest/contest.h"
#include "pc/crt.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace tools {

// A real date has tm_mday from 1 to 31, so 0 can only mark a time with no calendar day. `day` is
// left untouched then; callers must test the result before they use it.
bool LocalDayNumber(long long t, long long& day) {
    std::tm tm = dos::local_day(t);
    if (tm.tm_mday == 0) return false;
    day = DayNumber(tm);
    return true;
}

// Day 0 gives "01/01/1970", or "01/01" without the year.
std::string DayText(long long day, bool with_year) {
    dos::civil_date c = dos::civil_from_days(day);
    char buf[48];
    if (with_year)
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04lld", c.month, c.day,
                      static_cast<long long>(c.year));
    else
        std::snprintf(buf, sizeof buf, "%02d/%02d", c.month, c.day);
    return buf;
}

std::string TimeDayText(long long t) {
    long long day;
    return LocalDayNumber(t, day) ? DayText(day) : "--/--/----";
}

// One pass over the tickets gathers days and latest dates, then the callers are ranked, the chart
// is filled and the winner is looked up. The winner comes after the sort because v.winner is an
// index into the sorted list.
ContestView BuildContestView(const ContestSnapshot& snap) {
    ContestView v;
    v.tickets = TicketsInDrawing(snap);
    v.entrants = long(snap.callers.size());
    std::vector<int32_t> per = TicketsPerCaller(snap);
    // Records count from 1, so slot 0 stays unused and a record number indexes directly.
    std::vector<long long> last(snap.callers.size() + 1, 0);
    // A flag of its own, because day 0 is a real day and cannot stand for "none".
    std::vector<bool> has_last(snap.callers.size() + 1, false);
    std::vector<long long> ticket_days;
    for (long i = 0; i < v.tickets; ++i) {
        const TicketEntry& e = snap.entries[size_t(i)];
        long long day = 0;
        // A ticket without a usable date still counts in v.tickets, but adds nothing to the chart
        // or to its holder's latest day.
        bool dated = LocalDayNumber(DayField(e.date), day);
        if (dated) ticket_days.push_back(day);
        long holder = e.record;
        // This range test must come before `last` and `has_last` are indexed with the record
        // number from the file.
        if (holder < 1 || holder > v.entrants) {
            ++v.unheld;
        } else if (dated && (!has_last[size_t(holder)] || day > last[size_t(holder)])) {
            last[size_t(holder)] = day;
            has_last[size_t(holder)] = true;
        }
    }
    for (long r = 1; r <= v.entrants; ++r) {
        RankedCaller c;
        c.record = r;
        c.name = snap.callers[size_t(r - 1)].name;
        c.tickets = per[size_t(r)];
        c.has_last = has_last[size_t(r)];
        c.last_day = last[size_t(r)];
        if (c.tickets > 0) ++v.holders;
        v.callers.push_back(c);
    }
    // Stable, so callers with equal tickets stay in record order.
    std::stable_sort(
        v.callers.begin(), v.callers.end(),
        [](const RankedCaller& a, const RankedCaller& b) { return a.tickets > b.tickets; });
    // Needs the sorted order: an equal count takes the rank above it, any other its own position.
    // Tickets 5, 3, 3, 1 get ranks 1, 2, 2, 4.
    for (size_t i = 0; i < v.callers.size(); ++i)
        v.callers[i].rank = i > 0 && v.callers[i].tickets == v.callers[i - 1].tickets
                                ? v.callers[i - 1].rank
                                : long(i + 1);
    // Tickets on days 100, 102 and 102 give the counts 1, 0, 2 for days 100 to 102. With no dated
    // ticket there is no minimum to read, and v.days stays empty.
    if (!ticket_days.empty()) {
        auto [lo, hi] = std::minmax_element(ticket_days.begin(), ticket_days.end());
        long long first = *lo;
        v.days.reserve(size_t(*hi - first + 1));
        for (long long d = first; d <= *hi; ++d) v.days.push_back({d, 0});
        for (long long d : ticket_days) ++v.days[size_t(d - first)].tickets;
    }
    v.has_header = snap.has_header;
    v.drawn = snap.has_header && snap.header.winner != kNoWinner;
    if (v.drawn) {
        v.winner_record = snap.header.winner;
        // A winner record that matches no caller leaves v.winner at -1, though v.drawn is true.
        for (size_t i = 0; i < v.callers.size(); ++i)
            if (v.callers[i].record == v.winner_record) v.winner = int(i);
        // Once a winner is drawn, the header's count field is read as a date.
        v.has_winning_day = LocalDayNumber(DayField(snap.header.count), v.winning_day);
    }
    return v;
}

// Relies on v.days being in ascending order. Days without tickets are skipped, so the quiet days
// from AddContestDays don't change the result.
DaySummary SummariseDays(const ContestView& v) {
    DaySummary s;
    for (const DayCount& d : v.days) {
        if (d.tickets <= 0) continue;
        if (!s.any) s.first = d.day;
        s.any = true;
        s.last = d.day;
        ++s.days_with;
        // Strictly greater, so the earliest of equal days wins: counts 2, 5, 5 pick the second
        // day.
        if (d.tickets > s.busiest) {
            s.busiest = d.tickets;
            s.busiest_day = d.day;
        }
    }
    return s;
}

void AddContestDays(ContestView& v, const ContestSettings& s, long long max_days) {
    long long first, last, today;
    if (s.start == 0 || s.end == kNeverOver || !LocalDayNumber(s.start, first) ||
        !LocalDayNumber(s.end, last) || !LocalDayNumber(s.today, today))
        return;
    last = std::min(last, today);
    if (!v.days.empty()) {
        first = std::min(first, v.days.front().day);
        last = std::max(last, v.days.back().day);
    }
    // Both ends count: days 0 to 999 make 1000 and pass the default limit. `last` falls before
    // `first` when the contest is still to come and no ticket is dated. v.days is then kept as it
    // was.
    if (last < first || last - first + 1 > max_days) return;
    std::vector<DayCount> days;
    for (long long d = first; d <= last; ++d) days.push_back({d, 0});
    // The range was widened to hold the old days, so each index fits.
    for (const DayCount& d : v.days) days[size_t(d.day - first)].tickets = d.tickets;
    v.days = std::move(days);
}

std::string Plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A drawn winner outranks the dates. A `today` equal to the start or the end still counts as open.
std::string ContestStatus(const ContestView& v, const ContestSettings& s) {
    if (v.drawn) return "winner drawn";
    if (s.today < s.start) return "not started yet";
    if (s.today > s.end) return "over; the winner is drawn at the next visit";
    return "open";
}

std::string WindowText(const ContestSettings& s) {
    // The defaults are sorted out before formatting, or a start of 0 would print as a date around
    // 01/01/1970.
    bool has_start = s.start != 0, has_end = s.end != kNeverOver;
    if (!has_start && !has_end) return "no dates set";
    if (!has_start) return "until " + TimeDayText(s.end);
    if (!has_end) return "from " + TimeDayText(s.start) + ", no end date";
    return TimeDayText(s.start) + " to " + TimeDayText(s.end);
}

std::string LimitsText(const ContestSettings& s) {
    return std::to_string(s.day_limit) + " a day, " + std::to_string(s.week_limit) + " a week, " +
           std::to_string(s.month_limit) + " a month, " + std::to_string(s.contest_limit) +
           " in the whole contest";
}

} // namespace tools
