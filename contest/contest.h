// The contest door: its settings, its contest files and its routines.
//
// main.cpp   the visit flow, the title and ReportProblem
// config.cpp the keyword lines of the configuration file and today's date
// files.cpp  RTUSER.DAT and RTTICKET.DAT, their records, the locks between
//            nodes and the registration of a new caller
// tickets.cpp ticket issuing and the day, week, month and contest limits
// draw.cpp   the drawing of the winner and its display
// notice.cpp the winner notice posted into the TriBBS message base
// jamnotice.cpp the winner notice posted into a JAM message base
#pragma once

#include "bbsdata/layout.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// ---- the visit (main.cpp) ----
extern bool DoorOk;              // cleared by ReportProblem, never set again
extern const char TitleText[15]; // "Raffleton 10.0"
extern FILE* UserFile;           // RTUSER.DAT, null when not open
extern FILE* TicketFile;         // RTTICKET.DAT, null when not open
extern int16_t CallerRecNo;      // the caller's record number, from 1
extern int32_t TicketNumber;     // the ticket of this visit, 0 for none
extern int16_t ProblemCount;     // problems reported so far (ReportProblem)
extern bool CheckRun;            // raffleton --check: problems are recorded, not shown

void ShowTitle();
// The detail goes to the local console only; the caller sees the problems
// line. Clears DoorOk. Before the door I/O layer is started the problems line
// goes to the local console too.
void ReportProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- the settings (config.cpp) ----
extern char IntroFile[80];
extern char Node1Directory[81]; // NODE1=, for the BBS data layer's start-up
extern char MessageFile[80];
extern int16_t MessageConference;
// JAM=: the base name (no extension) of a JAM message area that takes the
// winner notice on any BBS type; empty for none.
extern char JamBase[124];
extern int16_t DayLimit;
extern int16_t WeekLimit;
extern int16_t MonthLimit;
extern int16_t ContestLimit;
extern int64_t ContestStart; // no START=: always started
extern int64_t ContestEnd;   // no END=: never over (kNeverOver)
extern bool IsTriBBS;
extern std::tm TodayTm;     // today's local date at 00:00:00
extern int64_t Today;       // local midnight of today
extern int16_t Jan1Weekday; // weekday of 1 January of this year, 0 = Sunday
constexpr int64_t kNeverOver = INT64_MAX;
extern char LogFile[80]; // LOG=, the log's file; empty for none
// Called by ReadConfig with each keyword line it reads (numbered from 6, the
// first after the header), the empty line that ends them included; null for
// none. The check run lists the lines with it.
extern void (*ConfigLineSeen)(int16_t number, const char* line);

// The settings as they are before the configuration file is read.
void SetDefaultSettings();
void ReadConfig(const char* path);
// LOG= alone, read by the rules of ReadConfig but before the door starts, so
// that the start itself is logged; nothing is reported.
void ReadLogSetting(const char* path);
// The next line of the configuration file's copy (TDConfigTextLine), its line
// end and trailing blanks cut; at the end, `label` names what was missing in
// a problem reported, or without one the line is empty.
void ReadConfigLine(int size, char* buffer, const char* label);
// Reads the configuration file whole into the copy ReadConfigLine and
// ReadConfig take their lines from, past a byte-order mark; false (errno
// set) when it cannot be opened.
bool ReadConfigText(const char* path);
char* TrimLineEnd(char* text);
void CopyBounded(char* field, const char* text, size_t n);
// A date value: month, day and year (a year of two digits as in POSIX %y,
// 69-99 for 1969-1999 and 00-68 for 2000-2068; of three digits counted from
// 1900; of four or more the year itself), local midnight; a month or day out
// of its range is carried over as mktime does. -1 when no calendar time
// holds it, or when the year written lies outside kFirstYear to kLastYear
// (the days the contest files can keep); a date without a year is in 1969.
int64_t ParseDate(const char* text);
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 2106;
// Whether a date value cannot be meant: a month over 12, a day over 31, or a
// year written outside kFirstYear to kLastYear. True with the reason in `why`
// ("13 is not a month ..."); ReadConfig reports such a value and keeps the
// setting's default.
bool DateProblem(const char* text, char* why, size_t size);
// TodayTm, Today and Jan1Weekday from the clock.
void ComputeToday();
// Puts every setting and door-wide value back to its start-up value.
void ResetContestState();

// ---- the contest files (files.cpp) ----
// The three records, each moved between memory and its file as a byte image
// of kSize bytes by TBEncode and TBDecode over its field table (layout.h).

// A caller, one record of RTUSER.DAT.
struct CallerRecord {
    static constexpr int32_t kSize = 288;
    char name[81];
    char address1[51];
    char address2[51];
    char city_state[51];
    char zip[21];
    char phone[21];
    int32_t last_date;
    int16_t day_count;
    int16_t week_count;
    int16_t month_count;
    int16_t contest_count;
};
template <> struct TBLAYOUT<CallerRecord> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&CallerRecord::name>(0),
        TBField<&CallerRecord::address1>(81),
        TBField<&CallerRecord::address2>(132),
        TBField<&CallerRecord::city_state>(183),
        TBField<&CallerRecord::zip>(234),
        TBField<&CallerRecord::phone>(255),
        TBField<&CallerRecord::last_date>(276),
        TBField<&CallerRecord::day_count>(280),
        TBField<&CallerRecord::week_count>(282),
        TBField<&CallerRecord::month_count>(284),
        TBField<&CallerRecord::contest_count>(286),
    };
    // clang-format on
};

// The header of RTTICKET.DAT, its first 6 bytes.
struct TicketHeader {
    static constexpr int32_t kSize = 6;
    int16_t winner; // kNoWinner until the drawing, then a record number
    int32_t count;  // tickets issued; after the drawing the winning day
};
template <> struct TBLAYOUT<TicketHeader> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&TicketHeader::winner>(0),
        TBField<&TicketHeader::count>(2),
    };
    // clang-format on
};

// A ticket, one entry of RTTICKET.DAT after its header: ticket n at n * 6.
struct TicketEntry {
    static constexpr int32_t kSize = 6;
    int16_t record; // the holder's record number in RTUSER.DAT
    int32_t date;   // the day the ticket was issued
};
template <> struct TBLAYOUT<TicketEntry> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&TicketEntry::record>(0),
        TBField<&TicketEntry::date>(2),
    };
    // clang-format on
};

constexpr long kCallerRecordSize = CallerRecord::kSize;
constexpr long kTicketRecordSize = TicketHeader::kSize;
static_assert(TicketEntry::kSize == kTicketRecordSize);
constexpr int16_t kNoWinner = -32768; // 0x8000 in the header's winner field
constexpr int16_t kMaxRecordNumber = 32767;

// The caller record last read or written.
extern CallerRecord Caller;

// Transfers at a position of a contest file. ReadRecord and WriteRecord lock
// the range for the one transfer. ReadHeld keeps the range locked against
// the other nodes after the read; WriteHeld then writes the same range and
// releases it, or ReleaseHeld releases it without writing.
bool ReadRecord(FILE* f, long pos, void* buf, size_t len);
bool WriteRecord(FILE* f, long pos, const void* buf, size_t len);
bool ReadHeld(FILE* f, long pos, void* buf, size_t len);
bool WriteHeld(FILE* f, long pos, const void* buf, size_t len);
void ReleaseHeld(FILE* f, long pos, size_t len);
// Writes a range that ReadHeld holds and keeps holding it (a record changed
// twice under one hold: written, then taken back).
bool WriteKeepHeld(FILE* f, long pos, const void* buf, size_t len);

void OpenContestFiles();
void CloseContestFiles();
int16_t FindOrAddCaller();

// ---- ticket issuing (tickets.cpp) ----
int32_t IssueTicket();
void ShowLimit(int16_t limit, const char* period, const char* comeback);

// ---- dates (dates.cpp) ----
// Calendar times are 64-bit seconds since 1 January 1970 UTC inside the
// door; the files keep a day in 32 bits, read as unsigned (1970 to 2106).
int64_t NowSeconds(); // the DOS clock, read as unsigned 32 bits
// The local calendar time of t is dos::local_day (pc/crt.h): all zero when t
// is beyond the host's calendar.
// mktime of a local date and time (summer time found out); -1 when rejected.
int64_t LocalTime(std::tm& tm);
int64_t DayField(int32_t stored);     // a day as a file keeps it
bool DayFits(int64_t t);              // whether a file's day field can keep t
int64_t DayNumber(const std::tm& tm); // days from 1 January 1970 to tm's date
// Weeks run Sunday to Saturday, counted from a fixed Sunday; months are a
// year and a month. Both hold across the end of a year.
bool SameWeek(const std::tm& a, const std::tm& b);
bool SameMonth(const std::tm& a, const std::tm& b);
// "MM/DD/YY HH:MM", local time of t.
void DateTimeText(int64_t t, char out[15]);

// ---- the drawing (draw.cpp) ----
void DrawWinner();
// A ticket number from 1 to count, each equally likely: 32-bit values from
// the operating system's random source (dos::getrandom), rejecting those
// past the last whole multiple of count. 0 when count is below 1 or the
// source fails.
int32_t DrawTicketNumber(int32_t count);

// ---- the check run (check_run.cpp) ----
// raffleton --check CONFIG [LOCAL | IRQ]: the setup read as a visit reads it,
// nothing written; the report on the local console. 0 when a visit would run
// and the contest files are sound, 1 when not.
int CheckSetup(int argc, char* argv[]);

// ---- the winner notice (notice.cpp) ----
constexpr int32_t kNoticeBufferSize = 40000; // the body, its NUL included, stays below
constexpr int kNoticeMaxLines = 200;
constexpr size_t kNoticeNameSize = 61; // a header's name field: 60 characters

// A name as the notice's header carries it: outer spaces stripped, each word
// with a capital and then small letters, cut to 60 characters.
void NoticeName(char* field, const char* name);
// The message file's lines, each ended by a carriage return, then a NUL; an
// empty line is one space. At most kNoticeMaxLines lines and fewer than
// kNoticeBufferSize bytes. Returns the length, the NUL included.
int32_t ReadNoticeBody(FILE* file, char* body);
// The message file read into a work buffer of kNoticeBufferSize bytes from
// the heap (the caller frees it), its length with the NUL in *length; null
// when the buffer or the file cannot be had, which is reported.
char* LoadNoticeBody(const char* message_file, int32_t* length);
// Posts a message from `from` to the winner into the conference. Problems
// are reported through ReportProblem; no header and no counter is written
// then.
void PostWinnerNotice(const char* message_file, const CallerRecord& winner, const char* from,
                      const char* subject, int16_t conference);

// ---- the winner notice in a JAM base (jamnotice.cpp) ----
struct TBJAMBASE;
// The subject of the winner notice, in either message base.
inline constexpr char kNoticeSubject[] = "You Win!!";
// Posts a message from `from` to the winner into the JAM base: the message
// file read as PostWinnerNotice reads it, the text without its final NUL.
// Every failure is reported through ReportProblem with the base's name.
void PostJamNotice(const char* message_file, const CallerRecord& winner, const char* from,
                   const char* subject, const char* base);
// Whether `base`, as read, holds a notice to the winner: a message that is
// not deleted, to the winner's name as PostJamNotice writes it, with the
// notice's subject. A drawing stopped between recording the winner and
// posting leaves none.
bool JamBaseHoldsNotice(const TBJAMBASE& base, const CallerRecord& winner);
// On a visit after the drawing: when the JAM base does not hold the
// winner's notice, the log says so (the notice was never posted).
void LogMissingJamNotice(const CallerRecord& winner, const char* base);
