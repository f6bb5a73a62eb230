// The log (LOG=FILE) as the sysop reads it the morning after: the built door's
// visits, a refusal and the exit codes; several nodes appending at once; a
// log that cannot be written, which stops nothing.
#include "support/door_process.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::DoorProcess;
using testsupport::run_door;
using testsupport::ScratchDir;

// Splits at each LF. The LF that ends the text adds no empty string after it, so the number of
// strings is the number of log lines, which the concurrent test counts.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string Door32Sys(const std::string& name, int node, int handle = 3) {
    return "2\r\n" + std::to_string(handle) + "\r\n38400\r\nTest BBS 1.0\r\n7\r\n" + name +
           "\r\n\r\n20\r\n45\r\n1\r\n" + std::to_string(node) + "\r\n";
}

// One visit of a caller on the line of a DOOR32.SYS; a first visit answers
// the address questions.
int Visit(const ScratchDir& dir, const std::string& node_dir, bool first, std::string* err) {
    DoorProcess::Options o;
    o.binary = RAFFLETON_BINARY;
    o.cwd = dir.path();
    o.caller_fd = 3;
    DoorProcess door({"--console=none", "--drop=" + (dir / node_dir), "RAFFLE.CFG"}, o);
    if (first) {
        // Negative results tell which prompt never came (-2 the address, -3 the key) and cannot be
        // taken for an exit code of the door, which is 0 or more.
        if (!door.expect("Enter address line one: ")) return -2;
        // All five answers go in one burst, each ended by CR. The double CR leaves the second
        // address line empty.
        door.type("1 Elm St\r\rSpringfield, IL\r62701\r555-0100\r");
    }
    if (!door.expect("Press any key.....")) return -3;
    door.type("x");
    int rc = door.finish();
    // Read after finish(), so that what the door writes while it ends is included.
    if (err) *err = door.err();
    return rc;
}

TEST(Log, TwoVisitsARefusalAndTheExitCodes) {
    ScratchDir dir;
    // DAY=1 is what turns Ann's second visit into a refusal. The "." of the second line is not
    // used for the drop file here: each run names its node's directory with --drop.
    dir.write("RAFFLE.CFG", "DOOR32\n.\nTest BBS\nSysop Name\n0\n"
                            "START=1/1/2000\nEND=12/31/2037\nDAY=1\nLOG=raffle.log\n");
    dir.write("node2/DOOR32.SYS", Door32Sys("Ann Caller", 2));
    dir.write("node5/DOOR32.SYS", Door32Sys("Bob Caller", 5));
    std::string err;
    EXPECT_EQ(Visit(dir, "node2", true, &err), 0) << err;
    EXPECT_EQ(Visit(dir, "node5", true, &err), 0) << err;
    EXPECT_EQ(Visit(dir, "node2", false, &err), 0) << err; // the day's one ticket is taken
    // A drop file that does not do: a start-up failure, logged with its exit.
    dir.write("node7/DOOR32.SYS", Door32Sys("", 7));
    auto bad = run_door({"--console=none", "--drop=" + (dir / "node7"), "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(bad.rc, 1);

    std::vector<std::string> log = Lines(dir.read("raffle.log"));
    // The name part may hold no colon, so the first colon after the node number ends it. A "?"
    // stands where the node or the name is not known, as for node 7 below.
    const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+|\?) [^:]+: .+$)");
    for (const std::string& l : log) EXPECT_TRUE(std::regex_match(l, stamp)) << l;
    std::string events;
    // The date, the time and the blank after them take 10 + 1 + 8 + 1 = 20 characters. Without
    // them the rest is the same on every run and can be compared whole, so a missing, extra or
    // misplaced line fails too.
    for (const std::string& l : log) events += l.substr(20) + "\n";
    const std::string n2 = dir / "node2/DOOR32.SYS", n5 = dir / "node5/DOOR32.SYS",
                      n7 = dir / "node7/DOOR32.SYS";
    EXPECT_EQ(events, "node 2 Ann Caller: start: " + n2 + ", COM1 at 38400 bps, 45 minutes\n" +
                          "node 2 Ann Caller: registered as caller 1\n"
                          "node 2 Ann Caller: ticket 1 issued\n"
                          "node 2 Ann Caller: exit 0\n"
                          "node 5 Bob Caller: start: " +
                          n5 + ", COM1 at 38400 bps, 45 minutes\n" +
                          "node 5 Bob Caller: registered as caller 2\n"
                          "node 5 Bob Caller: ticket 2 issued\n"
                          "node 5 Bob Caller: exit 0\n"
                          "node 2 Ann Caller: start: " +
                          n2 + ", COM1 at 38400 bps, 45 minutes\n" +
                          "node 2 Ann Caller: refused: the limit of 1 ticket per day\n"
                          "node 2 Ann Caller: exit 0\n"
                          "node 7 ?: start-up failure: " +
                          n7 + " line 6: the caller's name is empty!\n" + "node 7 ?: exit 1\n")
        << dir.read("raffle.log");
}

TEST(Log, CarrierLossAndAProblemAreLogged) {
    ScratchDir dir;
    // The drop directory comes from the second line this time, relative to the door's working
    // directory, so no --drop is passed. MSG= together with DOOR32 brings up the problem looked
    // for below.
    dir.write("RAFFLE.CFG", "DOOR32\nnode1\nTest BBS\nSysop Name\n0\n"
                            "START=1/1/2000\nEND=12/31/2037\nMSG=WINNER.TXT\nLOG=raffle.log\n");
    dir.write("node1/DOOR32.SYS", Door32Sys("Cy Caller", 1));
    DoorProcess::Options o;
    o.binary = RAFFLETON_BINARY;
    o.cwd = dir.path();
    o.caller_fd = 3;
    DoorProcess door({"--console=none", "RAFFLE.CFG"}, o);
    // Nothing has been typed yet, so this pause comes before any address answers a first visit
    // would need.
    ASSERT_TRUE(door.expect("Press any key....."));
    door.hang_up();
    // The problem was reported: the hang-up after it still tells the BBS.
    EXPECT_EQ(door.finish(), 1);
    std::string log = dir.read("raffle.log");
    EXPECT_NE(log.find("Cy Caller: problem: The messaging feature only works with TRIBBS systems "
                       "and door files!\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Cy Caller: carrier lost\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Cy Caller: exit 1\n"), std::string::npos) << log;
}

// Nodes append at once: every line arrives whole, none mixed with another.
TEST(Log, ConcurrentAppendsFromSeveralNodesNeverMix) {
    ScratchDir dir;
    // Keep kNodes at 9 or less: the pattern below reads the node as a single digit.
    constexpr int kNodes = 8, kVisits = 6;
    // DAY=100 keeps the six visits of a node clear of the daily limit, since a refusal would put a
    // line in the log that the pattern does not allow.
    dir.write("RAFFLE.CFG", "DOOR32\n.\nTest BBS\nSysop Name\n0\n"
                            "START=1/1/2000\nEND=12/31/2037\nDAY=100\nLOG=raffle.log\n");
    std::vector<pid_t> nodes;
    for (int n = 1; n <= kNodes; ++n) {
        // A long name makes long lines, which would show a torn write.
        std::string name = "Node" + std::to_string(n) + " " + std::string(60, char('a' + n));
        dir.write("node" + std::to_string(n) + "/DOOR32.SYS", Door32Sys(name, n));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int v = 0; v < kVisits; ++v)
                if (Visit(dir, "node" + std::to_string(n), v == 0, nullptr) != 0) ++failures;
            // _exit runs no destructors, so a child does not destroy its copy of `dir` while the
            // other nodes still use the directory. The count is at most 6 and fits an exit status.
            _exit(failures);
        }
        nodes.push_back(pid);
    }
    // Every node has to be reaped before the log is read, or its last lines could be missing.
    for (pid_t pid : nodes) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> log = Lines(dir.read("raffle.log"));
    // \1 ties the name to the node number and \2{59} asks for 60 equal letters, as in "node 1
    // Node1 bbb...". A piece of another node's line inside the name therefore breaks the match.
    const std::regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d) Node\1 ([a-z])\2{59}: )"
                          R"((start: .*|registered as caller \d+|ticket \d+ issued|exit 0)$)");
    int tickets = 0;
    for (const std::string& l : log) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        tickets += l.find(" issued") != std::string::npos;
    }
    EXPECT_EQ(tickets, kNodes * kVisits);
    // Each visit logs a start, a ticket and an exit, and each node registers once: 8 * (6 * 3 + 1)
    // = 152 lines, 48 of them tickets.
    EXPECT_EQ(log.size(), size_t(kNodes * (kVisits * 3 + 1)));
}

// A log in a directory that is not there: the visit runs all the same, and
// the sysop's screen says so once.
TEST(Log, ALogThatCannotBeWrittenStopsNothingAndIsSaidOnce) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", "DOOR32\n.\nTest BBS\nSysop Name\n0\n"
                            "START=1/1/2000\nEND=12/31/2037\nLOG=/nonexistent/dir/raffle.log\n");
    dir.write("node1/DOOR32.SYS", Door32Sys("Di Caller", 1));
    std::string err;
    EXPECT_EQ(Visit(dir, "node1", true, &err), 0) << err;
    const std::string said = "The log /nonexistent/dir/raffle.log cannot be written; the door goes "
                             "on without it.";
    size_t at = err.find(said);
    EXPECT_NE(at, std::string::npos) << err;
    // If the first search found nothing, at + 1 wraps round to 0 and this search finds nothing
    // either, so only the check above fails.
    EXPECT_EQ(err.find(said, at + 1), std::string::npos) << err;
    // The visit's own data was still written, although the log could not be.
    EXPECT_EQ(dir.read("RTUSER.DAT").size(), 288u);
}

} // namespace
