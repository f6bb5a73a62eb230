// The sysop's commands as a sysop first meets them: --help and --version, a
// contest directory before its first caller, an end date past 2038, and the
// one command that shows where to reach the winner.
#include "tests/tools/sample_contest.h"

#include <gmock/gmock.h>

namespace tools_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(Commands, AnswerHelpAndVersion) {
    for (const char* tool : {"rtreport", "rtcheck", "tribbs_list"}) {
        std::string out;
        EXPECT_EQ(RunTool(Tool(tool) + " --help", out, false), 0) << tool;
        EXPECT_THAT(out, StartsWith(std::string("Usage: ") + tool + " ")) << out;
        EXPECT_THAT(out, HasSubstr("Exit status: ")) << out;
        EXPECT_EQ(RunTool(Tool(tool) + " --version", out, false), 0) << tool;
        EXPECT_EQ(out, std::string(tool) + " (Raffleton 10.0)\n");
    }
}

class NewContestTest : public ScratchTest {};

// The shipped examples end on 12/31/2099; no contest file is there before
// the first visit, and a nightly job makes the page and the bulletin anyway.
TEST_F(NewContestTest, ReportPageAndBulletinBeforeTheFirstVisit) {
    Spit(Path("RAFFLE.CFG"), SampleConfig("Test BBS", "START=01/01/2024\r\nEND=12/31/2099\r\n"));
    std::string out;
    ASSERT_EQ(RunTool(Tool("rtreport") + " " + dir_, out), 0) << out;
    EXPECT_EQ(out, "Tickets: 0\nEntrants: 0\n\nNo contest files yet: the first visit makes "
                   "RTUSER.DAT and RTTICKET.DAT.\n");
    ASSERT_EQ(RunTool(Tool("rtreport") + " --csv " + dir_, out), 0) << out;
    EXPECT_EQ(out, "name,tickets,last_date\r\n");
    ASSERT_EQ(RunTool(Tool("rtreport") + " --config=" + Path("RAFFLE.CFG") +
                          " --html=" + Path("p.html") + " --ansi=" + Path("b.ans") + " " + dir_,
                      out),
              0)
        << out;
    EXPECT_EQ(out, "");
    std::string page = SlurpText(Path("p.html")), bulletin = SlurpText(Path("b.ans"));
    EXPECT_THAT(page, HasSubstr("<dd id=\"window\">01/01/2024 to 12/31/2099</dd>"));
    EXPECT_THAT(page, HasSubstr("<p>No tickets issued yet.</p>"));
    EXPECT_THAT(bulletin, HasSubstr("01/01/2024 to 12/31/2099"));
    EXPECT_THAT(bulletin, HasSubstr("No caller has entered yet."));
    EXPECT_THAT(bulletin, Not(HasSubstr("no end date")));
    // Nothing was made but the two outputs.
    EXPECT_NE(access(Path("p.html").c_str(), F_OK), -1);
    EXPECT_EQ(access(Path("RTUSER.DAT").c_str(), F_OK), -1);
    EXPECT_EQ(access(Path("RTTICKET.DAT").c_str(), F_OK), -1);
    // A directory that is not there is still an error.
    EXPECT_EQ(RunTool(Tool("rtreport") + " " + Path("none"), out), 2) << out;
}

TEST_F(NewContestTest, TheWinnersContactLinesForTheSysop) {
    WriteSampleContest(dir_, SampleCallers(), SampleTickets());
    std::string out;
    ASSERT_EQ(RunTool(Tool("rtreport") + " --winner " + dir_, out), 0) << out;
    EXPECT_EQ(out, "No winner drawn yet.\n");
    WriteSampleContest(dir_, SampleCallers(), SampleTickets(), 1);
    ASSERT_EQ(RunTool(Tool("rtreport") + " --winner " + dir_, out), 0) << out;
    EXPECT_EQ(out, "Winner: CAROL BROWN, 4 tickets, winning ticket of 01/03/2024\n"
                   "  Address 1: 12 Elm Street ADDRMARK\n"
                   "  Address 2: 12 Elm Street ADDRMARK\n"
                   "City, State: 12 Elm Street ADDRMARK\n"
                   "    Zipcode: 12 Elm Street ADDRMA\n"
                   "      Phone: 217-555-0134\n");
    // The report, the page and the bulletin never show them.
    ASSERT_EQ(RunTool(Tool("rtreport") + " --html=" + Path("p.html") + " --ansi=" + Path("b.ans") +
                          " " + dir_,
                      out),
              0);
    ASSERT_EQ(RunTool(Tool("rtreport") + " " + dir_, out), 0);
    for (const std::string& shown : {out, SlurpText(Path("p.html")), SlurpText(Path("b.ans"))}) {
        EXPECT_THAT(shown, HasSubstr("CAROL BROWN"));
        EXPECT_THAT(shown, Not(HasSubstr("ADDRMARK")));
        EXPECT_THAT(shown, Not(HasSubstr("217-555")));
    }
    EXPECT_EQ(RunTool(Tool("rtreport") + " --winner --csv " + dir_, out), 2) << out;
}

} // namespace
} // namespace tools_test
