// The drawing: the winner picked from the tickets, shown, and fair.
#include "tests/contest/fixture.h"

namespace contest_test {
namespace {

class DrawTest : public ContestTest {
  protected:
    // Callers 1..n, each holding the tickets listed for them in turn.
    void Contest(int callers, const std::vector<int16_t>& holders) {
        Bytes users;
        for (int i = 1; i <= callers; ++i) {
            std::string name = "CALLER " + std::to_string(i);
            std::string addr = std::to_string(i) + " Main St";
            int16_t held = 0;
            // The caller's contest count is taken from the same list as the entries, so the two
            // files agree.
            for (int16_t h : holders) held = int16_t(held + (h == i));
            Bytes rec = CallerBytes(name.c_str(), 0, 0, 0, 0, held, addr.c_str());
            users.insert(users.end(), rec.begin(), rec.end());
        }
        WriteFile("RTUSER.DAT", users);
        // The header starts with no winner and the true number of entries.
        Bytes tickets = HeaderBytes(kNoWinner, int32_t(holders.size()));
        for (size_t i = 0; i < holders.size(); ++i) {
            // Entries are a day apart, so the date copied into the header tells which ticket of a
            // holder won. The days repeat after 1000 because the date field has 32 bits: 100000
            // days in a row would run far past 2038.
            Bytes e =
                EntryBytes(holders[i], int32_t(Midnight(2024, 2, 1) + int64_t(i % 1000) * 86400));
            tickets.insert(tickets.end(), e.begin(), e.end());
        }
        WriteFile("RTTICKET.DAT", tickets);
    }
    // One whole visit on a cleared screen. The files are closed again before a test looks at their
    // bytes.
    void Draw() {
        TDClrScr();
        OpenContestFiles();
        DrawWinner();
        CloseContestFiles();
    }
};

TEST_F(DrawTest, NobodyEntered) {
    // No files are written here: opening and closing leaves a new contest, a header with no winner
    // and count 0. The two visits that follow must not change it.
    OpenContestFiles();
    CloseContestFiles();
    for (int visit = 0; visit < 2; ++visit) {
        Draw();
        EXPECT_NE(ScreenText().find("Hey!, Nobody has entered!  How can someone win?"),
                  std::string::npos);
        EXPECT_EQ(ReadFile("RTTICKET.DAT"), HeaderBytes(kNoWinner, 0));
    }
    EXPECT_TRUE(DoorOk);
}

// The ticket is the random value modulo the count, plus 1. With 11 tickets, 10 gives ticket 11 and
// 11004 gives ticket 5. 0xFFFFFFFC is the first value refused, so in the last case two values are
// dropped and 7 gives ticket 8.
TEST_F(DrawTest, PicksTheTicketOfTheRandomSourceRecordsAndShowsTheWinner) {
    std::vector<int16_t> holders = {3, 1, 2, 3, 3, 2, 1, 3, 2, 3, 1};
    // 2^32 mod 11 = 4: the last four values of the 32-bit range are drawn
    // again. The time (which sets the spin) plays no part.
    struct {
        std::vector<uint32_t> stream;
        int32_t pick;
    } cases[] = {{{0}, 1}, {{10}, 11}, {{11 * 1000 + 4}, 5}, {{0xFFFFFFFF, 0xFFFFFFFC, 7}, 8}};
    int64_t when = 1710000000;
    for (const auto& c : cases) {
        ResetContestState();
        console_.clear();
        Contest(3, holders);
        // Moves the clock on by 777 seconds for each case, so a draw that depended on the time
        // would miss the expected ticket.
        pc::machine().manual_clock()->set_us((when += 777) * 1000000);
        FixRandom(c.stream, true);
        // Tickets count from 1 and the list from 0.
        int16_t winner = holders[size_t(c.pick - 1)];
        // Kept for comparison. The header takes the room of one entry, so ticket p starts at byte
        // 6 * p: ticket 11 at byte 66, the last six bytes of this file.
        Bytes before = ReadFile("RTTICKET.DAT");
        Draw();
        EXPECT_TRUE(DoorOk);
        Bytes after = ReadFile("RTTICKET.DAT");
        // The winning entry is now the header; the entries are unchanged.
        EXPECT_EQ(Bytes(after.begin(), after.begin() + 6),
                  Bytes(before.begin() + 6 * c.pick, before.begin() + 6 * c.pick + 6));
        EXPECT_EQ(Bytes(after.begin() + 6, after.end()), Bytes(before.begin() + 6, before.end()));
        std::string name = "CALLER " + std::to_string(winner);
        std::string screen = ScreenText();
        EXPECT_NE(screen.find("Picking a winner, please wait..."), std::string::npos);
        EXPECT_NE(screen.find(name + " wins on " +
                              std::to_string(std::count(holders.begin(), holders.end(), winner)) +
                              " entries!"),
                  std::string::npos)
            << screen;
        std::string block =
            "  Address 1: " + std::to_string(winner) +
            " Main St\n  Address 2: \nCity, State: \n    Zipcode: \n      Phone: \n";
        EXPECT_NE(console_.find(block), std::string::npos) << console_;

        // A later visit shows the same winner without drawing again (the
        // source, used up, would fail).
        console_.clear();
        Draw();
        EXPECT_TRUE(DoorOk);
        EXPECT_EQ(ReadFile("RTTICKET.DAT"), after);
        EXPECT_EQ(ScreenText().find("Picking"), std::string::npos);
        EXPECT_NE(ScreenText().find(name + " wins on "), std::string::npos);
        EXPECT_NE(console_.find(block), std::string::npos);
    }
}

TEST_F(DrawTest, OneTicketAlwaysWins) {
    // With one ticket each value modulo 1 is 0, and none is refused because 2^32 divides evenly,
    // so even the highest value gives ticket 1.
    for (uint32_t value : {0u, 1u, 0xFFFFFFFFu}) {
        ResetContestState();
        Contest(2, {2});
        FixRandom({value}, true);
        Draw();
        EXPECT_EQ(HeaderOf(ReadFile("RTTICKET.DAT")).winner, 2);
        // Once a winner is drawn, the header's count field holds the date of the winning ticket,
        // here that of the first entry.
        EXPECT_EQ(HeaderOf(ReadFile("RTTICKET.DAT")).count, Midnight(2024, 2, 1));
    }
}

TEST_F(DrawTest, ASourceThatFailsDrawsNothing) {
    Contest(3, {2, 3, 1, 3});
    Bytes before = ReadFile("RTTICKET.DAT");
    // An empty stream fails at the first request. The number is needed before anything is written,
    // so the ticket file must stay as it was.
    FixRandom({}, true);
    Draw();
    EXPECT_FALSE(DoorOk);
    EXPECT_NE(console_.find("Cannot draw a winner: the system gives no random numbers.\n"),
              std::string::npos)
        << console_;
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), before);
    EXPECT_EQ(ScreenText().find("wins on"), std::string::npos);
}

// Chi-square of the tickets drawn against an even spread, on the fixed
// stream of the fixture (so the figures are the same on every run). The bound
// is the 1-in-a-million point of the chi-square distribution for count - 1
// degrees of freedom: an honest draw passes it for all but one stream in a
// million, the old draw (the low 16 bits of the clock as the seed) could not
// reach most tickets of a large contest at all.
TEST(FairDrawing, EveryTicketIsEquallyLikely) {
    FixRandom();
    struct {
        int32_t count;
        double bound; // chi-square at p = 1e-6
    } cases[] = {{2, 23.93}, {7, 38.26}, {100, 180.8}};
    for (const auto& c : cases) {
        // Sets the expected figure at 2000 draws for each ticket, whatever the count.
        const int draws = 2000 * c.count;
        // One slot more than there are tickets, so a ticket number is its own index and slot 0
        // stays unused. The range checks in the loop stop the test before a wrong number could
        // index outside it.
        std::vector<int> seen(size_t(c.count) + 1, 0);
        for (int i = 0; i < draws; ++i) {
            int32_t t = DrawTicketNumber(c.count);
            ASSERT_GE(t, 1);
            ASSERT_LE(t, c.count);
            ++seen[size_t(t)];
        }
        // Adds up the squared distances from 2000, each divided by 2000. With two tickets, a split
        // of 2154 to 1846 gives 23.7 and passes the bound of 23.93; 2155 to 1845 gives 24.0 and
        // fails.
        double expected = double(draws) / c.count, chi = 0;
        for (int32_t t = 1; t <= c.count; ++t)
            chi += (seen[size_t(t)] - expected) * (seen[size_t(t)] - expected) / expected;
        EXPECT_LT(chi, c.bound) << c.count << " tickets";
    }
    for (int i = 0; i < 100; ++i) EXPECT_EQ(DrawTicketNumber(1), 1);
    // The source is global and this test has no fixture, so it removes the fixed stream itself.
    dos::set_random_source({});
}

TEST(FairDrawing, TheTopOfALargeContestCanWinAndTheRangesEndIsDrawnAgain) {
    // 2^32 mod 100000 = 67296: values from 4294900000 up are drawn again.
    struct {
        uint32_t value;
        int32_t ticket;
    } cases[] = {{99999, 100000}, {99998, 99999}, {4294899999u, 100000}, {4294800000u, 1}};
    for (const auto& c : cases) {
        FixRandom({c.value}, true);
        EXPECT_EQ(DrawTicketNumber(100000), c.ticket) << c.value;
    }
    // Both ends of the refused range come first, so only the third value counts: 12345 gives
    // ticket 12346.
    FixRandom({4294900000u, 4294967295u, 12345}, true);
    EXPECT_EQ(DrawTicketNumber(100000), 12346);
    FixRandom({}, true);
    // Tickets start at 1, so 0 is free to mean that nothing was drawn, either for want of a random
    // number or because there are no tickets.
    EXPECT_EQ(DrawTicketNumber(100000), 0);
    EXPECT_EQ(DrawTicketNumber(0), 0);
    dos::set_random_source({});
}

TEST_F(DrawTest, TheLastTicketOfAHundredThousandWins) {
    std::vector<int16_t> holders(100000, 1);
    // Caller 2 holds the last ticket and no other, so he wins only if ticket 100000 is really
    // reached, a number that does not fit in 16 bits.
    holders.back() = 2;
    Contest(2, holders);
    FixRandom({99999}, true);
    Draw();
    EXPECT_TRUE(DoorOk);
    EXPECT_EQ(HeaderOf(ReadFile("RTTICKET.DAT")).winner, 2);
}

// The bad holders show an order the draw must keep: the chosen caller's record is read before the
// header is written. The other way round, a ticket naming record 9 of 2 would be stored as the
// winner for good.
TEST_F(DrawTest, BadFilesAreReportedAndLeftAlone) {
    struct {
        const char* what;
        Bytes tickets;
        const char* report;
    } cases[] = {
        {"short header", Bytes{0x00, 0x80, 0x05, 0x00},
         "Ticket file RTTICKET.DAT is shorter than its header: delete it to start a new "
         "contest.\n"},
        {"count beyond the entries", Concat({HeaderBytes(kNoWinner, 1000), EntryBytes(1, 0)}),
         "Cannot read chosen ticket file.\n"},
        {"holder beyond the user file", Concat({HeaderBytes(kNoWinner, 1), EntryBytes(9, 0)}),
         "Cannot read user data file of new winner.\n"},
        {"negative holder", Concat({HeaderBytes(kNoWinner, 1), EntryBytes(-3, 0)}),
         "Cannot read user data file of new winner.\n"},
        {"no holder", Concat({HeaderBytes(kNoWinner, 1), EntryBytes(0, 0)}),
         "Cannot read user data file of new winner.\n"},
        {"winner beyond the user file", Concat({HeaderBytes(7, 0), EntryBytes(1, 0)}),
         "Cannot read user data file.\n"},
    };
    for (const auto& c : cases) {
        ResetContestState();
        console_.clear();
        // Writes two sound caller records and an empty contest; the ticket file is then replaced
        // by the spoiled one, so the order matters.
        Contest(2, {});
        WriteFile("RTTICKET.DAT", c.tickets);
        Draw();
        EXPECT_FALSE(DoorOk) << c.what;
        EXPECT_NE(console_.find(c.report), std::string::npos) << c.what << "\n" << console_;
        EXPECT_EQ(ReadFile("RTTICKET.DAT"), c.tickets) << c.what;
    }
}

// A file that is not open is not the same as an empty contest: the draw returns quietly, adds no
// problem of its own and does not claim that nobody has entered.
TEST_F(DrawTest, NothingIsReadWhenAFileDidNotOpen) {
    DrawWinner(); // neither file open
    EXPECT_TRUE(DoorOk);
    EXPECT_EQ(ScreenText().find("Nobody"), std::string::npos);
}

} // namespace
} // namespace contest_test
