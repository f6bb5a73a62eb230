// The contest's page for the sysop (tools/lib/page.h).
#include "tools/lib/page.h"

#include "tools/lib/chart.h"
#include "tools/lib/visible.h"

#include <algorithm>
#include <cstdio>

namespace tools {

namespace {

// Builds the contest's page as one string that needs no other file: the stylesheet is written into
// the head, and the pictures are SVG inside the HTML. RenderContestHtml appends the parts from top
// to bottom, so the order of its statements is the order on the page. Names go through HtmlText
// before they enter the markup. The stylesheet and the markup are tied by class names, among them
// the wide and narrow classes that ChartSvg gives its labels, so a class has to change in both
// places.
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

} // namespace

// settings may be null: the name, window, status and limits are then left out and a note about the
// configuration file is added. The whole document is returned as text; writing it is up to the
// caller.
std::string RenderContestHtml(const ContestView& v, const ContestSettings* settings,
                              long long now) {
    std::string title = "Raffleton contest";
    // Passed through HtmlText once here, because it goes into both the title and the heading
    // below.
    std::string bbs = settings ? HtmlText(settings->bbs_name) : "";
    // The policy refuses scripts, images and other loaded content and lets in only inline style,
    // which the style block below needs; a script or linked stylesheet added to the page would not
    // take effect.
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
        // v.winner is an index into v.callers, negative when the drawn record has no entry there,
        // so it is checked before indexing. Both branches leave a paragraph open, which is closed
        // after the optional winning day.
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
    // Used twice: for the facts here and to decide further down whether there is a chart.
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
    // Plural is given the verb as well, so that one ticket "names" and several "name".
    if (v.unheld > 0)
        out += "<p class=\"problem\">" + Plural(v.unheld, "ticket names", "tickets name") +
               " no caller in RTUSER.DAT: run rtcheck.</p>\n";
    out += "</section>\n";

    out += "<section id=\"per-day\">\n<h2>Tickets issued per day</h2>\n";
    // ChartSvg reads the first and last element of v.days, so it must not be called without a day.
    if (!days.any)
        out += "<p>No tickets issued yet.</p>\n";
    else
        out += ChartSvg(v);
    out += "</section>\n";

    out += "<section id=\"callers\">\n<h2>Callers by tickets held</h2>\n";
    if (v.callers.empty()) {
        out += "<p>No caller has entered yet.</p>\n";
    } else {
        // The first caller must hold the most tickets, or a bar would pass 100%. The floor of 1
        // avoids dividing by zero when nobody holds any, and the bars then come out as 0.
        long most = std::max(1L, v.callers.front().tickets);
        // Header cells and row cells must keep the same order, and the last column the same class
        // in both, since the stylesheet hides it by class on narrow screens.
        out += "<table>\n<thead><tr><th class=\"num\">#</th><th>Name</th><th "
               "class=\"num\">Tickets</th><th class=\"num\">Share</th><th "
               "class=\"bar\"><span hidden>Bar</span></th><th class=\"last\">Last "
               "ticket</th></tr></thead>\n<tbody>\n";
        for (size_t i = 0; i < v.callers.size(); ++i) {
            const RankedCaller& c = v.callers[i];
            char share[32];
            // Share and bar have different bases: the share is of v.tickets, the bar of the
            // leader's tickets. With 120 in all, a leader of 30 and a caller of 12, that caller
            // shows 10.0% beside a bar of 40.000%.
            std::snprintf(share, sizeof share, "%.1f%%",
                          v.tickets > 0 ? 100.0 * double(c.tickets) / double(v.tickets) : 0.0);
            // data-record holds the caller's record, while the winner is matched by position in
            // the vector; the two numbers are not interchangeable.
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
    // The footer's promise rests on what is written above: of a caller, only record, rank, name,
    // tickets and last day reach the page. A new column has to keep to it.
    out += "<footer class=\"note\">Made by rtreport from RTUSER.DAT and RTTICKET.DAT. Addresses "
           "and phone numbers are never shown.</footer>\n</body>\n</html>\n";
    return out;
}

} // namespace tools
