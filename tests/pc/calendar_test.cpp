// The DOS runtime's calendar of 64-bit times: day numbers and dates both
// ways, and the local date of a time beyond the host's calendar.
#include "pc/crt.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(Calendar, KnownDays) {
    struct Case {
        int64_t year;
        int month, day;
        int64_t days;
    } cases[] = {
        {1970, 1, 1, 0},       {1969, 12, 31, -1},     {2000, 2, 29, 11016}, {2000, 3, 1, 11017},
        {1900, 3, 1, -25508},  {2038, 1, 19, 24855},   {2106, 2, 7, 49710},  {0, 3, 1, -719468},
        {-1, 12, 31, -719529}, {1600, 2, 29, -135081},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::days_from_civil(c.year, c.month, c.day), c.days) << c.year;
        dos::civil_date d = dos::civil_from_days(c.days);
        EXPECT_EQ(d.year, c.year) << c.days;
        EXPECT_EQ(d.month, c.month) << c.days;
        EXPECT_EQ(d.day, c.day) << c.days;
    }
}

// Every day of two 400-year cycles either side of 1970 comes back as itself,
// and each is the day after the one before.
TEST(Calendar, EveryDayBothWays) {
    dos::civil_date before = dos::civil_from_days(-292195);
    for (int64_t n = -292194; n <= 292194; ++n) {
        dos::civil_date d = dos::civil_from_days(n);
        ASSERT_EQ(dos::days_from_civil(d.year, d.month, d.day), n);
        bool next_day = d.year == before.year && d.month == before.month && d.day == before.day + 1;
        bool next_month = d.day == 1 && ((d.year == before.year && d.month == before.month + 1) ||
                                         (d.year == before.year + 1 && d.month == 1));
        ASSERT_TRUE(next_day || next_month) << n;
        before = d;
    }
}

TEST(Calendar, LocalDayBeyondTheCalendarIsAllZero) {
    for (int64_t t : {INT64_MAX, INT64_MIN, INT64_MAX / 2 + 1}) {
        std::tm tm = dos::local_day(t);
        EXPECT_EQ(tm.tm_mday, 0);
        EXPECT_EQ(tm.tm_year, 0);
    }
    EXPECT_NE(dos::local_day(0).tm_mday, 0);
}

} // namespace
