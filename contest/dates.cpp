// The door's calendar: 64-bit times inside, the files' 32-bit day fields read
// as unsigned (1970 to 2106), weeks from a fixed Sunday and months as a year
// and a month, so that every limit holds across the end of a year.
#include "contest/contest.h"
#include "pc/crt.h"

#include <climits>

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

int64_t NowSeconds() {
    // The DOS clock counts seconds in 32 bits; read as unsigned, they run to
    // 2106 rather than turning negative in 2038.
    return int64_t(uint32_t(dos::time()));
}

int64_t LocalTime(std::tm& tm) {
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    return t == std::time_t(-1) ? -1 : int64_t(t);
}

int64_t DayField(int32_t stored) {
    return int64_t(uint32_t(stored));
}

bool DayFits(int64_t t) {
    return t >= 0 && t <= int64_t(UINT32_MAX);
}

int64_t DayNumber(const std::tm& tm) {
    return dos::days_from_civil(int64_t(tm.tm_year) + 1900, int64_t(tm.tm_mon) + 1, tm.tm_mday);
}

bool SameWeek(const std::tm& a, const std::tm& b) {
    // 4 January 1970 was a Sunday: weeks are counted from it.
    return FloorDiv(DayNumber(a) - 3, 7) == FloorDiv(DayNumber(b) - 3, 7);
}

bool SameMonth(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon;
}

void DateTimeText(int64_t t, char out[15]) {
    std::tm tm = dos::local_day(t);
    std::snprintf(out, 15, "%02u/%02u/%02u %02u:%02u", unsigned(tm.tm_mon + 1) % 100u,
                  unsigned(tm.tm_mday) % 100u, unsigned(tm.tm_year) % 100u,
                  unsigned(tm.tm_hour) % 100u, unsigned(tm.tm_min) % 100u);
}
