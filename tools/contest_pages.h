// The contest at a glance, for rtreport: an HTML page for the sysop and an
// 80 by 24 ANSI bulletin for the callers, both made from the snapshot of the
// contest files that the report and the checker read (contest/checker.h).
//
// Neither shows an address or a phone number: only the names, the tickets and
// their days. Names are shown as they are stored, their control bytes as
// tools/visible.h says (glyphs on the page, caret escapes in the bulletin).
//
// Header only: every file of tools/ is a program of its own.
#pragma once

#include "contest/checker.h"
#include "tools/visible.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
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

struct CivilDate {
    long long year;
    int month, day;
};

inline CivilDate CivilFromDays(long long z) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    int d = int(doy - (153 * mp + 2) / 5 + 1);
    int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

// The local calendar day of a calendar time (as the door's dates are kept).
inline bool LocalDay(long long t, long long& day) {
    time_t tt = time_t(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return false;
    day = DayNumber(tm);
    return true;
}

// "MM/DD/YYYY", the door's own form, or "MM/DD".
inline std::string DayText(long long day, bool with_year = true) {
    CivilDate c = CivilFromDays(day);
    char buf[48];
    if (with_year)
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04lld", c.month, c.day, c.year);
    else
        std::snprintf(buf, sizeof buf, "%02d/%02d", c.month, c.day);
    return buf;
}

inline std::string TimeDayText(long long t) {
    long long day;
    return LocalDay(t, day) ? DayText(day) : "--/--/----";
}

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

inline ContestView BuildContestView(const ContestSnapshot& snap) {
    ContestView v;
    v.tickets = TicketsInDrawing(snap);
    v.entrants = long(snap.callers.size());
    std::vector<int32_t> per = TicketsPerCaller(snap);
    std::vector<long long> last(snap.callers.size() + 1, 0);
    std::vector<bool> has_last(snap.callers.size() + 1, false);
    std::vector<long long> ticket_days;
    for (long i = 0; i < v.tickets; ++i) {
        const TicketEntry& e = snap.entries[size_t(i)];
        long long day = 0;
        bool dated = LocalDay(DayField(e.date), day);
        if (dated) ticket_days.push_back(day);
        long holder = e.record;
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
    std::stable_sort(
        v.callers.begin(), v.callers.end(),
        [](const RankedCaller& a, const RankedCaller& b) { return a.tickets > b.tickets; });
    for (size_t i = 0; i < v.callers.size(); ++i)
        v.callers[i].rank = i > 0 && v.callers[i].tickets == v.callers[i - 1].tickets
                                ? v.callers[i - 1].rank
                                : long(i + 1);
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
        for (size_t i = 0; i < v.callers.size(); ++i)
            if (v.callers[i].record == v.winner_record) v.winner = int(i);
        v.has_winning_day = LocalDay(DayField(snap.header.count), v.winning_day);
    }
    return v;
}

// The days that saw tickets.
struct DaySummary {
    bool any = false;              // a ticket with a day
    long long first = 0, last = 0; // the first and the last ticket's day
    long days_with = 0;            // days with at least one ticket
    long long busiest_day = 0;     // the first day with the most tickets
    long busiest = 0;
};

inline DaySummary SummariseDays(const ContestView& v) {
    DaySummary s;
    for (const DayCount& d : v.days) {
        if (d.tickets <= 0) continue;
        if (!s.any) s.first = d.day;
        s.any = true;
        s.last = d.day;
        ++s.days_with;
        if (d.tickets > s.busiest) {
            s.busiest = d.tickets;
            s.busiest_day = d.day;
        }
    }
    return s;
}

// Adds the quiet days of the contest window to the days of the chart: from
// the first contest day (or the first ticket's, if earlier) to the last one
// or today, whichever is earlier (or the last ticket's, if later). Nothing
// is added when the window has no start or no end, or is longer than
// `max_days`.
inline void AddContestDays(ContestView& v, const ContestSettings& s, long long max_days = 1000) {
    long long first, last, today;
    if (s.start == 0 || s.end == kNeverOver || !LocalDay(s.start, first) ||
        !LocalDay(s.end, last) || !LocalDay(s.today, today))
        return;
    last = std::min(last, today);
    if (!v.days.empty()) {
        first = std::min(first, v.days.front().day);
        last = std::max(last, v.days.back().day);
    }
    if (last < first || last - first + 1 > max_days) return;
    std::vector<DayCount> days;
    for (long long d = first; d <= last; ++d) days.push_back({d, 0});
    for (const DayCount& d : v.days) days[size_t(d.day - first)].tickets = d.tickets;
    v.days = std::move(days);
}

// Days grouped for a chart of at most `max_bars` bars: each bar the same
// number of days, the last one perhaps fewer.
struct DayBin {
    long long first, last;
    long tickets;
};

inline std::vector<DayBin> BinDays(const std::vector<DayCount>& days, size_t max_bars,
                                   long* days_per_bar) {
    size_t per = days.empty() ? 1 : (days.size() + max_bars - 1) / max_bars;
    std::vector<DayBin> bins;
    for (size_t i = 0; i < days.size(); i += per) {
        DayBin b{days[i].day, days[i].day, 0};
        for (size_t j = i; j < days.size() && j < i + per; ++j) {
            b.tickets += days[j].tickets;
            b.last = days[j].day;
        }
        bins.push_back(b);
    }
    *days_per_bar = long(per);
    return bins;
}

inline std::string Plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Where the contest stands by the configuration's dates.
inline std::string ContestStatus(const ContestView& v, const ContestSettings& s) {
    if (v.drawn) return "winner drawn";
    if (s.today < s.start) return "not started yet";
    if (s.today > s.end) return "over; the winner is drawn at the next visit";
    return "open";
}

// The contest's days; the defaults (START= 0, END= the latest time) are no
// dates.
inline std::string WindowText(const ContestSettings& s) {
    bool has_start = s.start != 0, has_end = s.end != kNeverOver;
    if (!has_start && !has_end) return "no dates set";
    if (!has_start) return "until " + TimeDayText(s.end);
    if (!has_end) return "from " + TimeDayText(s.start) + ", no end date";
    return TimeDayText(s.start) + " to " + TimeDayText(s.end);
}

inline std::string LimitsText(const ContestSettings& s) {
    return std::to_string(s.day_limit) + " a day, " + std::to_string(s.week_limit) + " a week, " +
           std::to_string(s.month_limit) + " a month, " + std::to_string(s.contest_limit) +
           " in the whole contest";
}

// ---- the page ----

namespace html_detail {

// A round step for an axis from 0 to at least `top` with at most 5 steps.
inline long AxisStep(long top) {
    for (long scale = 1;; scale *= 10)
        for (long m : {1L, 2L, 5L})
            if (m * scale * 5 >= top) return m * scale;
}

inline std::string Pct(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f%%", value);
    return buf;
}

inline std::string Num(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

inline std::string Chart(const ContestView& v) {
    long per = 1;
    std::vector<DayBin> bins = BinDays(v.days, 366, &per);
    long top = 1;
    for (const DayBin& b : bins) top = std::max(top, b.tickets);
    long step = AxisStep(top);
    top = (top + step - 1) / step * step;
    bool years = CivilFromDays(v.days.front().day).year != CivilFromDays(v.days.back().day).year;

    // Two pictures side by side: the axis of tickets at a fixed width, and
    // the bars across the rest. Bars are placed in percent of the width and
    // the text in pixels, so the labels keep their size on any screen.
    const int height = 200, top_pad = 10, bottom = 52, plot = height - top_pad - bottom;
    auto y_of = [&](long value) { return top_pad + plot - double(plot) * double(value) / top; };
    std::string out = "<div class=\"chart\">\n";
    out += "<svg class=\"yaxis\" width=\"52\" height=\"" + std::to_string(height) +
           "\" aria-hidden=\"true\">\n";
    out += "<text class=\"axis-title\" transform=\"rotate(-90)\" x=\"-" +
           std::to_string(top_pad + plot / 2) +
           "\" y=\"13\" text-anchor=\"middle\">Tickets</text>\n";
    for (long t = 0; t <= top; t += step)
        out += "<text x=\"46\" y=\"" + Num(y_of(t) + 4) + "\" text-anchor=\"end\">" +
               std::to_string(t) + "</text>\n";
    out += "</svg>\n";
    out += "<svg class=\"plot\" height=\"" + std::to_string(height) +
           "\" role=\"img\" aria-label=\"Tickets issued per day\">\n";
    for (long t = 0; t <= top; t += step)
        out += "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"" + Num(y_of(t)) + "\" y2=\"" +
               Num(y_of(t)) + "\"/>\n";
    double width = 100.0 / double(bins.size());
    double gap = bins.size() <= 62 ? width * 0.2 : 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        const DayBin& b = bins[i];
        std::string when = DayText(b.first);
        if (b.last != b.first) when += " to " + DayText(b.last);
        out += "<rect class=\"bar\" x=\"" + Pct(double(i) * width + gap / 2) + "\" width=\"" +
               Pct(width - gap) + "\" y=\"" + Num(y_of(b.tickets)) + "\" height=\"" +
               Num(y_of(0) - y_of(b.tickets)) + "\"><title>" + when + ": " +
               Plural(b.tickets, "ticket", "tickets") + "</title></rect>\n";
    }
    out += "<line class=\"axis\" x1=\"0\" x2=\"100%\" y1=\"" + Num(y_of(0)) + "\" y2=\"" +
           Num(y_of(0)) + "\"/>\n";
    // At most six labels at even spaces, the first and the last bar always;
    // on a narrow screen only the first, the middle and the last.
    std::vector<size_t> wide, narrow{0};
    size_t labels = std::min<size_t>(bins.size(), 6);
    for (size_t k = 0; k < labels; ++k)
        wide.push_back(labels == 1 ? 0 : k * (bins.size() - 1) / (labels - 1));
    if (bins.size() > 2) narrow.push_back((bins.size() - 1) / 2);
    if (bins.size() > 1) narrow.push_back(bins.size() - 1);
    std::vector<size_t> all = wide;
    all.insert(all.end(), narrow.begin(), narrow.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (size_t i : all) {
        double x = (double(i) + 0.5) * width;
        // The first label starts at the left edge, the last ends at the
        // right one; the others are centred under their bars.
        const char* anchor = "middle";
        std::string at = Pct(x);
        if (bins.size() > 1 && i == 0) {
            anchor = "start";
            at = Pct(0);
        } else if (bins.size() > 1 && i == bins.size() - 1) {
            anchor = "end";
            at = Pct(100);
        }
        bool on_narrow = std::find(narrow.begin(), narrow.end(), i) != narrow.end();
        bool on_wide = std::find(wide.begin(), wide.end(), i) != wide.end();
        std::string cls = on_narrow && on_wide ? ""
                          : on_wide            ? " class=\"wide\""
                                               : " class=\"narrow\"";
        out += "<g" + cls + "><line class=\"axis\" x1=\"" + Pct(x) + "\" x2=\"" + Pct(x) +
               "\" y1=\"" + Num(y_of(0)) + "\" y2=\"" + Num(y_of(0) + 5) + "\"/>";
        out += "<text x=\"" + at + "\" y=\"" + Num(y_of(0) + 19) + "\" text-anchor=\"" + anchor +
               "\">" + DayText(bins[i].first, years) + "</text></g>\n";
    }
    std::string axis = "Day of issue";
    if (per > 1) axis = "Days of issue, " + std::to_string(per) + " days a bar";
    if (!years) axis += " (" + std::to_string(CivilFromDays(v.days.front().day).year) + ")";
    out += "<text class=\"axis-title\" x=\"50%\" y=\"" + std::to_string(height - 6) +
           "\" text-anchor=\"middle\">" + axis + "</text>\n";
    out += "</svg>\n</div>\n";
    return out;
}

constexpr const char* kStyle = R"(:root { color-scheme: light; }
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body { margin: 0 auto; padding: 1rem; max-width: 50rem; color: #1f2328; background: #fff;
  font: 16px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
h1 { font-size: 1.6rem; line-height: 1.2; margin: 0 0 .25rem; }
h2 { font-size: 1.15rem; margin: 1.5rem 0 .6rem; padding-bottom: .2rem; border-bottom: 1px solid #d0d7de; }
p { margin: .3rem 0; }
.sub, .note { color: #59636e; }
.note { font-size: .9rem; }
.problem { color: #a40e26; font-weight: 600; }
.winner { margin: 1rem 0; padding: .7rem .9rem; border: 2px solid #bf8700; border-radius: .4rem; background: #fff8c5; }
.winner strong { font-size: 1.2rem; overflow-wrap: anywhere; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: .2rem 1rem; margin: 0; }
dl.facts dt { color: #59636e; }
dl.facts dd { margin: 0; font-variant-numeric: tabular-nums; overflow-wrap: anywhere; }
.chart { display: flex; width: 100%; }
.chart svg { display: block; font-size: 12px; fill: #1f2328; }
.chart .plot { flex: 1 1 auto; width: 100%; min-width: 0; overflow: visible; }
.chart .yaxis { flex: 0 0 52px; }
.chart .bar { fill: #0969da; }
.chart .grid { stroke: #d8dee4; stroke-width: 1; }
.chart .axis { stroke: #59636e; stroke-width: 1; }
.chart .axis-title { font-weight: 600; fill: #59636e; }
table { width: 100%; border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { padding: .3rem .4rem; border-bottom: 1px solid #e6eaef; text-align: left; vertical-align: middle; }
th { font-size: .85rem; color: #59636e; font-weight: 600; }
.num { text-align: right; white-space: nowrap; }
td.name { overflow-wrap: anywhere; }
td.bar { width: 30%; min-width: 4rem; }
td.bar svg { display: block; width: 100%; height: .8rem; }
td.bar rect { fill: #1a7f37; }
tr.won td { background: #fff8c5; font-weight: 600; }
tr.won td.bar rect { fill: #bf8700; }
footer { margin-top: 1.5rem; }
.chart .narrow { display: none; }
@media (max-width: 36rem) {
  body { padding: .6rem; font-size: 15px; }
  .chart .wide { display: none; }
  .chart .narrow { display: inline; }
  th.last, td.last { display: none; }
  td.bar { width: 22%; }
}
@media print {
  body { max-width: none; padding: 0; font-size: 11pt; }
  h2 { break-after: avoid; }
  tr, .chart, .winner, dl.facts { break-inside: avoid; }
  .winner, tr.won td { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

} // namespace html_detail

// The page: one HTML document with its style and its pictures inside, no
// script and nothing loaded from anywhere else. `settings` is null when no
// configuration is named; `now` is when the page is made.
inline std::string RenderContestHtml(const ContestView& v, const ContestSettings* settings,
                                     long long now) {
    using namespace html_detail;
    std::string title = "Raffleton contest";
    std::string bbs = settings ? HtmlText(settings->bbs_name) : "";
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                      "style-src 'unsafe-inline'\">\n"
                      "<meta name=\"generator\" content=\"rtreport\">\n";
    out += "<title>" + title + (bbs.empty() ? "" : ": " + bbs) + "</title>\n";
    out += "<style>\n" + std::string(kStyle) + "</style>\n</head>\n<body>\n<header>\n";
    out += "<h1>" + title + "</h1>\n";
    if (!bbs.empty()) out += "<p class=\"sub\">" + bbs + "</p>\n";
    out += "<p class=\"sub\">As of " + TimeDayText(now) + "</p>\n</header>\n";

    if (!v.has_header)
        out += "<p class=\"problem\">RTTICKET.DAT has no header: the next visit starts a new "
               "contest.</p>\n";
    if (v.drawn) {
        out += "<section class=\"winner\" id=\"winner\">\n";
        if (v.winner >= 0) {
            const RankedCaller& w = v.callers[size_t(v.winner)];
            out += "<p>Winner: <strong>" + HtmlText(w.name) +
                   "</strong></p>\n<p>with <span "
                   "id=\"winner-entries\">" +
                   std::to_string(w.tickets) + "</span> " + (w.tickets == 1 ? "entry" : "entries");
        } else {
            out += "<p class=\"problem\">Winner: record " + std::to_string(v.winner_record) +
                   ", not in RTUSER.DAT</p>\n<p>";
        }
        if (v.has_winning_day) out += "; winning ticket of " + DayText(v.winning_day);
        out += "</p>\n</section>\n";
    }

    out += "<section id=\"contest\">\n<h2>The contest</h2>\n<dl class=\"facts\">\n";
    if (settings) {
        out += "<dt>Window</dt><dd id=\"window\">" + WindowText(*settings) + "</dd>\n";
        out += "<dt>Status</dt><dd id=\"status\">" + ContestStatus(v, *settings) + "</dd>\n";
        out += "<dt>Limits per caller</dt><dd id=\"limits\">" + LimitsText(*settings) + "</dd>\n";
    }
    out += "<dt>Tickets issued</dt><dd id=\"tickets\">" + std::to_string(v.tickets) + "</dd>\n";
    out += "<dt>Callers entered</dt><dd id=\"entrants\">" + std::to_string(v.entrants) + "</dd>\n";
    out += "<dt>Callers holding tickets</dt><dd id=\"holders\">" + std::to_string(v.holders) +
           "</dd>\n";
    DaySummary days = SummariseDays(v);
    if (days.any) {
        out += "<dt>First and last ticket</dt><dd id=\"span\">" + DayText(days.first) + " to " +
               DayText(days.last) + "</dd>\n";
        out += "<dt>Days with tickets</dt><dd id=\"days\">" + std::to_string(days.days_with) +
               "</dd>\n";
        out += "<dt>Busiest day</dt><dd id=\"busiest\">" + DayText(days.busiest_day) + ", " +
               Plural(days.busiest, "ticket", "tickets") + "</dd>\n";
    }
    out += "</dl>\n";
    if (!settings)
        out += "<p class=\"note\">The contest's dates and limits are shown when rtreport is given "
               "the door's configuration file (--config=FILE).</p>\n";
    if (v.unheld > 0)
        out += "<p class=\"problem\">" + Plural(v.unheld, "ticket names", "tickets name") +
               " no caller in RTUSER.DAT: run rtcheck.</p>\n";
    out += "</section>\n";

    out += "<section id=\"per-day\">\n<h2>Tickets issued per day</h2>\n";
    if (!days.any)
        out += "<p>No tickets issued yet.</p>\n";
    else
        out += Chart(v);
    out += "</section>\n";

    out += "<section id=\"callers\">\n<h2>Callers by tickets held</h2>\n";
    if (v.callers.empty()) {
        out += "<p>No caller has entered yet.</p>\n";
    } else {
        long most = std::max(1L, v.callers.front().tickets);
        out += "<table>\n<thead><tr><th class=\"num\">#</th><th>Name</th><th "
               "class=\"num\">Tickets</th><th class=\"num\">Share</th><th "
               "class=\"bar\"><span hidden>Bar</span></th><th class=\"last\">Last "
               "ticket</th></tr></thead>\n<tbody>\n";
        for (size_t i = 0; i < v.callers.size(); ++i) {
            const RankedCaller& c = v.callers[i];
            char share[32];
            std::snprintf(share, sizeof share, "%.1f%%",
                          v.tickets > 0 ? 100.0 * double(c.tickets) / double(v.tickets) : 0.0);
            out += std::string("<tr") + (int(i) == v.winner ? " class=\"won\"" : "") +
                   " data-record=\"" + std::to_string(c.record) + "\"><td class=\"num\">" +
                   std::to_string(c.rank) + "</td><td class=\"name\">" + HtmlText(c.name) +
                   "</td><td class=\"num tickets\">" + std::to_string(c.tickets) +
                   "</td><td class=\"num\">" + share +
                   "</td><td class=\"bar\"><svg aria-hidden=\"true\"><rect width=\"" +
                   Pct(100.0 * double(c.tickets) / double(most)) +
                   "\" height=\"100%\"/></svg></td><td class=\"last\">" +
                   (c.has_last ? DayText(c.last_day) : "none") + "</td></tr>\n";
        }
        out += "</tbody>\n</table>\n";
    }
    out += "</section>\n";
    out += "<footer class=\"note\">Made by rtreport from RTUSER.DAT and RTTICKET.DAT. Addresses "
           "and phone numbers are never shown.</footer>\n</body>\n</html>\n";
    return out;
}

// ---- the bulletin ----

namespace ansi_detail {

constexpr int kWidth = 79; // never the 80th column, which wraps on many terminals
constexpr int kLines = 23; // the 24th row is left for the BBS's prompt

constexpr const char* kReset = "\x1b[0m";
constexpr const char* kTitle = "\x1b[0;1;37;44m";
constexpr const char* kInfo = "\x1b[0;36m";
constexpr const char* kCaption = "\x1b[0;1;33m";
constexpr const char* kPlain = "\x1b[0;37m";
constexpr const char* kBright = "\x1b[0;1;37m";
constexpr const char* kChart = "\x1b[0;1;36m";
constexpr const char* kBar = "\x1b[0;32m";
constexpr const char* kWinner = "\x1b[0;1;33m";
constexpr const char* kWinnerBar = "\x1b[0;33m";

constexpr char kFull = char(0xDB), kLowerHalf = char(0xDC), kLeftHalf = char(0xDD);
constexpr char kVertical = char(0xB3), kTee = char(0xB4), kCorner = char(0xC0);
constexpr char kHorizontal = char(0xC4), kMiddleDot = char(0xFA), kMore = char(0xAF);

// One line of the bulletin: its bytes and the columns they take.
struct Line {
    std::string bytes;
    int width = 0;
    Line& colour(const char* sgr) {
        bytes += sgr;
        return *this;
    }
    // Text of the bulletin's own, one column a byte; what goes past the
    // 79th column is left out.
    Line& text(std::string_view s) {
        s = s.substr(0, size_t(std::max(0, kWidth - width)));
        bytes += s;
        width += int(s.size());
        return *this;
    }
    Line& repeat(char c, int n) {
        n = std::min(n, kWidth - width);
        for (int i = 0; i < n; ++i) bytes += c;
        width += std::max(0, n);
        return *this;
    }
    Line& pad_to(int column) { return repeat(' ', column - width); }
    // A stored text in `columns` columns: control bytes as caret escapes,
    // cut with » when it does not fit, padded with blanks when `pad`.
    Line& stored(std::string_view s, int columns, bool pad = true) {
        columns = std::min(columns, kWidth - width);
        if (columns <= 0) return *this;
        std::vector<std::string> units;
        int total = 0;
        for (char c : s) {
            units.push_back(Cp437Unit(uint8_t(c)));
            total += int(units.back().size());
        }
        int used = 0;
        if (total <= columns) {
            for (const std::string& u : units) bytes += u;
            used = total;
        } else {
            for (const std::string& u : units) {
                if (used + int(u.size()) > columns - 1) break;
                bytes += u;
                used += int(u.size());
            }
            bytes += kMore;
            ++used;
        }
        width += used;
        if (pad) repeat(' ', columns - used);
        return *this;
    }
};

inline std::string Number(long n, int columns) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*ld", columns, n);
    return buf;
}

} // namespace ansi_detail

// The bulletin: CP437 with ANSI colour, CR LF line ends, at most 23 lines (the
// 24th row stays free for the BBS's prompt) of at most 79 columns. It clears
// the screen first. The callers by tickets held fill the rows that are left;
// when they do not all fit, the last row says how many more there are.
inline std::string RenderContestAnsi(const ContestView& v, const ContestSettings* settings,
                                     long long now) {
    using namespace ansi_detail;
    std::vector<Line> lines;
    auto add = [&](Line l) { lines.push_back(std::move(l)); };

    {
        Line l;
        l.colour(kTitle).text(" Raffleton contest");
        std::string as_of = "as of " + TimeDayText(now) + " ";
        int room = kWidth - l.width - int(as_of.size()) - 3;
        if (settings && !settings->bbs_name.empty() && room > 4) {
            l.text(" ").text(std::string(1, kMiddleDot)).text(" ");
            l.stored(settings->bbs_name, room, false);
        }
        l.pad_to(kWidth - int(as_of.size())).text(as_of);
        add(l);
    }
    if (settings) {
        Line w;
        w.colour(kInfo).text("Contest " + WindowText(*settings) + " " + kMiddleDot + " " +
                             ContestStatus(v, *settings));
        add(w);
        Line limits;
        limits.colour(kInfo).text("Limits: " + LimitsText(*settings));
        add(limits);
    }
    add(Line{});

    const DaySummary days = SummariseDays(v);
    const int chart_rows = 5, label_columns = 5;
    const int plot_columns = kWidth - label_columns - 1;
    long per = 1;
    std::vector<DayBin> bins = BinDays(v.days, size_t(plot_columns), &per);
    {
        Line c;
        c.colour(kCaption).text(per > 1 ? "Tickets issued per " + std::to_string(per) + " days"
                                        : std::string("Tickets issued per day"));
        if (days.any)
            c.colour(kPlain).text("   busiest " + DayText(days.busiest_day) + " with " +
                                  std::to_string(days.busiest));
        add(c);
    }
    if (!days.any) {
        Line l;
        l.colour(kPlain).text("No tickets issued yet.");
        add(l);
    } else {
        int cw = std::max(1, std::min(4, plot_columns / int(bins.size())));
        long top = 1;
        for (const DayBin& b : bins) top = std::max(top, b.tickets);
        const long levels = chart_rows * 2;
        std::vector<long> height;
        for (const DayBin& b : bins) {
            long h = (b.tickets * levels * 2 + top) / (top * 2); // rounded
            if (b.tickets > 0 && h == 0) h = 1;
            height.push_back(h);
        }
        for (int row = 0; row < chart_rows; ++row) {
            Line l;
            l.colour(kPlain);
            if (row == 0)
                l.text(Number(top, label_columns)).text(std::string(1, kTee));
            else
                l.repeat(' ', label_columns).text(std::string(1, kVertical));
            l.colour(kChart);
            long base = (chart_rows - 1 - row) * 2;
            std::string cells;
            for (size_t i = 0; i < bins.size(); ++i) {
                char block = height[i] >= base + 2   ? kFull
                             : height[i] == base + 1 ? kLowerHalf
                                                     : ' ';
                for (int k = 0; k < cw; ++k) cells += cw > 1 && k == cw - 1 ? ' ' : block;
            }
            while (!cells.empty() && cells.back() == ' ') cells.pop_back();
            l.text(cells);
            add(l);
        }
        Line axis;
        axis.colour(kPlain).text(Number(0, label_columns)).text(std::string(1, kCorner));
        axis.repeat(kHorizontal, int(bins.size()) * cw - (cw > 1 ? 1 : 0));
        add(axis);
        // The first bar's day at its left, the last's ending at its right,
        // and days between where they fit.
        std::string labels(size_t(label_columns + 1 + int(bins.size()) * cw), ' ');
        auto place = [&](size_t bar, bool right) {
            std::string day = DayText(bins[bar].first, false);
            long at = label_columns + 1 + long(bar) * cw;
            if (right) at = std::max(0L, at + cw - (cw > 1 ? 1 : 0) - long(day.size()));
            if (at + long(day.size()) > long(labels.size())) return false;
            for (long k = std::max(0L, at - 1); k < at + long(day.size()) + 1; ++k)
                if (k < long(labels.size()) && labels[size_t(k)] != ' ') return false;
            labels.replace(size_t(at), day.size(), day);
            return true;
        };
        place(0, false);
        if (bins.size() > 1) place(bins.size() - 1, true);
        for (size_t bar = 0; bar < bins.size(); bar += std::max<size_t>(1, 12 / size_t(cw)))
            place(bar, false);
        while (!labels.empty() && labels.back() == ' ') labels.pop_back();
        Line l;
        l.colour(kPlain).text(labels);
        add(l);
    }
    add(Line{});

    {
        Line c;
        c.colour(kCaption).text("Callers by tickets held");
        c.colour(kPlain).text("   " + Plural(v.tickets, "ticket", "tickets") + ", " +
                              Plural(v.entrants, "caller", "callers"));
        add(c);
    }
    // Rank, name, tickets, bar: 4 + 28 + 1 + 5 + 1 + 40 = 79 columns.
    const int name_columns = 28, bar_columns = kWidth - 4 - name_columns - 1 - 5 - 1;
    int rows = kLines - int(lines.size()) - 1;
    size_t shown = v.callers.size() <= size_t(std::max(rows, 0)) ? v.callers.size()
                                                                 : size_t(std::max(rows - 1, 0));
    long most = v.callers.empty() ? 1 : std::max(1L, v.callers.front().tickets);
    if (v.callers.empty()) {
        Line l;
        l.colour(kPlain).text("No caller has entered yet.");
        add(l);
    }
    for (size_t i = 0; i < shown; ++i) {
        const RankedCaller& c = v.callers[i];
        bool won = int(i) == v.winner;
        Line l;
        l.colour(kPlain).text(Number(c.rank, 2) + ". ");
        l.colour(won ? kWinner : kPlain).stored(c.name, name_columns);
        l.colour(won ? kWinner : kBright).text(" " + Number(c.tickets, 5) + " ");
        long halves = (c.tickets * bar_columns * 2 + most / 2) / most;
        if (c.tickets > 0 && halves == 0) halves = 1;
        l.colour(won ? kWinnerBar : kBar).repeat(kFull, int(halves / 2));
        if (halves % 2) l.text(std::string(1, kLeftHalf));
        add(l);
    }
    if (shown < v.callers.size()) {
        long more_tickets = 0;
        for (size_t i = shown; i < v.callers.size(); ++i) more_tickets += v.callers[i].tickets;
        Line l;
        l.colour(kPlain).text("    and " +
                              Plural(long(v.callers.size() - shown), "caller", "callers") +
                              " more, holding " + Plural(more_tickets, "ticket", "tickets"));
        add(l);
    }

    Line foot;
    if (!v.has_header) {
        foot.colour(kWinner).text("The ticket file has no header: the next visit starts anew.");
    } else if (v.drawn && v.winner >= 0) {
        const RankedCaller& w = v.callers[size_t(v.winner)];
        std::string tail = " with " + Plural(w.tickets, "entry", "entries");
        if (v.has_winning_day) tail += ", ticket of " + DayText(v.winning_day);
        foot.colour(kWinner).text("WINNER: ");
        foot.stored(w.name, kWidth - foot.width - int(tail.size()), false);
        foot.text(tail);
    } else if (v.drawn) {
        foot.colour(kWinner).text("Winner: record " + std::to_string(v.winner_record) +
                                  ", not in the caller file");
    } else {
        foot.colour(kPlain).text("No winner drawn yet.");
    }
    add(foot);

    std::string out = std::string(kReset) + "\x1b[2J\x1b[H";
    for (Line& l : lines) out += l.bytes + kReset + "\r\n";
    return out;
}

} // namespace tools
