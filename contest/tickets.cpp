// Ticket issuing: the caller's day, week, month and contest limits, then the
// next ticket number. The locks that make both atomic between nodes are
// described in files.cpp.
#include "bbsdata/tbsfiles.h"
#include "contest/contest.h"
#include "door/td.h"
#include "pc/crt.h"

bool SameWeek(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && (a.tm_yday + Jan1Weekday) / 7 == (b.tm_yday + Jan1Weekday) / 7;
}

void ShowLimit(int16_t limit, const char* period, const char* comeback) {
    TDLog("refused: the limit of %d ticket%s per %s", limit, limit == 1 ? "" : "s", period);
    TDSetColor(4, 0);
    TDPrintf("\nYou can only get %d tickets per %s!\n", limit, period);
    TDSetColor(3, 0);
    TDPrintf("\nCome on back %s.\n", comeback);
}

namespace {

// Brings the caller's counters up to today and tests the four limits, every
// one of them, in order. True when a ticket may be issued.
bool WithinLimits(CallerRecord& rec) {
    std::tm last{};
    if (std::tm* t = dos::localtime(&rec.last_date)) last = *t;
    bool allowed = true;
    if (rec.last_date != Today) {
        rec.last_date = Today;
        rec.day_count = 0;
    }
    if (rec.day_count >= DayLimit) {
        ShowLimit(DayLimit, "day", "tomorrow");
        allowed = false;
    }
    if (!SameWeek(last, TodayTm)) rec.week_count = 0;
    if (rec.week_count >= WeekLimit) {
        ShowLimit(WeekLimit, "week", "next week");
        allowed = false;
    }
    if (last.tm_mon != TodayTm.tm_mon) rec.month_count = 0;
    if (rec.month_count >= MonthLimit) {
        ShowLimit(MonthLimit, "month", "next month");
        allowed = false;
    }
    if (rec.contest_count >= ContestLimit) {
        ShowLimit(ContestLimit, "contest", "next contest");
        allowed = false;
    }
    return allowed;
}

// Takes the next ticket number for the caller and writes its entry. Returns
// the number, or 0 after a report.
int32_t TakeTicketNumber() {
    uint8_t bytes[kTicketRecordSize];
    if (!ReadHeld(TicketFile, 0, bytes, sizeof bytes)) {
        ReportProblem("Cannot read ticket file header.\n");
        return 0;
    }
    TicketHeader header;
    DecodeTicketHeader(bytes, header);
    // The count must name the last entry in the file: a count past the
    // entries (or below 0) would put the new entry outside the file, or on
    // the header itself.
    int32_t entries = int32_t((TBFileLength(TicketFile) - kTicketRecordSize) / kTicketRecordSize);
    if (header.winner != kNoWinner || header.count < 0 || header.count > entries) {
        ReleaseHeld(TicketFile, 0, sizeof bytes);
        ReportProblem("Cannot read ticket file header.\n");
        return 0;
    }
    int32_t number = header.count + 1;

    // The entry goes in before the header counts it, while the header is
    // still held: no other node can take this number, and a failure leaves
    // the count as it was.
    uint8_t entry[kTicketRecordSize];
    EncodeTicketEntry(TicketEntry{CallerRecNo, Today}, entry);
    if (!WriteRecord(TicketFile, long(number) * kTicketRecordSize, entry, sizeof entry)) {
        ReleaseHeld(TicketFile, 0, sizeof bytes);
        ReportProblem("Cannot update ticket file.\n");
        return 0;
    }
    header.count = number;
    EncodeTicketHeader(header, bytes);
    if (!WriteHeld(TicketFile, 0, bytes, sizeof bytes)) {
        ReportProblem("Cannot update ticket file header.\n");
        return 0;
    }
    return number;
}

} // namespace

int32_t IssueTicket() {
    if (!UserFile || !TicketFile) return 0;
    long pos = (long(CallerRecNo) - 1) * kCallerRecordSize;
    uint8_t bytes[kCallerRecordSize];
    if (CallerRecNo < 1 || !ReadHeld(UserFile, pos, bytes, sizeof bytes)) {
        ReportProblem("Cannot read user data file.\n");
        return 0;
    }
    DecodeCallerRecord(bytes, Caller);
    if (!WithinLimits(Caller)) {
        // Refused: the record is not written, so the resets are not kept.
        ReleaseHeld(UserFile, pos, sizeof bytes);
        return 0;
    }
    Caller.day_count = int16_t(Caller.day_count + 1);
    Caller.week_count = int16_t(Caller.week_count + 1);
    Caller.month_count = int16_t(Caller.month_count + 1);
    Caller.contest_count = int16_t(Caller.contest_count + 1);
    EncodeCallerRecord(Caller, bytes);
    if (!WriteHeld(UserFile, pos, bytes, sizeof bytes))
        ReportProblem("Cannot update user data file.\n");
    if (!DoorOk) return 0;
    return TakeTicketNumber();
}
