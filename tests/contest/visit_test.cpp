// Whole visits through the door's entry point, each in a child process (the
// door ends with exit): a local logon typed on the local keyboard, then the
// files and the exit code checked.
#include "tests/contest/fixture.h"

namespace contest_test {
namespace {

// The text ends in a newline, so each test can append its own KEY=value lines straight after it.
const char kConfig[] = "GAP\nC:\\BBS\nTest BBS\nSysop Name\n0\n";

using VisitTest = ContestTest;

TEST_F(VisitTest, NoConfigurationNameExitsTwoBeforeTheDoorStarts) {
    EXPECT_EQ(RunVisit("", {}), 2);
    EXPECT_TRUE(OnConsole("You MUST give the configuration file name.\nProblems with the "
                          "configuration of this door, notify sysop!\n"))
        << console_;
}

TEST_F(VisitTest, RegisterTakeATicketThenBeRefused) {
    WriteText("RAFFLE.CFG", std::string(kConfig) + "START=3/1/2024\nEND=3/31/2024\n");
    // Each of the six answers ends in \r, with the third left empty. The final x has no \r because
    // it answers the pause at the end.
    EXPECT_EQ(RunVisit("Jane Doe\r1 Elm St\r\rSpringfield, IL\r62701\r555-0100\rx"), 0);
    EXPECT_TRUE(OnScreen("Raffleton 10.0")) << screen_;
    EXPECT_TRUE(OnScreen("Welcome Jane Doe")) << screen_;
    EXPECT_TRUE(OnScreen("Your newly selected ticket number is 1")) << screen_;
    // Either form passes, so the test does not depend on whether the key pressed at the pause is
    // echoed.
    EXPECT_TRUE(OnScreen("Press any key.....x\nThanks!") || OnScreen("Press any key.....\nThanks!"))
        << screen_;
    // These bytes are kept as the reference for the second visit, which must leave the file
    // exactly like this.
    Bytes users = ReadFile("RTUSER.DAT");
    // One caller record takes 288 bytes. This is an ASSERT because the lines below read record 1
    // and need it to be there.
    ASSERT_EQ(users.size(), 288u);
    EXPECT_STREQ(CallerAt(users, 1).name, "Jane Doe");
    EXPECT_STREQ(CallerAt(users, 1).address1, "1 Elm St");
    // The ticket file is a header with no winner and a count of 1, then one entry pointing to
    // caller record 1. The entry carries midnight of the day, not the time of the visit.
    EXPECT_EQ(ReadFile("RTTICKET.DAT"),
              Concat({HeaderBytes(kNoWinner, 1), EntryBytes(1, Midnight(2024, 3, 13))}));

    // Jane is on file now, so her name and one key for the pause are all the input needed. Being
    // refused a ticket is a normal end, hence exit code 0.
    EXPECT_EQ(RunVisit("Jane Doe\r "), 0);
    EXPECT_TRUE(OnScreen("You can only get 1 tickets per day!")) << screen_;
    EXPECT_TRUE(OnScreen("Come on back tomorrow.")) << screen_;
    EXPECT_FALSE(OnScreen("ticket number")) << screen_;
    EXPECT_EQ(ReadFile("RTUSER.DAT"), users);
}

// Visits on 3/13 are tried against windows that start or end that day, end the day before or start
// the day after, so an error of one day at either edge fails a row.
TEST_F(VisitTest, TheWindowIncludesBothEndDays) {
    struct {
        const char* dates;
        int y, m, d;
        const char* message;
    } cases[] = {
        {"START=3/13/2024\nEND=3/20/2024\n", 2024, 3, 13, "Your newly selected ticket number is"},
        {"START=3/1/2024\nEND=3/13/2024\n", 2024, 3, 13, "Your newly selected ticket number is"},
        {"START=3/1/2024\nEND=3/12/2024\n", 2024, 3, 13, "The contest is over."},
        {"START=3/14/2024\nEND=3/20/2024\n", 2024, 3, 13, "the contest has not yet started."},
        // Start after end: between them not started, after both over.
        {"START=3/20/2024\nEND=3/10/2024\n", 2024, 3, 13, "the contest has not yet started."},
        {"START=3/20/2024\nEND=3/10/2024\n", 2024, 3, 21, "The contest is over."},
        // A start without a year has begun; an end without a year is over.
        {"START=3/1\n", 2024, 3, 13, "Your newly selected ticket number is"},
        {"END=3/1\n", 2024, 3, 13, "The contest is over."},
    };
    for (const auto& c : cases) {
        // Every row starts without contest files. Otherwise Jane's ticket from the first row,
        // dated 3/13, would use up her one ticket for that day and the second row would be
        // refused.
        std::remove("RTUSER.DAT");
        std::remove("RTTICKET.DAT");
        WriteText("RAFFLE.CFG", std::string(kConfig) + c.dates);
        SetToday(c.y, c.m, c.d);
        // The name is followed by five empty answers, enough to register a new caller, and a space
        // for the pause. Rows outside the window exit 0 too, even with no ticket to draw from.
        EXPECT_EQ(RunVisit("Jane\r\r\r\r\r\r "), 0) << c.dates;
        EXPECT_TRUE(OnScreen(c.message)) << c.dates << screen_;
    }
}

TEST_F(VisitTest, AProblemSkipsTheCallerPartAndExitsOne) {
    WriteText("RAFFLE.CFG", std::string(kConfig) + "MSG=win.txt\n");
    EXPECT_EQ(RunVisit("Jane\r "), 1);
    EXPECT_TRUE(OnScreen("Problems with the configuration of this door, notify sysop!"));
    EXPECT_FALSE(OnScreen("Welcome")) << screen_;
    EXPECT_TRUE(OnScreen("Thanks!"));
    // A name was typed, yet no caller record may result from a visit that found a problem.
    EXPECT_EQ(ReadFile("RTUSER.DAT").size(), 0u);
}

TEST_F(VisitTest, AfterTheContestTheWinnerIsDrawnAndShown) {
    WriteText("RAFFLE.CFG", std::string(kConfig) + "START=3/1/2024\nEND=3/12/2024\n");
    WriteFile("RTUSER.DAT", CallerBytes("Jane Doe", 0, 0, 0, 0, 1, "1 Elm St"));
    // With a single entry in the file the draw can only pick Jane, so the test needs no control
    // over chance.
    Bytes tickets = Concat({HeaderBytes(kNoWinner, 1), EntryBytes(1, Midnight(2024, 3, 5))});
    WriteFile("RTTICKET.DAT", tickets);
    // The first pass draws and stores the winner. The second must find that winner in the file and
    // show it without drawing again.
    for (int visit = 0; visit < 2; ++visit) {
        EXPECT_EQ(RunVisit("Bob\r "), 0);
        EXPECT_TRUE(OnScreen("The contest is over.")) << screen_;
        EXPECT_EQ(OnScreen("Picking a winner, please wait..."), visit == 0) << screen_;
        EXPECT_TRUE(OnScreen("Jane Doe wins on 1 entries!")) << screen_;
        EXPECT_TRUE(OnConsole("  Address 1: 1 Elm St\n")) << console_;
        // The winning entry overwrites the header, which has the same size, so the file becomes
        // two identical entries and keeps its length.
        EXPECT_EQ(ReadFile("RTTICKET.DAT"), Concat({EntryBytes(1, Midnight(2024, 3, 5)),
                                                    EntryBytes(1, Midnight(2024, 3, 5))}));
    }
}

// Counters that cannot be trusted: the visit reports the problem, exits 1
// and writes nothing; rtcheck names the same fault.
TEST_F(VisitTest, DamagedCountersAreRefusedAndLeftAsTheyAre) {
    // The visits take place on 3/13, inside this window and one day past the next one, so damage
    // is met both when issuing a ticket and when drawing.
    const char kOpen[] = "START=3/1/2024\nEND=3/31/2024\n";
    const char kOver[] = "START=3/1/2024\nEND=3/12/2024\n";
    const int32_t day = int32_t(Midnight(2024, 3, 5));
    Bytes six;
    for (int i = 0; i < 6; ++i) six = Concat({six, EntryBytes(1, day)});
    // The last two counts are 6, in agreement with the six entries, so in the rows with a header
    // count of 0 it is the header that disagrees.
    const Bytes jane = CallerBytes("Jane Doe", day, 1, 1, 6, 6);
    const struct {
        const char* dates;
        Bytes users, tickets;
        // The first text is what the door prints on the console, the second what the checker says
        // about the same files.
        const char* reported;
        const char* checked;
    } cases[] = {
        {kOpen, jane, Concat({HeaderBytes(kNoWinner, 0), six}),
         "Ticket file RTTICKET.DAT counts 0 tickets but holds 6",
         "header counts 0 tickets but 6 entries are present"},
        {kOver, jane, Concat({HeaderBytes(kNoWinner, 0), six}),
         "Ticket file RTTICKET.DAT counts 0 tickets but holds 6",
         "header counts 0 tickets but 6 entries are present"},
        {kOver, jane, HeaderBytes(kNoWinner, -5), "Ticket file RTTICKET.DAT counts -5 tickets",
         "header count -5 is below 0"},
        {kOpen,
         {},
         Concat({HeaderBytes(kNoWinner, 6), six}),
         "User data file RTUSER.DAT is empty but RTTICKET.DAT holds tickets",
         "RTUSER.DAT: no caller record, but RTTICKET.DAT holds tickets"},
        {kOver,
         {},
         Concat({HeaderBytes(1, day), six}),
         "User data file RTUSER.DAT is empty but RTTICKET.DAT holds tickets",
         "RTUSER.DAT: no caller record, but RTTICKET.DAT holds tickets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        WriteText("RAFFLE.CFG", std::string(kConfig) + c.dates);
        WriteFile("RTUSER.DAT", c.users);
        WriteFile("RTTICKET.DAT", c.tickets);
        // The input is enough for a whole registration, so a door that carried on despite the
        // damage would change the files and fail the comparisons below.
        EXPECT_EQ(RunVisit("Jane Doe\r1 Elm St\r\r\r\r\r "), 1);
        EXPECT_TRUE(OnConsole(c.reported)) << console_;
        EXPECT_TRUE(OnScreen("Problems with the configuration of this door, notify sysop!"))
            << screen_;
        EXPECT_EQ(ReadFile("RTUSER.DAT"), c.users);
        EXPECT_EQ(ReadFile("RTTICKET.DAT"), c.tickets);
        std::string said;
        // The checker runs on the files the refused visit left, so it judges the damage as it was
        // set up.
        EXPECT_EQ(CheckHere(kCheckStrict, said), kCheckViolations);
        EXPECT_NE(said.find(c.checked), std::string::npos) << said;
    }
    // What a node stopped part-way through a ticket leaves is taken: one
    // entry past the count, then a torn entry. The next ticket takes the
    // uncounted entry's place.
    WriteText("RAFFLE.CFG", std::string(kConfig) + kOpen);
    // Jane's counts already stand at 2 while the header counts 1, as the counts are raised before
    // the ticket is written. Her last ticket is from 3/5, so the limit of one per day does not
    // stop her on 3/13.
    WriteFile("RTUSER.DAT", CallerBytes("Jane Doe", day, 1, 1, 2, 2));
    WriteFile("RTTICKET.DAT", Concat({HeaderBytes(kNoWinner, 1), EntryBytes(1, day),
                                      EntryBytes(1, day), Bytes{1, 0, 0}}));
    EXPECT_EQ(RunVisit("Jane Doe\r "), 0);
    // The number comes from the header's count, 1 + 1 = 2, not from the two whole entries present,
    // which would give 3.
    EXPECT_TRUE(OnScreen("Your newly selected ticket number is 2")) << screen_;
}

} // namespace
} // namespace contest_test
