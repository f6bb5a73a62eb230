// rtcheck --log: the door's "ticket N issued" lines held against the contest
// files, so that a ticket shown to two callers is found after the fact.
#include "tests/contest/fixture.h"

namespace {

using namespace contest_test;

std::string Issued(int node, const std::string& name, int ticket) {
    return "2024-03-13 12:00:0" + std::to_string(node) + " node " + std::to_string(node) + " " +
           name + ": ticket " + std::to_string(ticket) + " issued\n";
}

TEST_F(ContestTest, RtcheckHoldsTheLogsTicketsAgainstTheFiles) {
    // ANN holds tickets 1 and 3, "BOB: JR" ticket 2.
    WriteFile("RTUSER.DAT",
              Concat({CallerBytes("ANN", 0, 0, 0, 0, 2), CallerBytes("BOB: JR", 0, 0, 0, 0, 1)}));
    WriteFile("RTTICKET.DAT", Concat({HeaderBytes(kNoWinner, 3), EntryBytes(1, 0), EntryBytes(2, 0),
                                      EntryBytes(1, 0)}));
    // An earlier contest's tickets come before the line that starts this one.
    const std::string earlier = Issued(1, "ZED", 1) + Issued(1, "ZED", 7) +
                                "2024-03-13 11:00:00 node 1 ANN: new contest: RTUSER.DAT and "
                                "RTTICKET.DAT made afresh\n";
    const std::string sound = earlier + Issued(1, "ANN", 1) + Issued(2, "BOB: JR", 2) +
                              "2024-03-13 12:00:03 node 2 BOB: JR: refused: the limit\n" +
                              Issued(3, "ANN", 3);
    auto run = [&](const std::string& log, std::string& out) {
        WriteText("RAFFLE.LOG", log);
        return RunCommand(std::string(RAFFLETON_BUILD_DIR) + "/rtcheck --log=" + dir_ +
                              "/RAFFLE.LOG " + dir_,
                          out);
    };
    std::string out;
    EXPECT_EQ(run(sound, out), 0) << out;
    EXPECT_EQ(out, "OK: 2 callers, 3 tickets\nOK: 3 tickets issued in the log, each in the files "
                   "as it went\n");

    // Ticket 2 shown to ANN as well, a ticket the files lack, a ticket the
    // files give to another caller.
    EXPECT_EQ(run(sound + Issued(4, "ANN", 2) + Issued(5, "ANN", 4), out), 1);
    const std::string log = dir_ + "/RAFFLE.LOG";
    EXPECT_EQ(out, "OK: 2 callers, 3 tickets\n" + log +
                       " line 8: ticket 2 was issued before, on line 5\n" + log +
                       " line 9: ticket 4 is not in RTTICKET.DAT (3 tickets)\n"
                       "2 problems found in the log\n");
    EXPECT_EQ(run(earlier + Issued(1, "BOB: JR", 1), out), 1);
    EXPECT_NE(out.find("line 4: ticket 1 went to BOB: JR, but RTTICKET.DAT gives it to ANN\n"),
              std::string::npos)
        << out;

    EXPECT_EQ(
        RunCommand(std::string(RAFFLETON_BUILD_DIR) + "/rtcheck --log=" + dir_ + "/none " + dir_,
                   out),
        2);
}

} // namespace
