// rtreport --html and --ansi beside a running door: they read the contest
// files while the door holds its locks on them, and change nothing.
#include "tests/contest/fixture.h"
#include "tests/tools/sample_contest.h"

#include <chrono>

namespace {

using contest_test::ContestTest;

TEST_F(ContestTest, PageAndBulletinReadPastTheDoorsLocks) {
    tools_test::WriteSampleContest(dir_, tools_test::SampleCallers(), tools_test::SampleTickets());
    contest_test::Bytes users = contest_test::ReadFile("RTUSER.DAT");
    contest_test::Bytes tickets = contest_test::ReadFile("RTTICKET.DAT");
    // The door in the middle of a ticket: the ticket header and a caller's
    // record held against the other nodes.
    IsShare = 1;
    OpenContestFiles();
    uint8_t header[kTicketRecordSize], record[kCallerRecordSize];
    ASSERT_TRUE(ReadHeld(TicketFile, 0, header, sizeof header));
    ASSERT_TRUE(ReadHeld(UserFile, 0, record, sizeof record));

    // The holds are real: another program cannot lock the header now.
    pid_t pid = fork();
    if (pid == 0) {
        FILE* f = dos::fsopen("RTTICKET.DAT", "rb", dos::SH_DENYNO);
        _exit(f && dos::lock(dos::fileno(f), 0, kTicketRecordSize) != 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto start = std::chrono::steady_clock::now();
    std::string out;
    EXPECT_EQ(tools_test::RunTool(tools_test::Tool("rtreport") + " --html=" + dir_ + "/p.html" +
                                      " --ansi=" + dir_ + "/b.ans " + dir_,
                                  out),
              0)
        << out;
    // Not a retry of a busy file (a second each) in sight.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(tools_test::SlurpText(dir_ + "/p.html").find("id=\"tickets\">9<"), std::string::npos);
    EXPECT_NE(tools_test::SlurpText(dir_ + "/b.ans").find("9 tickets, 4 callers"),
              std::string::npos);

    // The door goes on as before: it writes what it held.
    EXPECT_TRUE(WriteHeld(UserFile, 0, record, sizeof record));
    EXPECT_TRUE(WriteHeld(TicketFile, 0, header, sizeof header));
    CloseContestFiles();
    EXPECT_EQ(contest_test::ReadFile("RTUSER.DAT"), users);
    EXPECT_EQ(contest_test::ReadFile("RTTICKET.DAT"), tickets);
}

} // namespace
