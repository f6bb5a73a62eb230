// The contest's settings: the keyword lines that follow the five header lines
// of the configuration file, the date values, and today's date.
#include "bbsdata/tbsfiles.h"
#include "contest/contest.h"
#include "door/td.h"
#include "pc/crt.h"

#include <cstdlib>
#include <cstring>

char IntroFile[80];
char Node1Directory[81];
char MessageFile[80];
int16_t MessageConference = 0;
char JamBase[124];
int16_t DayLimit = 1;
int16_t WeekLimit = 7;
int16_t MonthLimit = 31;
int16_t ContestLimit = 0x7fff;
int64_t ContestStart = 0;
int64_t ContestEnd = kNeverOver;
bool IsTriBBS = false;
char LogFile[80];
void (*ConfigLineSeen)(int16_t number, const char* line) = nullptr;
std::tm TodayTm;
int64_t Today = 0;
int16_t Jan1Weekday = 0;

namespace {

// A number setting: the value as DOS's 32-bit atol reads it, kept to its low
// 16 bits. Text that is not a number reads as 0.
int16_t NumberValue(const char* value) {
    return int16_t(uint16_t(uint32_t(std::strtoll(value, nullptr, 10))));
}

// A ticket limit: a number of tickets from 0 to 32767. Any other value is
// reported and leaves the limit as it was (its default), rather than being
// cut to 16 bits into some other limit, or read as 0 when it is no number
// (DAY=l for DAY=1), which would refuse every ticket without a word.
void LimitValue(int16_t& limit, const char* keyword, const char* value) {
    char* end = nullptr;
    long long n = std::strtoll(value, &end, 10);
    if (end == value || n < 0 || n > 32767) {
        ReportProblem("%s%s is not a number of tickets from 0 to 32767.\n", keyword, value);
        return;
    }
    limit = int16_t(n);
}

// A month or day field as DOS's 32-bit atol has it.
int32_t DateField(long long field) {
    return int32_t(uint32_t(field));
}

// A contest date. A value that cannot be meant (31/12/2027 for 12/31/2027,
// a year the door cannot keep) is reported and leaves the date as it was,
// rather than being carried over into some other day.
void DateValue(int64_t& date, const char* keyword, const char* value) {
    char why[128];
    if (DateProblem(value, why, sizeof why)) {
        ReportProblem("%s%s is not a date: %s.\n", keyword, value, why);
        return;
    }
    date = ParseDate(value);
}

bool EqualsNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'a' && ca <= 'z') ca = (unsigned char)(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = (unsigned char)(cb - 'a' + 'A');
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// The value after `keyword` when `line` begins with it, else null.
const char* KeywordValue(const char* line, const char* keyword) {
    size_t n = std::strlen(keyword);
    return std::strncmp(line, keyword, n) == 0 ? line + n : nullptr;
}

} // namespace

char* TrimLineEnd(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' ||
                     text[n - 1] == '\t'))
        text[--n] = 0;
    return text;
}

void CopyBounded(char* field, const char* text, size_t n) {
    if (n == 0) return;
    size_t i = 0;
    for (; i + 1 < n && text[i]; ++i) field[i] = text[i];
    for (; i < n; ++i) field[i] = 0;
}

void ReadConfigLine(int size, char* buffer, const char* label) {
    if (TDConfigTextLine(buffer, size)) {
        TrimLineEnd(buffer);
    } else if (label) {
        ReportProblem("Missing something, was expecting %s.\n", label);
    } else {
        buffer[0] = 0;
    }
}

namespace {

// The fields of a date value, as the door reads them: month, day and year,
// each present or not, the year as a full year, every number as written
// (not cut to 32 bits, so that no year wraps into another). A missing field
// takes the value that puts the date before every day the door runs on:
// month 13 (so January of the next year), day 31, the year 1969.
struct DateFields {
    bool has_month = false, has_day = false, has_year = false;
    int64_t month = 13, day = 31, year = 1969;
};

DateFields SplitDate(const char* text) {
    char work[32];
    CopyBounded(work, text, sizeof work);
    DateFields d;
    const char* delims = ",./\\-:; ";
    char* field = std::strtok(work, delims);
    if (!field) return d;
    d.has_month = true;
    d.month = std::strtoll(field, nullptr, 10);
    if (!(field = std::strtok(nullptr, delims))) return d;
    d.has_day = true;
    d.day = std::strtoll(field, nullptr, 10);
    if (!(field = std::strtok(nullptr, delims))) return d;
    d.has_year = true;
    d.year = std::strtoll(field, nullptr, 10);
    if (d.year >= 0 && d.year <= 68)
        d.year += 2000; // 00-68: 2000-2068
    else if (d.year >= 69 && d.year <= 999)
        d.year += 1900; // 69-99: 1969-1999; three digits: years since 1900
    return d;
}

} // namespace

bool DateProblem(const char* text, char* why, size_t size) {
    DateFields d = SplitDate(text);
    if (d.has_month && (d.month < 0 || d.month > 12))
        std::snprintf(why, size, "%lld is not a month (the order is month/day/year)",
                      static_cast<long long>(d.month));
    else if (d.has_day && (d.day < 0 || d.day > 31))
        std::snprintf(why, size, "%lld is not a day of a month", static_cast<long long>(d.day));
    else if (d.has_year && d.year < kFirstYear)
        std::snprintf(why, size, "the year %lld is before %d, the first the door can keep",
                      static_cast<long long>(d.year), kFirstYear);
    else if (d.has_year && d.year > kLastYear)
        std::snprintf(why, size, "the year %lld is past %d, the last the door can keep",
                      static_cast<long long>(d.year), kLastYear);
    else
        return false;
    return true;
}

int64_t ParseDate(const char* text) {
    DateFields d = SplitDate(text);
    // No year: 1969, before every day the door runs on. A year written out
    // must lie in the door's calendar: another is no day (-1), never a year
    // wrapped around.
    if (d.has_year && (d.year < kFirstYear || d.year > kLastYear)) return -1;
    std::tm tm{};
    tm.tm_sec = 0;
    tm.tm_min = 0;
    tm.tm_hour = 0;
    tm.tm_mon = int(int64_t(DateField(d.month)) - 1);
    tm.tm_mday = int(DateField(d.day));
    tm.tm_year = int(d.year - 1900);
    // Whether summer time is in force on that day is for mktime to find
    // out; a fixed answer would put the date an hour off its midnight for
    // half of the year, and the start day would then not count as started.
    return LocalTime(tm);
}

void ComputeToday() {
    TodayTm = dos::local_day(NowSeconds());
    TodayTm.tm_sec = 0;
    TodayTm.tm_min = 0;
    TodayTm.tm_hour = 0;
    Today = LocalTime(TodayTm);
    std::tm jan1 = TodayTm;
    jan1.tm_mday = 1;
    jan1.tm_mon = 0;
    LocalTime(jan1);
    Jan1Weekday = int16_t(jan1.tm_wday);
}

void SetDefaultSettings() {
    CopyBounded(IntroFile, "", sizeof IntroFile);
    CopyBounded(Node1Directory, "", sizeof Node1Directory);
    CopyBounded(MessageFile, "", sizeof MessageFile);
    MessageConference = 0;
    CopyBounded(JamBase, "", sizeof JamBase);
    DayLimit = 1;
    WeekLimit = 7;
    MonthLimit = 31;
    ContestLimit = 0x7fff;
    ContestStart = 0;
    ContestEnd = kNeverOver;
    IsTriBBS = false;
    CopyBounded(LogFile, "", sizeof LogFile);
}

// The configuration file is read once at start-up: ReadLogSetting reads it
// whole and keeps the copy, the door's header reader takes its five lines
// from it, and ReadConfig its keyword lines, letting it go. A ReadConfig on
// its own (a check run) reads the file itself.
bool ReadConfigText(const char* path) {
    if (!TDConfigTextRead(path, fsopen(path, "rt", dos::SH_DENYWR))) return false;
    TDConfigTextByteOrderMark();
    return true;
}

void ReadLogSetting(const char* path) {
    CopyBounded(LogFile, "", sizeof LogFile);
    if (!ReadConfigText(path)) return;
    char line[128];
    for (int n = 1; n <= 5; ++n) ReadConfigLine(sizeof line, line, nullptr);
    for (;;) {
        ReadConfigLine(sizeof line, line, nullptr);
        if (!line[0]) break;
        if (const char* v = KeywordValue(line, "LOG=")) CopyBounded(LogFile, v, sizeof LogFile);
    }
}

void ReadConfig(const char* path) {
    SetDefaultSettings();
    if (!TDConfigTextHeld(path) && !TDConfigTextRead(path, fsopen(path, "rt", dos::SH_DENYWR))) {
        ReportProblem("Can't find my configuration file (%s).\n", path);
    } else {
        TDConfigTextByteOrderMark();
        char bbs_type[128] = "";
        char door_path[80] = "";
        char other[128] = "";
        ReadConfigLine(sizeof bbs_type, bbs_type, "BBS Type");
        IsTriBBS = EqualsNoCase(bbs_type, "TRIBBS");
        ReadConfigLine(sizeof door_path, door_path, "Path to door file");
        ReadConfigLine(sizeof other, other, "BBS Name");
        ReadConfigLine(sizeof other, other, "Sysop Name");
        ReadConfigLine(sizeof other, other, "Locked baud rate");

        char line[128];
        for (int16_t number = 6;; ++number) {
            ReadConfigLine(sizeof line, line, nullptr);
            if (ConfigLineSeen) ConfigLineSeen(number, line);
            if (!line[0]) break;
            const char* v;
            if ((v = KeywordValue(line, "INTRO=")))
                CopyBounded(IntroFile, v, sizeof IntroFile);
            else if ((v = KeywordValue(line, "NODE1=")))
                CopyBounded(Node1Directory, v, sizeof Node1Directory);
            else if ((v = KeywordValue(line, "MSG=")))
                CopyBounded(MessageFile, v, sizeof MessageFile);
            else if ((v = KeywordValue(line, "CONF=")))
                MessageConference = NumberValue(v);
            else if ((v = KeywordValue(line, "JAM=")))
                CopyBounded(JamBase, v, sizeof JamBase);
            else if ((v = KeywordValue(line, "DAY=")))
                LimitValue(DayLimit, "DAY=", v);
            else if ((v = KeywordValue(line, "WEEK=")))
                LimitValue(WeekLimit, "WEEK=", v);
            else if ((v = KeywordValue(line, "MONTH=")))
                LimitValue(MonthLimit, "MONTH=", v);
            else if ((v = KeywordValue(line, "TOTAL=")))
                LimitValue(ContestLimit, "TOTAL=", v);
            else if ((v = KeywordValue(line, "START=")))
                DateValue(ContestStart, "START=", v);
            else if ((v = KeywordValue(line, "END=")))
                DateValue(ContestEnd, "END=", v);
            else if ((v = KeywordValue(line, "LOG=")))
                CopyBounded(LogFile, v, sizeof LogFile);
        }
        TDConfigTextRelease();
    }

    // A JAM base takes the notice on any board (jamnotice.cpp).
    if ((MessageFile[0] || MessageConference != 0) && !IsTriBBS && !JamBase[0]) {
        MessageFile[0] = 0;
        MessageConference = 0;
        ReportProblem("The messaging feature only works with TRIBBS systems and door files!\n");
    }
    ComputeToday();
}
