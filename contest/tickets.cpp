// Ticket issuing: the caller's day, week, month and contest limits, then the
// next ticket number. The locks that make both atomic between nodes are
// described in files.cpp.
#include "bbsdata/tbsfiles.h"
#include "contest/contest.h"
#include "door/td.h"
#include "pc/crt.h"

void ShowLimit(int16_t limit, const char* period, const char* comeback) {
    TDLog("refused: the limit of %d ticket%s per %s", limit, limit == 1 ? "" : "s", period);
    TDSetColor(TDRed, TDBlack);
    TDPrintf("\nYou can only get %d tickets per %s!\n", limit, period);
    TDSetColor(TDCyan, TDBlack);
    TDPrintf("\nCome on back %s.\n", comeback);
}

namespace {

enum Refusal : unsigned { kByDay = 1, kByWeek = 2, kByMonth = 4, kByContest = 8 };

// Brings the caller's counters up to today and tests the four limits, every
// one of them, in order. The limits reached, as Refusal bits; 0 when a
// ticket may be issued.
unsigned LimitsReached(CallerRecord& rec) {
    std::tm last = dos::local_day(DayField(rec.last_date));
    unsigned reached = 0;
    if (rec.last_date != int32_t(uint32_t(Today))) {
        rec.last_date = int32_t(uint32_t(Today));
        rec.day_count = 0;
    }
    if (rec.day_count >= DayLimit) reached |= kByDay;
    if (!SameWeek(last, TodayTm)) rec.week_count = 0;
    if (rec.week_count >= WeekLimit) reached |= kByWeek;
    if (!SameMonth(last, TodayTm)) rec.month_count = 0;
    if (rec.month_count >= MonthLimit) reached |= kByMonth;
    if (rec.contest_count >= ContestLimit) reached |= kByContest;
    return reached;
}

void ShowLimits(unsigned reached) {
    if (reached & kByDay) ShowLimit(DayLimit, "day", "tomorrow");
    if (reached & kByWeek) ShowLimit(WeekLimit, "week", "next week");
    if (reached & kByMonth) ShowLimit(MonthLimit, "month", "next month");
    if (reached & kByContest) ShowLimit(ContestLimit, "contest", "next contest");
}

} // namespace

// The ticket header and the caller's record are both held from their reads
// to the end, header first (as the drawing holds it before it reads a
// record, so two holds are always taken in one order). The caller's raised
// counts are written only once a ticket can be issued: after the header is
// found usable. Then, in the order a stopped node can leave (see the
// checker's after-crash mode): the counts, the ticket's entry past the last
// one, the header's new count. When the entry or the header cannot be
// written, the counts are taken back under the same holds (as far as the
// file lets), so a failed ticket does not cost the caller the day's ticket.
int32_t IssueTicket() {
    if (!UserFile || !TicketFile) return 0;
    if (CallerRecNo < 1) {
        ReportProblem("Cannot read user data file.\n");
        return 0;
    }
    const long pos = (long(CallerRecNo) - 1) * kCallerRecordSize;
    uint8_t header_bytes[kTicketRecordSize];
    if (!ReadHeld(TicketFile, 0, header_bytes, sizeof header_bytes)) {
        ReportProblem("Cannot read ticket file header.\n");
        return 0;
    }
    uint8_t before[kCallerRecordSize];
    if (!ReadHeld(UserFile, pos, before, sizeof before)) {
        ReleaseHeld(TicketFile, 0, sizeof header_bytes);
        ReportProblem("Cannot read user data file.\n");
        return 0;
    }
    auto release = [&] {
        ReleaseHeld(UserFile, pos, sizeof before);
        ReleaseHeld(TicketFile, 0, sizeof header_bytes);
    };
    auto take_back = [&] { WriteKeepHeld(UserFile, pos, before, sizeof before); };

    TBDecode(Caller, before);
    if (unsigned reached = LimitsReached(Caller)) {
        // Refused: the record is not written, so the resets are not kept.
        release();
        ShowLimits(reached);
        return 0;
    }

    TicketHeader header;
    TBDecode(header, header_bytes);
    // The count must name the last entry in the file: a count past the
    // entries (or below 0) would put the new entry outside the file, or on
    // the header itself.
    int32_t entries = int32_t((TBFileLength(TicketFile) - kTicketRecordSize) / kTicketRecordSize);
    if (header.winner != kNoWinner || header.count < 0 || header.count > entries) {
        release();
        ReportProblem("Cannot read ticket file header.\n");
        return 0;
    }
    if (!DayFits(Today)) {
        release();
        ReportProblem("Today's date does not fit the contest files' day fields.\n");
        return 0;
    }
    int32_t number = header.count + 1;

    Caller.day_count = int16_t(Caller.day_count + 1);
    Caller.week_count = int16_t(Caller.week_count + 1);
    Caller.month_count = int16_t(Caller.month_count + 1);
    Caller.contest_count = int16_t(Caller.contest_count + 1);
    uint8_t raised[kCallerRecordSize];
    TBEncode(Caller, raised);
    if (!WriteKeepHeld(UserFile, pos, raised, sizeof raised)) {
        take_back(); // the record may be torn
        release();
        ReportProblem("Cannot update user data file.\n");
        return 0;
    }

    uint8_t entry[kTicketRecordSize];
    TBEncode(TicketEntry{CallerRecNo, int32_t(uint32_t(Today))}, entry);
    if (!WriteRecord(TicketFile, long(number) * kTicketRecordSize, entry, sizeof entry)) {
        take_back();
        release();
        ReportProblem("Cannot update ticket file.\n");
        return 0;
    }
    uint8_t new_header[kTicketRecordSize];
    header.count = number;
    TBEncode(header, new_header);
    if (!WriteKeepHeld(TicketFile, 0, new_header, sizeof new_header)) {
        // The header may be torn and the entry is not counted: put both as
        // they were, as far as the file lets.
        if (WriteKeepHeld(TicketFile, 0, header_bytes, sizeof header_bytes))
            dos::chsize(dos::fileno(TicketFile), long(number) * kTicketRecordSize);
        take_back();
        release();
        ReportProblem("Cannot update ticket file header.\n");
        return 0;
    }
    release();
    return number;
}
