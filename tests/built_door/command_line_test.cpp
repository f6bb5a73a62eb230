// The built door's command line as a sysop meets it: --help, --version, an
// option that is none, and --drop=PATH in place of the header's line 2.
#include "tests/support/door_process.h"
#include "tests/support/drop_file.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using testsupport::DoorProcess;
using testsupport::run_door;
using testsupport::ScratchDir;

TEST(CommandLine, HelpShowsOptionsArgumentsAndExitCodes) {
    ScratchDir dir;
    auto r = run_door({"--help"}, dir.path());
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
    // Fragments only, so the wording around them is free to change. Each option, both arguments
    // and the exit code 2 must be present.
    for (const char* part :
         {"Usage: raffleton [OPTIONS] CONFIG [LOCAL | IRQ]", "--drop=PATH", "--check",
          "telnetd:fd:N", "--com1=LINE", "--fossil", "--console=tty|none|DEVICE", "--drive=X:DIR",
          "LOCAL", "IRQ", "Exit codes:", "  2  no config"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    // Help wins over the rest of the line, and no machine is built for it.
    auto after = run_door({"--console=none", "--help", "RAFFLE.CFG"}, dir.path());
    // --help stands between another option and a configuration that was never written. Exit code 0
    // and the same text show that neither was acted on.
    EXPECT_EQ(after.rc, 0);
    EXPECT_EQ(after.out, r.out);
}

TEST(CommandLine, VersionIsTheDoorsTitle) {
    ScratchDir dir;
    auto r = run_door({"--version"}, dir.path());
    EXPECT_EQ(r.rc, 0);
    // Compared whole, so nothing else may reach standard output. No configuration is needed for
    // it.
    EXPECT_EQ(r.out, "Raffleton 10.0\n");
}

TEST(CommandLine, AnUnknownOptionGetsTheUsageOnStandardError) {
    ScratchDir dir;
    // The configuration does not exist either, but the option is what gets reported.
    auto r = run_door({"--nodes=8", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the very start, so this asks that the message comes
    // first and begins with the program's path as it was run. The usage follows it.
    EXPECT_EQ(r.err.rfind(std::string(RAFFLETON_BINARY) + ": unknown option --nodes=8\n", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("Usage: raffleton"), std::string::npos) << r.err;
    // A known option with a bad value says so in one line and points to --help.
    auto bad = run_door({"--com1=tty", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(bad.rc, 1);
    EXPECT_NE(bad.err.find("--com1=tty"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("--help"), std::string::npos) << bad.err;
    // The full usage is kept for options the door does not know. Here it would bury the one line
    // that names the bad value.
    EXPECT_EQ(bad.err.find("Usage:"), std::string::npos) << bad.err;
}

// One configuration for every node: each node's drop file comes with --drop.
const char kConfig[] = "DOOR32\nC:\\NOT\\USED\nTest BBS\nSysop Name\n0\n"
                       "START=1/1/2000\nEND=12/31/2037\nDAY=5\n";

// Type 2 with handle 3 says that the caller is on a socket at descriptor 3. The tests that use it
// must hand the line over there.
std::string Door32Sys(const std::string& name, int node) {
    return testsupport::Door32Sys(2, 3, name, node);
}

TEST(CommandLine, DropNamesEachNodesDropFileOrItsDirectory) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", kConfig);
    // The first visit gets just the directory and the door finds the upper-case name in it. The
    // second is given its lower-case file by path.
    dir.write("node1/DOOR32.SYS", Door32Sys("Ann Node", 1));
    dir.write("node2/door32.sys", Door32Sys("Bob Node", 2));
    struct Visit {
        std::string drop, name;
    } visits[] = {{dir / "node1", "Ann Node"}, {dir / "node2/door32.sys", "Bob Node"}};
    for (const Visit& v : visits) {
        SCOPED_TRACE(v.drop);
        DoorProcess::Options o = testsupport::BuiltDoor(dir.path());
        // Has to equal the handle in the drop file. No --com1 is passed, so the drop file alone
        // tells the door where its caller is.
        o.caller_fd = 3;
        DoorProcess door({"--console=none", "--drop=" + v.drop, "RAFFLE.CFG"}, o);
        ASSERT_TRUE(door.expect("Enter address line one: ")) << door.received();
        door.type("1 Elm St\r\r" + v.name + " City\r12345\r555-0100\r");
        ASSERT_TRUE(door.expect("Press any key.....")) << door.received();
        door.type("x");
        // The first door must have ended before the next one starts, since both use the same
        // contest files.
        EXPECT_EQ(door.finish(), 0) << door.err();
        EXPECT_NE(door.received().find("Welcome " + v.name), std::string::npos);
    }
    std::string users = dir.read("RTUSER.DAT");
    // One caller takes 288 bytes, so two take 576. Both nodes added to a single contest beside the
    // configuration, not to one in each node's directory.
    EXPECT_EQ(users.size(), 2 * 288u);
    EXPECT_NE(users.find("Ann Node"), std::string::npos);
    EXPECT_NE(users.find("Bob Node"), std::string::npos);
}

TEST(CommandLine, DropThatIsNotThereIsNamedAsGiven) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", kConfig);
    // node7 is never made. The message must repeat the path as passed, with no drop file name
    // added to it.
    auto r = run_door({"--console=none", "--drop=" + (dir / "node7"), "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("ERROR: " + (dir / "node7") + " not found!"), std::string::npos) << r.err;
}

} // namespace

namespace {

// The mends of start-up as the built door shows them: a local run with no
// console ends at once, with the reason on standard error.
TEST(StartUp, LocalRunWithoutConsoleEndsAtOnceWithExitOne) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", "GAP\n.\nTest BBS\nSysop Name\n0\n");
    // COM0: is what makes this run a local one, although a rate of 38400 is given.
    dir.write("DOOR.SYS", testsupport::DoorSys({{1, "COM0:"}, {2, "38400"}, {10, "Lou Local"}}));
    auto started = std::chrono::steady_clock::now();
    auto r = run_door({"--console=none", "RAFFLE.CFG"}, dir.path());
    // The bound catches a door that waits for a key no one can press before it reports the
    // problem.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("ERROR: ./DOOR.SYS: a local run needs the sysop's console, and this door "
                         "has none!"),
              std::string::npos)
        << r.err;
    // DOOR.SYS is still there, but the reason now names LOCAL, because the argument and not the
    // drop file asked for the local run.
    auto local = run_door({"--console=none", "RAFFLE.CFG", "LOCAL"}, dir.path());
    EXPECT_EQ(local.rc, 1);
    EXPECT_NE(local.err.find("ERROR: LOCAL: a local run needs the sysop's console"),
              std::string::npos)
        << local.err;
}

// A DORINFO1.DEF as Synchronet writes it for a local logon: COM0 at 115200.
TEST(StartUp, Com0WithARateIsALocalRun) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", "RBBS\n.\nTest BBS\nSysop Name\n0\n");
    dir.write("DORINFO1.DEF", "Test BBS\r\nSYSOP\r\n\r\nCOM0\r\n115200 BAUD,N,8,1\r\n0\r\nLOU\r\n"
                              "LOCAL\r\nTOWN\r\n1\r\n90\r\n60\r\n-1\r\n");
    // The RBBS type reads DORINFO1.DEF. Its rate of 115200 is not zero, so a door that judged by
    // the rate would go looking for a caller instead of a console.
    auto r = run_door({"--console=none", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("DORINFO1.DEF: a local run needs the sysop's console"), std::string::npos)
        << r.err;
}

TEST(StartUp, ADropFileThatDoesNotParseIsSaid) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", "GAP\n.\nTest BBS\nSysop Name\n0\n");
    dir.write("DOOR.SYS", testsupport::DoorSys({{1, "COM1:"}, {2, "fast"}}));
    auto r = run_door({"--console=none", "--com1=stdio", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("ERROR: ./DOOR.SYS line 2: \"fast\" is not a connection rate!"),
              std::string::npos)
        << r.err;
}

} // namespace
