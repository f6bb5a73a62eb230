#include "fixture.h"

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
            for (int16_t h : holders) held = int16_t(held + (h == i));
            Bytes rec = CallerBytes(name.c_str(), 0, 0, 0, 0, held, addr.c_str());
            users.insert(users.end(), rec.begin(), rec.end());
        }
        WriteFile("RTUSER.DAT", users);
        Bytes tickets = HeaderBytes(kNoWinner, int32_t(holders.size()));
        for (size_t i = 0; i < holders.size(); ++i) {
            Bytes e = EntryBytes(holders[i], Midnight(2024, 2, 1) + int32_t(i) * 86400);
            tickets.insert(tickets.end(), e.begin(), e.end());
        }
        WriteFile("RTTICKET.DAT", tickets);
    }
    void Draw() {
        TDClrScr();
        OpenContestFiles();
        DrawWinner();
        CloseContestFiles();
    }
    // The ticket the drawing picks at this moment for `count` tickets.
    static int32_t ExpectedPick(int32_t count) {
        dos::srand(uint16_t(dos::time()));
        int32_t l1 = dos::rand() * 100 / 32768, l2 = dos::rand() * 100 / 32768;
        dos::srand(uint16_t(count));
        int32_t a = 0, b = 0;
        for (int i = 0; i < l1; ++i) a = dos::rand();
        for (int i = 0; i < l2; ++i) b = dos::rand();
        return (a * 65536 + b) % count + 1;
    }
};

TEST_F(DrawTest, NobodyEntered) {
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

TEST_F(DrawTest, PicksTheTicketOfTheSeedsRecordsAndShowsTheWinner) {
    std::vector<int16_t> holders = {3, 1, 2, 3, 3, 2, 1, 3, 2, 3, 1};
    for (int64_t when : {1710000000LL, 1710000777LL, 1710054321LL}) {
        ResetContestState();
        console_.clear();
        Contest(3, holders);
        pc::machine().manual_clock()->set_us(when * 1000000);
        int32_t pick = ExpectedPick(int32_t(holders.size()));
        int16_t winner = holders[size_t(pick - 1)];
        Bytes before = ReadFile("RTTICKET.DAT");
        Draw();
        EXPECT_TRUE(DoorOk);
        Bytes after = ReadFile("RTTICKET.DAT");
        // The winning entry is now the header; the entries are unchanged.
        EXPECT_EQ(Bytes(after.begin(), after.begin() + 6),
                  Bytes(before.begin() + 6 * pick, before.begin() + 6 * pick + 6));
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

        // A later visit shows the same winner without drawing again.
        console_.clear();
        Draw();
        EXPECT_EQ(ReadFile("RTTICKET.DAT"), after);
        EXPECT_EQ(ScreenText().find("Picking"), std::string::npos);
        EXPECT_NE(ScreenText().find(name + " wins on "), std::string::npos);
        EXPECT_NE(console_.find(block), std::string::npos);
    }
}

TEST_F(DrawTest, OneTicketAlwaysWins) {
    for (int64_t when : {1710000000LL, 1710003333LL}) {
        ResetContestState();
        Contest(2, {2});
        pc::machine().manual_clock()->set_us(when * 1000000);
        Draw();
        EXPECT_EQ(HeaderOf(ReadFile("RTTICKET.DAT")).winner, 2);
        EXPECT_EQ(HeaderOf(ReadFile("RTTICKET.DAT")).count, Midnight(2024, 2, 1));
    }
}

TEST_F(DrawTest, SpinsOfNoNumbersCountAsZero) {
    // A moment whose seed gives two spins of length 0: the pick is then
    // (0 * 65536 + 0) mod count + 1, ticket 1.
    int64_t when = 1710000000;
    for (;; ++when) {
        dos::srand(uint16_t(when));
        if (dos::rand() * 100 / 32768 == 0 && dos::rand() * 100 / 32768 == 0) break;
    }
    Contest(3, {2, 3, 1, 3});
    pc::machine().manual_clock()->set_us(when * 1000000);
    Draw();
    EXPECT_EQ(HeaderOf(ReadFile("RTTICKET.DAT")).winner, 2);
    EXPECT_EQ(ScreenText().find("Picking a winner, please wait...\n\n\n"), std::string::npos);
}

TEST_F(DrawTest, BadFilesAreReportedAndLeftAlone) {
    struct {
        const char* what;
        Bytes tickets;
        const char* report;
    } cases[] = {
        {"short header", Bytes{0x00, 0x80, 0x05, 0x00}, "Cannot read ticket file header.\n"},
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
        Contest(2, {});
        WriteFile("RTTICKET.DAT", c.tickets);
        Draw();
        EXPECT_FALSE(DoorOk) << c.what;
        EXPECT_NE(console_.find(c.report), std::string::npos) << c.what << "\n" << console_;
        EXPECT_EQ(ReadFile("RTTICKET.DAT"), c.tickets) << c.what;
    }
}

TEST_F(DrawTest, NothingIsReadWhenAFileDidNotOpen) {
    DrawWinner(); // neither file open
    EXPECT_TRUE(DoorOk);
    EXPECT_EQ(ScreenText().find("Nobody"), std::string::npos);
}

} // namespace
} // namespace contest_test
