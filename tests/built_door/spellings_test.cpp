// Drop files and headers as BBS packages really write them, through the built
// door's check run: what reads into a sound value is taken (and noted), and
// only what would otherwise be silently wrong is refused. Then a problem
// report on the sysop's terminal, read after the door has put the screen
// back.
#include "tests/support/door_process.h"
#include "tests/support/drop_file.h"
#include "tests/support/scratch.h"
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::run_door;
using testsupport::ScratchDir;
using testsupport::TmuxSession;

using testsupport::DropFile;

std::string Callinfo(const std::string& code, const std::string& line31) {
    return DropFile(35, {{1, "BOB JONES"}, {2, code}, {29, "COM3"}, {31, line31}});
}

std::string PcboardSys(const std::string& rate) {
    std::string sys(128, ' ');
    sys.replace(18, rate.size(), rate);
    sys.replace(84, 9, "FRANK DOE");
    sys[125] = '0';
    return sys;
}

struct Spelling {
    const char* label;
    const char* type;
    std::map<std::string, std::string> files;
    const char* locked;
    int rc;
    std::vector<std::string> shown; // lines of the check's output
};

std::vector<Spelling> SpellingRows() {
    return {
        // A package connecting faster than the code table: code 7, the rate on line 31.
        {"CallinfoCode7WithRate",
         "WC",
         {{"CALLINFO.BBS", Callinfo("7", "115200")}},
         "0",
         0,
         {"  port        COM3 at 115200 bps",
          "    note: ./CALLINFO.BBS line 2: \"7\" is not a rate code (0 to 5): the rate is line "
          "31's, 115200"}},
        {"CallinfoCodeInTable",
         "WC",
         {{"CALLINFO.BBS", Callinfo("3", "115200")}},
         "0",
         0,
         {"  port        COM3 at 9600 bps"}},
        {"CallinfoCode7WithoutRate",
         "WC",
         {{"CALLINFO.BBS", Callinfo("7", "0")}},
         "0",
         1,
         {"  ./CALLINFO.BBS line 2: \"7\" is not a rate code (0 to 5), and line 31 gives no "
          "rate!"}},
        {"DoorSysLocal",
         "GAP",
         {{"DOOR.SYS", DropFile(36, {{1, "LOCAL"}, {2, "0"}, {10, "LOU LOCAL"}})}},
         "0",
         1, // a local run, and this machine has no console for it
         {"  port        none: a local run, on the sysop's console only",
          "    note: ./DOOR.SYS line 1: \"LOCAL\" is read as port 0, a local run",
          "  ./DOOR.SYS: a local run needs the sysop's console, and this door has none!"}},
        {"LockedRateWithUnit",
         "GAP",
         {{"DOOR.SYS", DropFile(36, {{1, "COM1:"}, {2, "38400"}, {10, "ALICE SMITH"}})}},
         "38400 bps",
         0,
         {"  line 5  locked rate    38400: the port is set to it",
          "    note: RAFFLE.CFG line 5: \"38400 bps\" is read as the locked rate 38400"}},
        {"LockedRateWord",
         "GAP",
         {{"DOOR.SYS", DropFile(36, {{1, "COM1:"}, {2, "38400"}, {10, "ALICE SMITH"}})}},
         "fast",
         1,
         {"  RAFFLE.CFG line 5: \"fast\" is not a locked port rate!"}},
        {"PcboardLocal",
         "PCB",
         {{"PCBOARD.SYS", PcboardSys("Local")}, {"USERS", std::string(400, ' ')}},
         "0",
         1,
         {"  port        none: a local run, on the sysop's console only",
          "    note: ./PCBOARD.SYS bytes 18-22: \"Local\" is read as rate 0, a local run"}},
        {"DoorSysRateWord",
         "GAP",
         {{"DOOR.SYS", DropFile(36, {{1, "COM1:"}, {2, "fast"}, {10, "ALICE SMITH"}})}},
         "0",
         1,
         {"  ./DOOR.SYS line 2: \"fast\" is not a connection rate!"}},
    };
}

class Spellings : public ::testing::TestWithParam<size_t> {};

TEST_P(Spellings, AreReadAsTheirWritersMeanThem) {
    const Spelling c = SpellingRows()[GetParam()];
    ScratchDir dir;
    dir.write("RAFFLE.CFG", std::string(c.type) + "\n.\nTest BBS\nSysop Name\n" + c.locked + "\n");
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    auto r = run_door({"--check", "--com1=stdio", "--com3=stdio", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(r.rc, c.rc) << r.out;
    for (const std::string& line : c.shown)
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n---\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Drop, Spellings, ::testing::Range(size_t(0), SpellingRows().size()),
                         [](const auto& info) {
                             return std::string(SpellingRows()[info.param].label);
                         });

// A problem reported during a local visit is on the sysop's terminal after
// the door has cleared its screen and left, with exit code 1.
TEST(SysopReports, AProblemShowsAfterTheScreenIsPutBack) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", "GAP\n.\nTest BBS\nSysop Name\n0\nMSG=WINNER.TXT\n");
    TmuxSession t(std::string(RAFFLETON_BINARY) + " RAFFLE.CFG LOCAL", dir.path());
    ASSERT_TRUE(t.wait_for("Please enter your name:")) << t.screen_text();
    t.send_text("Sam Sysop");
    t.send_keys("Enter");
    ASSERT_TRUE(t.wait_for("Press any key")) << t.screen_text();
    t.send_text("x");
    EXPECT_EQ(t.wait_exit(), 1);
    std::string s = t.screen_text();
    EXPECT_EQ(s.find("Press any key"), std::string::npos) << s; // the door's screen is gone
    EXPECT_NE(s.find("The messaging feature only works with TRIBBS systems and door files!"),
              std::string::npos)
        << s;
}

// With no console, standard error the caller's line and no log to write (the
// configuration itself is missing), a start-up failure goes to the system
// log. The door runs in a mount namespace of its own whose /dev/log is a
// socket the test reads.
TEST(SysopReports, WhatNothingElseCanShowGoesToTheSystemLog) {
    ScratchDir dir;
    dir.write("run.sh", R"(set -e
mkdir realdev
mount --bind /dev realdev
mount -t tmpfs tmpfs /dev
for n in null zero urandom random tty; do touch /dev/$n; mount --bind realdev/$n /dev/$n; done
socat -u UNIX-RECV:/dev/log OPEN:syslog.txt,creat,append & logger=$!
while [ ! -S /dev/log ]; do sleep 0.05; done
rc=0
"$1" --com1=stdio --console=none NOPE.CFG >out 2>&1 </dev/null || rc=$?
echo $rc >rc
sleep 0.2
kill $logger
)");
    std::string command = "cd " + dir.path() + " && unshare -m --propagation private sh run.sh " +
                          RAFFLETON_BINARY + " 2>/dev/null";
    if (std::system(command.c_str()) != 0 || dir.read("rc").empty())
        GTEST_SKIP() << "no private mount namespace here (this needs root) or no socat";
    EXPECT_EQ(dir.read("rc"), "1\n");
    EXPECT_EQ(dir.read("out"), ""); // standard output and error are the caller's line
    std::string syslog = dir.read("syslog.txt");
    EXPECT_NE(syslog.find("raffleton["), std::string::npos) << syslog;
    EXPECT_NE(syslog.find("\xE2\x96\xA0 ERROR: Unable to open file: NOPE.CFG!"), std::string::npos)
        << syslog;
}

} // namespace
