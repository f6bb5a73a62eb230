// The contest's configuration: the five header lines, the keyword lines and
// the text helpers that read them.
#include "tests/contest/fixture.h"

namespace contest_test {
namespace {

// The five required lines, with a system type that is not TRIBBS. The text ends with a line end,
// so whatever a test appends starts in the first column, where keywords must stand.
const char kHeader[] = "GAP\nC:\\BBS\nTest BBS\nSysop Name\n0\n";

class ConfigTest : public ContestTest {
  protected:
    // Writes the text and reads it over the current settings, without a reset of its own.
    void Read(const std::string& text) {
        WriteText("RAFFLE.CFG", text);
        ReadConfig("RAFFLE.CFG");
    }
};

// Blanks go only from the end: "  abc" keeps its two leading spaces, while a line of nothing but
// blanks becomes empty.
TEST(TextHelpers, TrimLineEndCutsOnlyLineEndAndBlanks) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"abc\r\n", "abc"}, {"abc \t \r\n", "abc"}, {"  abc", "  abc"},
        {"a b\n", "a b"},   {"\r\n\t ", ""},        {"", ""},
    };
    for (const auto& c : cases) {
        char buf[32];
        // The trimming is given an array it can write to, since a string literal must not be
        // changed.
        std::strcpy(buf, c.in);
        EXPECT_STREQ(TrimLineEnd(buf), c.out) << c.in;
    }
}

// The size includes the closing NUL, so a field of 6 holds at most five characters: "abcdefgh"
// becomes "abcde".
TEST(TextHelpers, CopyBoundedFillsTheFieldAndAlwaysEndsIt) {
    char field[6];
    // Filled with x first, so a byte the copy leaves unwritten shows up. The comparison takes all
    // six bytes, because a string comparison would stop at the first NUL and miss the padding.
    std::memset(field, 'x', sizeof field);
    CopyBounded(field, "ab", sizeof field);
    EXPECT_EQ(std::string(field, 6), std::string("ab\0\0\0\0", 6));
    CopyBounded(field, "abcdefgh", sizeof field);
    EXPECT_EQ(std::string(field, 6), std::string("abcde\0", 6));
}

TEST_F(ConfigTest, ParseDateFields) {
    struct {
        const char* text;
        int64_t want;
    } cases[] = {
        {"03/01/95", Midnight(1995, 3, 1)},
        {"3-1-95", Midnight(1995, 3, 1)},
        {"3 1 95", Midnight(1995, 3, 1)},
        {"3,.1;:\\95", Midnight(1995, 3, 1)},
        // Two digits as POSIX %y: 69-99 are 1969-1999, 00-68 are 2000-2068.
        {"12/31/25", Midnight(2025, 12, 31)},
        {"1/1/00", Midnight(2000, 1, 1)},
        {"2/29/68", Midnight(2068, 2, 29)},
        {"1/1/69", -1}, // 1969: before the door's first year
        {"12/31/99", Midnight(1999, 12, 31)},
        {"7/4/5", Midnight(2005, 7, 4)},
        // Three digits count from 1900; four or more are the year itself.
        {"12/31/100", Midnight(2000, 12, 31)},
        {"12/31/125", Midnight(2025, 12, 31)},
        {"12/31/2026", Midnight(2026, 12, 31)},
        {"01/01/2000", Midnight(2000, 1, 1)},
        {"1/1/1970", Midnight(1970, 1, 1)},
        // Leap days, and the days around 2038 and 2106: 64-bit times.
        {"2/29/2024", Midnight(2024, 2, 29)},
        {"2/29/2023", Midnight(2023, 3, 1)},
        {"2/29/2000", Midnight(2000, 2, 29)},
        {"1/19/2038", Midnight(2038, 1, 19)},
        {"1/20/38", Midnight(2038, 1, 20)},
        {"2/7/2106", Midnight(2106, 2, 7)},
        {"12/31/2099", Midnight(2099, 12, 31)},
        {"12/31/2106", Midnight(2106, 12, 31)},
        // A year the contest files cannot keep is no date, never one wrapped.
        {"1/1/2107", -1},
        {"12/31/1969", -1},
        {"1/1/207", -1},
        {"1/1/2147483647", -1},
        {"7-214-2147483648", -1},
        // Missing fields: day 31, year 69 (1969); month 12 when all are
        // missing.
        {"3/1", Midnight(1969, 3, 1)},
        {"2", Midnight(1969, 3, 3)},
        {"13/1/95", Midnight(1996, 1, 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDate(c.text), c.want) << c.text;
    EXPECT_GT(Midnight(2038, 1, 20), int64_t(INT32_MAX));
    // An empty value is 31 January 1970 less a month's normalisation: before
    // any day the door runs, and never a positive far-off date.
    EXPECT_LT(ParseDate(""), Midnight(1971, 1, 1));
    // Only the first 31 characters count.
    EXPECT_EQ(ParseDate("3/1/95                                  77"), Midnight(1995, 3, 1));
}

// With no START or END the contest is always open: it begins at time 0 and ends at kNeverOver.
TEST_F(ConfigTest, FiveHeaderLinesGiveTheDefaults) {
    Read(kHeader);
    EXPECT_TRUE(DoorOk);
    EXPECT_STREQ(IntroFile, "");
    EXPECT_STREQ(MessageFile, "");
    EXPECT_EQ(MessageConference, 0);
    EXPECT_EQ(DayLimit, 1);
    EXPECT_EQ(WeekLimit, 7);
    EXPECT_EQ(MonthLimit, 31);
    EXPECT_EQ(ContestLimit, 32767);
    EXPECT_EQ(ContestStart, 0);
    EXPECT_EQ(ContestEnd, kNeverOver);
    EXPECT_FALSE(IsTriBBS);
    EXPECT_EQ(Today, Midnight(2024, 3, 13));
    EXPECT_EQ(TodayTm.tm_wday, 3);
    // Counted from 0: 31 days of January, 29 of February and 12 of March before the 13th make 72.
    // That is 2 more than whole weeks, so the year began two weekdays before Wednesday, on Monday.
    EXPECT_EQ(TodayTm.tm_yday, 72);
    EXPECT_EQ(Jan1Weekday, 1); // 1 January 2024 was a Monday
}

TEST_F(ConfigTest, KeywordsSetTheirValues) {
    Read(std::string(kHeader) +
         "INTRO=intro.ans\r\nNODE1=C:\\TRIBBS\nDAY=3  \nWEEK=9\nMONTH=32767\n"
         "START=01/02/2024\nEND=12/31/2026\nDAY=2\nTOTAL=25 tickets\n");
    EXPECT_TRUE(DoorOk);
    EXPECT_STREQ(IntroFile, "intro.ans");
    EXPECT_STREQ(Node1Directory, "C:\\TRIBBS");
    EXPECT_EQ(DayLimit, 2); // the last line wins
    EXPECT_EQ(WeekLimit, 9);
    EXPECT_EQ(MonthLimit, 32767);
    EXPECT_EQ(ContestLimit, 25); // its leading number
    EXPECT_EQ(ContestStart, Midnight(2024, 1, 2));
    EXPECT_EQ(ContestEnd, Midnight(2026, 12, 31));
}

// A limit outside 0 to 32767 or no number, a date that cannot be meant: each
// is reported and its setting keeps its default.
TEST_F(ConfigTest, AValueThatCannotBeMeantIsAProblem) {
    struct {
        const char* line;
        const char* report;
    } cases[] = {
        {"DAY=40000", "DAY=40000 is not a number of tickets from 0 to 32767.\n"},
        {"WEEK=-1", "WEEK=-1 is not a number of tickets from 0 to 32767.\n"},
        {"MONTH=70000", "MONTH=70000 is not a number of tickets from 0 to 32767.\n"},
        {"TOTAL=32768", "TOTAL=32768 is not a number of tickets from 0 to 32767.\n"},
        // No number at all (a letter l for a 1) would refuse every ticket.
        {"DAY=l", "DAY=l is not a number of tickets from 0 to 32767.\n"},
        {"WEEK=", "WEEK= is not a number of tickets from 0 to 32767.\n"},
        {"END=31/12/2027",
         "END=31/12/2027 is not a date: 31 is not a month (the order is month/day/year).\n"},
        {"START=13/01/2026",
         "START=13/01/2026 is not a date: 13 is not a month (the order is month/day/year).\n"},
        {"END=2027-12-31",
         "END=2027-12-31 is not a date: 2027 is not a month (the order is month/day/year).\n"},
        {"START=1/32/2026", "START=1/32/2026 is not a date: 32 is not a day of a month.\n"},
        {"END=1/1/2107",
         "END=1/1/2107 is not a date: the year 2107 is past 2106, the last the door can keep.\n"},
        {"START=12/31/69", "START=12/31/69 is not a date: the year 1969 is before 1970, the first "
                           "the door can keep.\n"},
        {"START=7-2-2147483648", "START=7-2-2147483648 is not a date: the year 2147483648 is "
                                 "past 2106, the last the door can keep.\n"},
    };
    for (const auto& c : cases) {
        ResetContestState();
        console_.clear();
        Read(std::string(kHeader) + c.line + "\n");
        EXPECT_FALSE(DoorOk) << c.line;
        EXPECT_NE(console_.find(c.report), std::string::npos) << console_;
        EXPECT_EQ(DayLimit, 1) << c.line;
        EXPECT_EQ(WeekLimit, 7) << c.line;
        EXPECT_EQ(MonthLimit, 31) << c.line;
        EXPECT_EQ(ContestLimit, 32767) << c.line;
        EXPECT_EQ(ContestStart, 0) << c.line;
        EXPECT_EQ(ContestEnd, kNeverOver) << c.line;
    }
    // A limit of 0 is meant; date fields left out put the date before every
    // day, as meant too.
    ResetContestState();
    Read(std::string(kHeader) + "DAY=0\nTOTAL=32767\nSTART=3/1\nEND=\n");
    EXPECT_TRUE(DoorOk);
    EXPECT_EQ(DayLimit, 0);
    EXPECT_EQ(ContestStart, Midnight(1969, 3, 1));
}

TEST_F(ConfigTest, AByteOrderMarkIsPassedOver) {
    Read("\xEF\xBB\xBFTRIBBS\nC:\\BBS\nTest BBS\nSysop Name\n0\nDAY=3\n");
    EXPECT_TRUE(IsTriBBS);
    EXPECT_EQ(DayLimit, 3);
    EXPECT_TRUE(DoorOk);
}

TEST_F(ConfigTest, OnlyExactKeywordsInTheFirstColumnCount) {
    // The first five lines each miss the exact form DAY= in the first column and are passed over
    // without a report. WEEK=3 is taken, then the empty line ends the reading.
    Read(std::string(kHeader) + "day=5\n DAY=6\nDay=7\nXDAY=8\nDAY 9\nWEEK=3\n\nMONTH=2\n");
    EXPECT_EQ(DayLimit, 1);
    EXPECT_EQ(WeekLimit, 3);
    EXPECT_EQ(MonthLimit, 31); // below the empty line
    EXPECT_TRUE(DoorOk);
}

TEST_F(ConfigTest, LongLinesAreCutAndTheirRestReadAsTheNextLine) {
    std::string intro = "INTRO=" + std::string(200, 'a');
    // 127 characters fit the buffer; the rest starts the next line.
    std::string split = "X" + std::string(126, ' ') + "DAY=4";
    // The first read of the INTRO line takes 127 characters, 6 of the keyword and 121 of the
    // value, of which the field keeps 79. The other 79 arrive as a line of their own that matches
    // no keyword.
    Read(std::string(kHeader) + intro + "\n" + split + "\n");
    EXPECT_EQ(std::string(IntroFile), std::string(79, 'a'));
    EXPECT_EQ(DayLimit, 4);
}

TEST_F(ConfigTest, BinaryBytesDoNoHarm) {
    std::string junk(kHeader);
    // Every byte but NUL, LF and Ctrl-Z (which ends a text file), in lines of
    // 120.
    for (int i = 1, n = 0; i < 256; ++i) {
        if (i == '\n' || i == 0x1A) continue;
        junk += char(i);
        if (++n % 120 == 0) junk += '\n';
    }
    junk += "\nDAY=5\nWEEK=";
    junk += std::string("\0\x01", 2);
    junk += "\nMONTH=4\n";
    Read(junk);
    EXPECT_EQ(DayLimit, 5);
    EXPECT_EQ(WeekLimit, 7); // no number: reported, the default kept
    EXPECT_EQ(MonthLimit, 4);
}

TEST_F(ConfigTest, MissingHeaderLinesAreEachReported) {
    Read("GAP\nC:\\BBS\nTest BBS\n");
    EXPECT_FALSE(DoorOk);
    EXPECT_NE(console_.find("Missing something, was expecting Sysop Name.\n"), std::string::npos);
    EXPECT_NE(console_.find("Missing something, was expecting Locked baud rate.\n"),
              std::string::npos);
    // The third line is present, so its name must not appear among the missing ones.
    EXPECT_EQ(console_.find("BBS Name."), std::string::npos);
}

TEST_F(ConfigTest, MissingFileKeepsTheDefaultsAndIsReported) {
    ReadConfig("NOSUCH.CFG");
    EXPECT_FALSE(DoorOk);
    EXPECT_NE(console_.find("Can't find my configuration file (NOSUCH.CFG).\n"), std::string::npos);
    EXPECT_NE(console_.find("Problems with the configuration of this door, notify sysop!"),
              std::string::npos);
    EXPECT_EQ(DayLimit, 1);
    // The date is worked out even when there is no file to read.
    EXPECT_EQ(Today, Midnight(2024, 3, 13));
}

TEST_F(ConfigTest, MessagingNeedsTriBBS) {
    // The type is recognised in any of these spellings, with trailing blanks ignored.
    for (const char* type : {"TRIBBS", "tribbs", "TriBBS  "}) {
        ResetContestState();
        Read(std::string(type) + "\nC:\\\nB\nS\n0\nMSG=win.txt\nCONF=3\n");
        EXPECT_TRUE(IsTriBBS) << type;
        EXPECT_TRUE(DoorOk) << type;
        EXPECT_STREQ(MessageFile, "win.txt");
        EXPECT_EQ(MessageConference, 3);
    }
    // Either keyword alone is a problem on another system, and its value is not kept.
    for (const char* extra : {"MSG=win.txt\n", "CONF=2\n"}) {
        ResetContestState();
        console_.clear();
        Read(std::string(kHeader) + extra);
        EXPECT_FALSE(IsTriBBS);
        EXPECT_FALSE(DoorOk) << extra;
        EXPECT_STREQ(MessageFile, "");
        EXPECT_EQ(MessageConference, 0);
        EXPECT_NE(console_.find("The messaging feature only works with TRIBBS systems and door "
                                "files!\n"),
                  std::string::npos);
    }
}

} // namespace
} // namespace contest_test
