// The contest report over the checker's snapshot of the contest files.
#include "contest/report.h"

#include "contest/checker.h"
#include "pc/crt.h"

#include <cstring>
#include <string>

namespace {

// "MM/DD/YYYY" in local time; "--/--/----" for a time that has no date.
std::string LocalDate(int32_t stored) {
    char buf[48] = "--/--/----";
    std::tm tm = dos::local_day(DayField(stored));
    // A real day of the month is 1 to 31, so 0 marks a time without a date and the placeholder
    // stays in buf. tm_mon counts from 0 and tm_year from 1900: 2, 9 and 126 print as 03/09/2026.
    if (tm.tm_mday != 0)
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_year + 1900);
    return buf;
}

// A plain or empty text comes back unchanged. Ann "Ace" Lee becomes "Ann ""Ace"" Lee", because
// each inner quote gets a second one put before it.
std::string CsvField(const char* text) {
    if (!std::strpbrk(text, ",\"\r\n")) return text;
    std::string quoted = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"') quoted += '"';
        quoted += *p;
    }
    return quoted + "\"";
}

// The winner's line of the report: name, tickets and the winning day; with
// `contact`, the lines the sysop reaches the winner by, labelled as the
// sysop's screen shows them at the drawing.
void WinnerLines(const ContestSnapshot& snap, const std::vector<int32_t>& per, bool contact,
                 FILE* out) {
    const TicketHeader& h = snap.header;
    // The tests go from no files to no header to no winner, so h.winner is looked at only when
    // there is a header to hold it.
    if (snap.none_yet) {
        std::fputs("No contest files yet: the first visit makes RTUSER.DAT and RTTICKET.DAT.\n",
                   out);
    } else if (!snap.has_header) {
        std::fputs("RTTICKET.DAT has no header: the door refuses it; delete it to start a new "
                   "contest.\n",
                   out);
    } else if (h.winner == kNoWinner) {
        std::fputs("No winner drawn yet.\n", out);
    } else if (h.winner >= 1 && size_t(h.winner) <= snap.callers.size()) {
        // Winner numbers start at 1 and the vector at 0: winner 3 is callers[2], but per[3]. The
        // range test above keeps 0 from wrapping round in the subtraction.
        const CallerRecord& c = snap.callers[size_t(h.winner) - 1];
        // Once a winner is set, the header's count is read as the time of the winning ticket.
        std::fprintf(out, "Winner: %s, %ld tickets, winning ticket of %s\n", c.name,
                     long(per[size_t(h.winner)]), LocalDate(h.count).c_str());
        if (contact) {
            std::fprintf(out, "  Address 1: %s\n", c.address1);
            std::fprintf(out, "  Address 2: %s\n", c.address2);
            std::fprintf(out, "City, State: %s\n", c.city_state);
            std::fprintf(out, "    Zipcode: %s\n", c.zip);
            std::fprintf(out, "      Phone: %s\n", c.phone);
        }
    } else {
        // A number outside the caller records is printed as it stands, never used as an index.
        std::fprintf(out, "Winner: record %d, not in RTUSER.DAT; winning ticket of %s\n",
                     int(h.winner), LocalDate(h.count).c_str());
    }
}

} // namespace

int ReportWinner(const char* dir, FILE* out, FILE* err) {
    ContestSnapshot snap;
    char error[512];
    if (!LoadContestSnapshot(dir, snap, error, sizeof error, true)) {
        std::fprintf(err, "%s\n", error);
        return 2;
    }
    WinnerLines(snap, TicketsPerCaller(snap), true, out);
    return 0;
}

int ReportContest(const char* dir, bool csv, FILE* out, FILE* err) {
    ContestSnapshot snap;
    char error[512];
    if (!LoadContestSnapshot(dir, snap, error, sizeof error, true)) {
        std::fprintf(err, "%s\n", error);
        return 2;
    }
    std::vector<int32_t> per = TicketsPerCaller(snap);
    // The CSV form returns before the totals and the winner line, so its output holds nothing but
    // the heading and entrant rows.
    if (csv) {
        std::fputs("name,tickets,last_date\r\n", out);
        for (size_t r = 1; r <= snap.callers.size(); ++r) {
            const CallerRecord& c = snap.callers[r - 1];
            // Only the name goes through CsvField: a number or a date holds no comma, quote or
            // line end.
            std::fprintf(out, "%s,%ld,%s\r\n", CsvField(c.name).c_str(), long(per[r]),
                         LocalDate(c.last_date).c_str());
        }
        return 0;
    }

    std::fprintf(out, "Tickets: %ld\n", TicketsInDrawing(snap));
    std::fprintf(out, "Entrants: %ld\n", long(snap.callers.size()));
    if (!snap.callers.empty()) {
        // The widths match those of the rows below. A name over 40 characters is not cut but
        // pushes its columns right.
        std::fprintf(out, "\n%-40s %7s  %s\n", "Name", "Tickets", "Last date");
        for (size_t r = 1; r <= snap.callers.size(); ++r) {
            const CallerRecord& c = snap.callers[r - 1];
            std::fprintf(out, "%-40s %7ld  %s\n", c.name, long(per[r]),
                         LocalDate(c.last_date).c_str());
        }
    }
    std::fputc('\n', out);
    // With contact false, the winner's address and phone stay out of this report.
    WinnerLines(snap, per, false, out);
    return 0;
}
