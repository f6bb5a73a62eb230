// The log (LOG=FILE) as the sysop reads it the morning after: the built door's
// visits, a refusal and the exit codes; several nodes appending at once; a
// log that cannot be written, which stops nothing.
#include "tests/support/door_process.h"
#include "tests/support/drop_file.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::DoorProcess;
using testsupport::run_door;
using testsupport::ScratchDir;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string Door32Sys(const std::string& name, int node, int handle = 3) {
    return testsupport::Door32Sys(2, handle, name, node);
}

// One visit of a caller on the line of a DOOR32.SYS; a first visit answers
// the address questions.
int Visit(const ScratchDir& dir, const std::string& node_dir, bool first, std::string* err) {
    DoorProcess::Options o = testsupport::BuiltDoor(dir.path());
    o.caller_fd = 3;
    DoorProcess door({"--console=none", "--drop=" + (dir / node_dir), "RAFFLE.CFG"}, o);
    if (first) {
        if (!door.expect("Enter address line one: ")) return -2;
        door.type("1 Elm St\r\rSpringfield, IL\r62701\r555-0100\r");
    }
    if (!door.expect("Press any key.....")) return -3;
    door.type("x");
    int rc = door.finish();
    if (err) *err = door.err();
    return rc;
}

TEST(Log, TwoVisitsARefusalAndTheExitCodes) {
    ScratchDir dir;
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
    const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+|\?) [^:]+: .+$)");
    for (const std::string& l : log) EXPECT_TRUE(std::regex_match(l, stamp)) << l;
    std::string events;
    for (const std::string& l : log) events += l.substr(20) + "\n";
    const std::string n2 = dir / "node2/DOOR32.SYS", n5 = dir / "node5/DOOR32.SYS",
                      n7 = dir / "node7/DOOR32.SYS";
    EXPECT_EQ(events, "node 2 Ann Caller: start: " + n2 +
                          ", COM1 at 38400 bps, 45 minutes; CP437\n" +
                          "node 2 Ann Caller: new contest: RTUSER.DAT and RTTICKET.DAT made "
                          "afresh\n"
                          "node 2 Ann Caller: registered as caller 1\n"
                          "node 2 Ann Caller: ticket 1 issued\n"
                          "node 2 Ann Caller: exit 0\n"
                          "node 5 Bob Caller: start: " +
                          n5 + ", COM1 at 38400 bps, 45 minutes; CP437\n" +
                          "node 5 Bob Caller: registered as caller 2\n"
                          "node 5 Bob Caller: ticket 2 issued\n"
                          "node 5 Bob Caller: exit 0\n"
                          "node 2 Ann Caller: start: " +
                          n2 + ", COM1 at 38400 bps, 45 minutes; CP437\n" +
                          "node 2 Ann Caller: refused: the limit of 1 ticket per day\n"
                          "node 2 Ann Caller: exit 0\n"
                          "node 7 ?: start-up failure: " +
                          n7 + " line 6: the caller's name is empty!\n" + "node 7 ?: exit 1\n")
        << dir.read("raffle.log");
}

TEST(Log, CarrierLossAndAProblemAreLogged) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", "DOOR32\nnode1\nTest BBS\nSysop Name\n0\n"
                            "START=1/1/2000\nEND=12/31/2037\nMSG=WINNER.TXT\nLOG=raffle.log\n");
    dir.write("node1/DOOR32.SYS", Door32Sys("Cy Caller", 1));
    DoorProcess::Options o = testsupport::BuiltDoor(dir.path());
    o.caller_fd = 3;
    DoorProcess door({"--console=none", "RAFFLE.CFG"}, o);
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
    constexpr int kNodes = 8, kVisits = 6;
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
            _exit(failures);
        }
        nodes.push_back(pid);
    }
    for (pid_t pid : nodes) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> log = Lines(dir.read("raffle.log"));
    const std::regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d) Node\1 ([a-z])\2{59}: )"
                          R"((start: .*|registered as caller \d+|ticket \d+ issued|exit 0|)"
                          R"(new contest: RTUSER.DAT and RTTICKET.DAT made afresh)$)");
    int tickets = 0;
    for (const std::string& l : log) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        tickets += l.find(" issued") != std::string::npos;
    }
    EXPECT_EQ(tickets, kNodes * kVisits);
    // One node made the contest files.
    EXPECT_EQ(log.size(), size_t(kNodes * (kVisits * 3 + 1) + 1));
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
    EXPECT_EQ(err.find(said, at + 1), std::string::npos) << err;
    EXPECT_EQ(dir.read("RTUSER.DAT").size(), 288u);
}

// Whether `text` is UTF-8 in which no character acts on a terminal: no C0
// control but the line feed, no DEL, no C1 control (U+0080 to U+009F).
bool ShowsNothingRaw(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        uint8_t c = uint8_t(text[i]);
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : -1;
        if (more < 0 || i + size_t(more) >= text.size()) return false;
        uint32_t u = more == 0 ? c : more == 1 ? c & 0x1F : c & 0x0F;
        for (int k = 1; k <= more; ++k) {
            uint8_t d = uint8_t(text[i + size_t(k)]);
            if ((d & 0xC0) != 0x80) return false;
            u = (u << 6) | (d & 0x3F);
        }
        if ((u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F)) return false;
        i += size_t(more) + 1;
    }
    return true;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A caller whose name and answers hold 9Bh (an 8-bit CSI), 9Ch and 9Dh: they
// are kept as typed in RTUSER.DAT, and the log, which then holds the
// winner's address, shows them as their CP437 glyphs. The log and
// RTUSER.DAT, made under umask 022, are the sysop's only; in a directory
// with the set-group-ID bit its group may read them too.
TEST(Log, ACallersC1BytesAreGlyphsAndTheAddressesAreTheSysops) {
    const struct {
        mode_t dir_mode;
        mode_t private_mode;
    } cases[] = {{0755, 0600}, {02775, 0640}};
    mode_t old_mask = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir_mode);
        ScratchDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), c.dir_mode), 0);
        const std::string rest = "DOOR32\n.\nTest BBS\nSysop Name\n0\nLOG=raffle.log\n";
        dir.write("RAFFLE.CFG", rest + "START=1/1/2000\nEND=12/31/2037\n");
        dir.write("node1/DOOR32.SYS", Door32Sys("Eve \x9B"
                                                "2J Caller",
                                                1));
        DoorProcess::Options o = testsupport::BuiltDoor(dir.path());
        o.caller_fd = 3;
        {
            DoorProcess door({"--console=none", "--drop=" + (dir / "node1"), "RAFFLE.CFG"}, o);
            ASSERT_TRUE(door.expect("Enter address line one: "));
            door.type("1 \x9B"
                      "2J Elm\x9C\r\x9D\rSpringfield, IL\r62701\r555-0100\r");
            ASSERT_TRUE(door.expect("Press any key....."));
            door.type("x");
            EXPECT_EQ(door.finish(), 0) << door.err();
        }
        EXPECT_EQ(dir.read("RTUSER.DAT").substr(81, 11), "1 \x9B"
                                                         "2J Elm\x9C" +
                                                             std::string(1, 0));
        // The contest is over: the next visit draws the only ticket.
        dir.write("RAFFLE.CFG", rest + "START=1/1/2000\nEND=1/2/2000\n");
        {
            DoorProcess door({"--console=none", "--drop=" + (dir / "node1"), "RAFFLE.CFG"}, o);
            ASSERT_TRUE(door.expect("Press any key....."));
            door.type("x");
            EXPECT_EQ(door.finish(), 0) << door.err();
        }
        std::string log = dir.read("raffle.log");
        EXPECT_NE(log.find("node 1 Eve ¢2J Caller: winner Eve ¢2J Caller, 1 entries; address "
                           "1 ¢2J Elm£, ¥,"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(ShowsNothingRaw(log)) << log;
        EXPECT_EQ(ModeOf(dir / "raffle.log"), c.private_mode);
        EXPECT_EQ(ModeOf(dir / "RTUSER.DAT"), c.private_mode);
        EXPECT_EQ(ModeOf(dir / "RTTICKET.DAT"), 0644u); // tickets name no one
    }
    ::umask(old_mask);
}

} // namespace
