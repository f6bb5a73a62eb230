// The contest's bulletin for the callers (tools/lib/bulletin.h).
#include "tools/lib/bulletin.h"

#include "tools/lib/chart.h"
#include "tools/lib/visible.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tools {

namespace {

// Draws the contest as one screen of coloured CP437 text, line by line. A Line keeps its bytes
// apart from the columns they take, since colour sequences add bytes but no width, and its methods
// that add text clip at kWidth. RenderContestAnsi collects the heading, the settings, AddChart's
// lines and the caller table in one vector, and the table gets the rows the earlier parts left
// over. The vector is joined into the result last, so a line added above the table costs a caller
// row.
constexpr int kWidth = 79; // never the 80th column, which wraps on many terminals
constexpr int kLines = 23; // the 24th row is left for the BBS's prompt

// Each sequence starts with attribute 0, which clears bold and background first, so a colour looks
// the same whatever came before it on the line.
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
    // Leaves width alone. A sequence passed through text() would be counted as columns and might
    // be cut in the middle.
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
                // Stops before a unit that would not fit whole, with a column kept for the mark,
                // so an escape is not split. In 5 columns, abc^Cd needs 6: abc stays, ^C would
                // reach 5 and pass 4, and the mark follows abc.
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

std::string Number(long n, int columns) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*ld", columns, n);
    return buf;
}

// The chart of tickets per day: its caption, five rows of half blocks (a
// bar a group of days, up to four columns wide), the axis and the days under
// it; a line saying so when no ticket has a day.
void AddChart(std::vector<Line>& lines, const ContestView& v) {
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
        lines.push_back(c);
    }
    if (!days.any) {
        Line l;
        l.colour(kPlain).text("No tickets issued yet.");
        lines.push_back(l);
    } else {
        // Needs at least one bin, or this divides by zero; BinDays gives none for an empty v.days.
        // 30 bars get 73 / 30 = 2 columns each; 10 would get 7 and are held to 4.
        int cw = std::max(1, std::min(4, plot_columns / int(bins.size())));
        long top = 1;
        for (const DayBin& b : bins) top = std::max(top, b.tickets);
        const long levels = chart_rows * 2;
        std::vector<long> height;
        for (const DayBin& b : bins) {
            // Heights count half rows, 0 to 10. With a top of 7, 4 tickets give (80 + 7) / 14 = 6;
            // 1 ticket against a top of 100 rounds to 0 and is raised to 1 so that it still shows.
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
            // Half rows below this row: 8 for the top one, 0 for the bottom. A bar of height 7
            // fills the rows with base 4, 2 and 0, has a lower half at base 6 and is blank at base
            // 8.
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
            lines.push_back(l);
        }
        Line axis;
        axis.colour(kPlain).text(Number(0, label_columns)).text(std::string(1, kCorner));
        axis.repeat(kHorizontal, int(bins.size()) * cw - (cw > 1 ? 1 : 0));
        lines.push_back(axis);
        // The first bar's day at its left, the last's ending at its right,
        // and days between where they fit.
        std::string labels(size_t(label_columns + 1 + int(bins.size()) * cw), ' ');
        // Writes a bar's day only if it fits and its cells and one on either side are blank, so a
        // label placed earlier wins.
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
        // Runs after the two ends so that they take their places first. The step comes to 12
        // columns at each width: 3 bars of 4, 4 of 3, 6 of 2 or 12 of 1.
        for (size_t bar = 0; bar < bins.size(); bar += std::max<size_t>(1, 12 / size_t(cw)))
            place(bar, false);
        while (!labels.empty() && labels.back() == ' ') labels.pop_back();
        Line l;
        l.colour(kPlain).text(labels);
        lines.push_back(l);
    }
}

} // namespace

std::string RenderContestAnsi(const ContestView& v, const ContestSettings* settings,
                              long long now) {
    std::vector<Line> lines;
    auto add = [&](Line l) { lines.push_back(std::move(l)); };

    {
        Line l;
        l.colour(kTitle).text(" Raffleton contest");
        std::string as_of = "as of " + TimeDayText(now) + " ";
        // The 3 is the dot with its blanks. With 18 columns used and an as_of of 20, the name gets
        // 79 - 18 - 20 - 3 = 38; at 4 or fewer it is left out.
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

    AddChart(lines, v);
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
    // Keeps one row for the foot. With settings and a drawn chart 14 lines are in place, so rows
    // is 23 - 14 - 1 = 8: 8 callers all show, while 9 show as 7 and a line for the other 2.
    int rows = kLines - int(lines.size()) - 1;
    size_t shown = v.callers.size() <= size_t(std::max(rows, 0)) ? v.callers.size()
                                                                 : size_t(std::max(rows - 1, 0));
    // Counts on v.callers being sorted by tickets, most first; the floor of 1 keeps the division
    // below defined when nobody holds a ticket.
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
        // Bar length in half columns, 80 for the leader, rounded. When most is 7, 2 tickets give
        // (160 + 3) / 7 = 23: 11 full blocks and a left half.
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
    // A missing header is reported ahead of a winner, whatever v.drawn says.
    if (!v.has_header) {
        foot.colour(kWinner).text("The ticket file has no header: the next visit starts anew.");
    } else if (v.drawn && v.winner >= 0) {
        const RankedCaller& w = v.callers[size_t(v.winner)];
        // Built before the name, so that a long name is cut and not the tail: after the 8 columns
        // of the label, a tail of 16 leaves 55.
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

    // Resets before clearing because many terminals clear to the current background, and homes the
    // cursor because a clear alone may leave it where it was.
    std::string out = std::string(kReset) + "\x1b[2J\x1b[H";
    // The reset before each line end keeps the title's blue off the next row and the last colour
    // off the prompt.
    for (Line& l : lines) out += l.bytes + kReset + "\r\n";
    return out;
}

} // namespace tools
