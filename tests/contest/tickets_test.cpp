// Ticket issuing: the day, week, month and contest limits, and the headers
// and days that stop a ticket.
#include "tests/contest/fixture.h"

namespace contest_test {
namespace {

class TicketsTest : public ContestTest {
  protected:
    // One visit of a registered (or, with answers typed, new) caller on the
    // day set: returns the ticket issued, 0 for none, with the screen cleared
    // first so that the refusal texts of this visit can be read.
    int32_t TicketOn(int y, int m, int d, const char* name = "JOHN SMITH") {
        SetToday(y, m, d);
        TDClrScr();
        CallerRecNo = Visit(name);
        int32_t t = DoorOk ? IssueTicket() : 0;
        CloseContestFiles();
        return t;
    }
    bool Refused(const char* period, const char* comeback, int16_t limit) {
        std::string screen = ScreenText();
        std::string first =
            "You can only get " + std::to_string(limit) + " tickets per " + period + "!";
        std::string second = std::string("Come on back ") + comeback + ".";
        return screen.find(first + "\n\n" + second) != std::string::npos;
    }
};

TEST_F(TicketsTest, DefaultsGiveOneTicketADay) {
    Type("\r\r\r\r\r");
    EXPECT_EQ(TicketOn(2024, 3, 13), 1);
    Bytes tickets = ReadFile("RTTICKET.DAT");
    EXPECT_EQ(tickets, Concat({HeaderBytes(kNoWinner, 1), EntryBytes(1, Today)}));
    CallerRecord r = CallerAt(ReadFile("RTUSER.DAT"), 1);
    EXPECT_EQ(r.last_date, Today);
    EXPECT_EQ(r.day_count, 1);
    EXPECT_EQ(r.week_count, 1);
    EXPECT_EQ(r.month_count, 1);
    EXPECT_EQ(r.contest_count, 1);

    Bytes users = ReadFile("RTUSER.DAT");
    EXPECT_EQ(TicketOn(2024, 3, 13), 0);
    EXPECT_TRUE(Refused("day", "tomorrow", 1)) << ScreenText();
    EXPECT_TRUE(DoorOk);
    EXPECT_EQ(ReadFile("RTUSER.DAT"), users);
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), tickets);

    EXPECT_EQ(TicketOn(2024, 3, 14), 2);
    EXPECT_EQ(EntryOf(ReadFile("RTTICKET.DAT"), 2).date, Midnight(2024, 3, 14));
}

TEST_F(TicketsTest, TheFourLimitsAndTheirPeriods) {
    struct Step {
        int y, m, d;
        bool ticket;
        const char* refusal; // period word of the first refusal shown
    };
    struct Case {
        const char* config;
        std::vector<Step> steps;
    } cases[] = {
        // Week 2, day 1: Sunday and Monday, then the week is full; the next
        // Sunday starts a new week.
        {"DAY=1\nWEEK=2\n",
         {{2024, 3, 10, true, ""},
          {2024, 3, 11, true, ""},
          {2024, 3, 12, false, "week"},
          {2024, 3, 16, false, "week"},
          {2024, 3, 17, true, ""}}},
        // Saturday to Sunday starts a new week; a week runs on across the
        // end of a year (Tuesday 31 December 2024 and Wednesday 1 January
        // 2025 are one week), and the new year is a new month.
        {"DAY=5\nWEEK=1\nMONTH=2\n",
         {{2024, 3, 16, true, ""},
          {2024, 3, 17, true, ""},
          {2024, 3, 18, false, "month"},
          {2024, 12, 31, true, ""},
          {2025, 1, 1, false, "week"},
          {2025, 1, 5, true, ""}}},
        {"WEEK=1\n",
         {{2025, 12, 30, true, ""}, {2026, 1, 1, false, "week"}, {2026, 1, 4, true, ""}}},
        // A month is a year and a month: March of the next year is another
        // month.
        {"MONTH=1\n",
         {{2025, 3, 10, true, ""},
          {2026, 3, 10, true, ""},
          {2026, 3, 20, false, "month"},
          {2026, 4, 1, true, ""}}},
        // Past 2038 and up to 2106 the days go on (the files keep them in 32
        // bits, read as unsigned).
        {"DAY=1\n",
         {{2038, 1, 18, true, ""},
          {2038, 1, 19, true, ""},
          {2038, 1, 19, false, "day"},
          {2038, 1, 20, true, ""},
          {2106, 2, 6, true, ""}}},
        // A leap day is a day of its own.
        {"DAY=1\nWEEK=7\n",
         {{2024, 2, 28, true, ""}, {2024, 2, 29, true, ""}, {2024, 3, 1, true, ""}}},
        {"DAY=0\n", {{2024, 3, 20, false, "day"}}},
        {"DAY=9\nTOTAL=2\n",
         {{2024, 3, 20, true, ""}, {2024, 3, 20, true, ""}, {2024, 3, 20, false, "contest"}}},
    };
    for (const Case& c : cases) {
        std::remove("RTUSER.DAT");
        std::remove("RTTICKET.DAT");
        ResetContestState();
        WriteText("RAFFLE.CFG", std::string("GAP\n\\\nB\nS\n0\n") + c.config);
        ReadConfig("RAFFLE.CFG");
        Type("\r\r\r\r\r");
        int32_t expected = 1;
        for (const Step& s : c.steps) {
            int32_t t = TicketOn(s.y, s.m, s.d);
            std::string where = std::string(c.config) + " on " + std::to_string(s.m) + "/" +
                                std::to_string(s.d) + "/" + std::to_string(s.y);
            if (s.ticket) {
                EXPECT_EQ(t, expected++) << where;
            } else {
                EXPECT_EQ(t, 0) << where;
                EXPECT_NE(ScreenText().find(std::string("tickets per ") + s.refusal + "!"),
                          std::string::npos)
                    << where << "\n"
                    << ScreenText();
            }
        }
        EXPECT_TRUE(DoorOk) << c.config;
    }
}

TEST_F(TicketsTest, EveryLimitReachedShowsItsPairInOrder) {
    DayLimit = 1;
    MonthLimit = 1;
    Type("\r\r\r\r\r");
    ASSERT_EQ(TicketOn(2024, 3, 13), 1);
    EXPECT_EQ(TicketOn(2024, 3, 13), 0);
    std::string screen = ScreenText();
    size_t day = screen.find("You can only get 1 tickets per day!\n\nCome on back tomorrow.");
    size_t month = screen.find("You can only get 1 tickets per month!\n\nCome on back next month.");
    ASSERT_NE(day, std::string::npos) << screen;
    ASSERT_NE(month, std::string::npos) << screen;
    EXPECT_LT(day, month);
    EXPECT_EQ(screen.find("per week"), std::string::npos);
}

// The caller's counts are written only once a ticket can be issued.
TEST_F(TicketsTest, AfterTheDrawingNoTicketIsIssuedAndTheCountsStay) {
    Bytes users = CallerBytes("JOHN SMITH", Midnight(2024, 3, 1), 1, 1, 1, 1);
    WriteFile("RTUSER.DAT", users);
    Bytes tickets = Concat({HeaderBytes(1, Midnight(2024, 3, 1)), EntryBytes(1, 0)});
    WriteFile("RTTICKET.DAT", tickets);
    EXPECT_EQ(TicketOn(2024, 3, 13), 0);
    EXPECT_FALSE(DoorOk);
    EXPECT_NE(console_.find("Cannot read ticket file header.\n"), std::string::npos);
    EXPECT_EQ(ReadFile("RTUSER.DAT"), users);
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), tickets);
}

TEST_F(TicketsTest, BadTicketHeadersWriteNoTicket) {
    Bytes entries = Concat({EntryBytes(1, 7), EntryBytes(1, 8)});
    const char* kHeaderReport = "Cannot read ticket file header.\n";
    const char* kShortReport =
        "Ticket file RTTICKET.DAT is shorter than its header: delete it to start a new contest.\n";
    struct {
        const char* what;
        Bytes tickets;
        const char* report;
    } cases[] = {
        {"empty", Bytes{}, kShortReport},
        {"shorter than its header", Bytes{0x00, 0x80, 0x01}, kShortReport},
        {"count beyond the entries", Concat({HeaderBytes(kNoWinner, 3), entries}), kHeaderReport},
        {"count far beyond the entries", Concat({HeaderBytes(kNoWinner, 0x7fffffff), entries}),
         kHeaderReport},
        {"negative count", Concat({HeaderBytes(kNoWinner, -1), entries}),
         "Ticket file RTTICKET.DAT counts -1 tickets: it is damaged (rtcheck tells more).\n"},
    };
    Bytes users =
        Concat({CallerBytes("JOHN SMITH", 0, 0, 0, 0, 3), CallerBytes("MARY", 0, 0, 0, 0, 2)});
    for (const auto& c : cases) {
        ResetContestState();
        console_.clear();
        WriteFile("RTUSER.DAT", users);
        WriteFile("RTTICKET.DAT", c.tickets);
        EXPECT_EQ(TicketOn(2024, 3, 13), 0) << c.what;
        EXPECT_FALSE(DoorOk) << c.what;
        EXPECT_NE(console_.find(c.report), std::string::npos) << c.what << "\n" << console_;
        // Both files are left as they are.
        EXPECT_EQ(ReadFile("RTTICKET.DAT"), c.tickets) << c.what;
        EXPECT_EQ(ReadFile("RTUSER.DAT"), users) << c.what;
    }
}

// A day the files' 32-bit day fields cannot keep (before 1970, after early
// 2106) is never written: a new caller is not registered, and no ticket is
// issued.
TEST_F(TicketsTest, ADayTheFilesCannotKeepIsAProblem) {
    WriteFile("RTUSER.DAT", CallerBytes("JOHN SMITH"));
    WriteFile("RTTICKET.DAT", HeaderBytes(kNoWinner, 0));
    const char* kReport = "Today's date does not fit the contest files' day fields.\n";
    for (int64_t day : {int64_t(-86400), int64_t(UINT32_MAX) + 1}) {
        ResetContestState();
        console_.clear();
        ComputeToday();
        Today = day;
        OpenContestFiles();
        std::strcpy(TDUserName, "JOHN SMITH");
        CallerRecNo = FindOrAddCaller();
        EXPECT_EQ(CallerRecNo, 1);
        EXPECT_EQ(IssueTicket(), 0);
        EXPECT_NE(console_.find(kReport), std::string::npos) << console_;
        std::strcpy(TDUserName, "NEW CALLER");
        EXPECT_EQ(FindOrAddCaller(), 0);
        CloseContestFiles();
        EXPECT_EQ(ReadFile("RTUSER.DAT"), CallerBytes("JOHN SMITH"));
        EXPECT_EQ(ReadFile("RTTICKET.DAT"), HeaderBytes(kNoWinner, 0));
    }
}

TEST_F(TicketsTest, ACallerBeyondTheUserFileIsReported) {
    WriteFile("RTUSER.DAT", CallerBytes("JOHN SMITH"));
    WriteFile("RTTICKET.DAT", HeaderBytes(kNoWinner, 0));
    for (int16_t rec : {int16_t(2), int16_t(0), int16_t(-5)}) {
        ResetContestState();
        console_.clear();
        OpenContestFiles();
        CallerRecNo = rec;
        EXPECT_EQ(IssueTicket(), 0) << rec;
        EXPECT_NE(console_.find("Cannot read user data file.\n"), std::string::npos) << rec;
        CloseContestFiles();
    }
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), HeaderBytes(kNoWinner, 0));
    EXPECT_EQ(ReadFile("RTUSER.DAT"), CallerBytes("JOHN SMITH"));
}

} // namespace
} // namespace contest_test
