// The contest report on a fixture contest: the text, the CSV, the winner,
// and the command.
#include "contest/report.h"
#include "tests/contest/fixture.h"

namespace contest_test {
namespace {

using ReportTest = ContestTest;

// Runs the report on the current directory and returns what it prints. Both stream arguments are
// the same, so error text would land in the result too and fail an exact comparison.
std::string Report(bool csv, int* rc = nullptr) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    int r = ReportContest(".", csv, f, f);
    // The buffer and its length are only sure to be up to date once the stream is closed or
    // flushed, so closing comes before the string is built. The buffer then has to be freed by
    // hand.
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    if (rc) *rc = r;
    return out;
}

// Three callers, one of them registered without a ticket; four tickets.
void WriteFixtureContest(const Bytes& header) {
    WriteFile("RTUSER.DAT",
              Concat({CallerBytes("JOHN SMITH", Midnight(2024, 3, 13), 1, 2, 2, 2),
                      CallerBytes("Smith, \"Jr\" Ann", Midnight(2024, 2, 29), 1, 1, 1, 2),
                      CallerBytes("NEW CALLER", Midnight(2024, 3, 1))}));
    WriteFile(
        "RTTICKET.DAT",
        Concat({header, EntryBytes(1, Midnight(2024, 3, 12)), EntryBytes(2, Midnight(2024, 2, 28)),
                EntryBytes(2, Midnight(2024, 2, 29)), EntryBytes(1, Midnight(2024, 3, 13))}));
}

TEST_F(ReportTest, OpenContest) {
    WriteFixtureContest(HeaderBytes(kNoWinner, 4));
    int rc = -1;
    // Rows follow the order of the user file, and the caller without a ticket counts as an
    // entrant.
    EXPECT_EQ(Report(false, &rc), "Tickets: 4\n"
                                  "Entrants: 3\n"
                                  "\n"
                                  "Name                                     Tickets  Last date\n"
                                  "JOHN SMITH                                     2  03/13/2024\n"
                                  "Smith, \"Jr\" Ann                                2  02/29/2024\n"
                                  "NEW CALLER                                     0  03/01/2024\n"
                                  "\n"
                                  "No winner drawn yet.\n");
    EXPECT_EQ(rc, 0);
    // RFC 4180: the field with a comma and quotes is quoted, its quotes
    // doubled; CR LF ends each line.
    EXPECT_EQ(Report(true), "name,tickets,last_date\r\n"
                            "JOHN SMITH,2,03/13/2024\r\n"
                            "\"Smith, \"\"Jr\"\" Ann\",2,02/29/2024\r\n"
                            "NEW CALLER,0,03/01/2024\r\n");
}

TEST_F(ReportTest, DrawnContestShowsTheWinner) {
    // The drawing copied ticket 3 (record 2, 29 February) into the header.
    WriteFixtureContest(EntryBytes(2, Midnight(2024, 2, 29)));
    // The copied ticket put its date where the count was, so the 4 cannot come from the header any
    // more.
    std::string out = Report(false);
    EXPECT_NE(out.find("Tickets: 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nWinner: Smith, \"Jr\" Ann, 2 tickets, winning ticket of 02/29/2024\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("No winner"), std::string::npos) << out;
}

TEST_F(ReportTest, NeverWritesAndReadsLockedFiles) {
    WriteFixtureContest(HeaderBytes(kNoWinner, 4));
    Bytes users = ReadFile("RTUSER.DAT"), tickets = ReadFile("RTTICKET.DAT");
    OpenContestFiles();
    uint8_t header[kTicketRecordSize];
    // The header stays held while the report runs, so a report that insisted on the lock could not
    // give the count.
    ASSERT_TRUE(ReadHeld(TicketFile, 0, header, sizeof header));
    EXPECT_NE(Report(false).find("Tickets: 4\n"), std::string::npos);
    ReleaseHeld(TicketFile, 0, sizeof header);
    CloseContestFiles();
    // Compared byte by byte with the copies taken before the files were opened.
    EXPECT_EQ(ReadFile("RTUSER.DAT"), users);
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), tickets);
}

TEST_F(ReportTest, Command) {
    WriteFixtureContest(HeaderBytes(kNoWinner, 4));
    auto run = [&](const std::string& args, std::string& out) {
        return RunCommand(std::string(RAFFLETON_BUILD_DIR) + "/rtreport " + args, out);
    };
    std::string out;
    EXPECT_EQ(run("--csv " + dir_, out), 0);
    // The heading line has 24 bytes and the first row 25, both with CR LF: 49 together.
    EXPECT_EQ(out.substr(0, 49), "name,tickets,last_date\r\nJOHN SMITH,2,03/13/2024\r\n");
    EXPECT_EQ(run(dir_, out), 0);
    EXPECT_EQ(out.substr(0, 11), "Tickets: 4\n");
    // A directory that does not exist gives exit status 2 and a message, not an empty report with
    // status 0.
    EXPECT_EQ(run(dir_ + "/none", out), 2);
    EXPECT_NE(out.find("cannot open"), std::string::npos) << out;
}

} // namespace
} // namespace contest_test
