// How the built door ends when its host ends it: the signals that a BBS,
// socat, a service manager or a closed terminal send; a write to a reader
// that is gone; and a port whose device cannot be opened.
#include "tests/support/door_process.h"
#include "tests/support/drop_file.h"
#include "tests/support/scratch.h"
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::DoorProcess;
using testsupport::run_door;
using testsupport::ScratchDir;
using testsupport::TmuxSession;

const char kHeader[] = "DOOR32\nnode1\nTest BBS\nSysop Name\n0\n"
                       "START=1/1/2000\nEND=12/31/2037\nLOG=raffle.log\n";

std::string Door32Sys(const std::string& name) {
    return testsupport::Door32Sys(2, 3, name, 1);
}

// The built door in `dir` with the caller's line on descriptor 3, the handle
// its DOOR32.SYS names.
DoorProcess::Options CallerOnDescriptor3(const ScratchDir& dir) {
    DoorProcess::Options o = testsupport::BuiltDoor(dir.path());
    o.caller_fd = 3;
    return o;
}

// The last `n` lines of a log, each without its date and time.
std::string LastEvents(const std::string& log, int n) {
    std::string events;
    size_t end = log.size();
    for (int i = 0; i < n && end > 0; ++i) {
        size_t start = log.rfind('\n', end - 2);
        start = start == std::string::npos ? 0 : start + 1;
        events.insert(0, log.substr(start + 20, end - start - 20));
        end = start;
    }
    return events;
}

struct SignalRow {
    const char* label;
    int sig;
    const char* keywords; // after the header's keyword lines
    int code;
};

class EndSignal : public ::testing::TestWithParam<SignalRow> {};

// At the closing prompt the signal ends the visit as a hang-up does: the exit
// routine runs, the log names the signal and ends with the exit code, which
// is the hang-up's (1 once a problem was reported).
TEST_P(EndSignal, AtAPromptIsAHangUp) {
    const SignalRow& row = GetParam();
    ScratchDir dir;
    dir.write("RAFFLE.CFG", kHeader + std::string(row.keywords));
    dir.write("node1/DOOR32.SYS", Door32Sys("Sig Caller"));
    DoorProcess door({"--console=none", "RAFFLE.CFG"}, CallerOnDescriptor3(dir));
    if (row.code == 0) {
        ASSERT_TRUE(door.expect("Enter address line one: ")) << door.received();
        door.type("1 Elm St\r\rTown\r12345\r555-0100\r");
    }
    ASSERT_TRUE(door.expect("Press any key.....")) << door.received();
    door.send_signal(row.sig);
    EXPECT_EQ(door.finish(), row.code) << door.err();
    std::string name = row.sig == SIGTERM ? "SIGTERM" : row.sig == SIGINT ? "SIGINT" : "SIGHUP";
    std::string log = dir.read("raffle.log");
    EXPECT_EQ(LastEvents(log, 2), "node 1 Sig Caller: ended by " + name +
                                      ", as a hang-up\nnode 1 Sig Caller: exit " +
                                      std::to_string(row.code) + "\n")
        << log;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndSignal,
    ::testing::Values(SignalRow{"Term", SIGTERM, "", 0}, SignalRow{"Int", SIGINT, "", 0},
                      SignalRow{"Hup", SIGHUP, "", 0},
                      // A problem reported earlier in the visit: the BBS still learns of it.
                      SignalRow{"TermAfterAProblem", SIGTERM, "MSG=WINNER.TXT\n", 1}),
    [](const auto& info) { return std::string(info.param.label); });

// The signal comes as the door writes the new caller's record and ticket:
// both are written whole before the call ends.
TEST(EndSignal, DuringTheRecordWritesLeavesThemWhole) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", kHeader);
    dir.write("node1/DOOR32.SYS", Door32Sys("Rec Caller"));
    DoorProcess door({"--console=none", "RAFFLE.CFG"}, CallerOnDescriptor3(dir));
    ASSERT_TRUE(door.expect("Enter address line one: ")) << door.received();
    door.type("1 Elm St\r\rTown\r12345\r");
    ASSERT_TRUE(door.expect("Enter phone number: ")) << door.received();
    door.type("555-0100\r");
    door.send_signal(SIGTERM);
    EXPECT_EQ(door.finish(), 0) << door.err();
    std::string users = dir.read("RTUSER.DAT"), tickets = dir.read("RTTICKET.DAT");
    EXPECT_EQ(users.size(), 288u);
    EXPECT_NE(users.find("Rec Caller"), std::string::npos);
    EXPECT_EQ(tickets.size(), 12u); // the header and ticket 1
    std::string log = dir.read("raffle.log");
    EXPECT_NE(log.find("Rec Caller: ticket 1 issued\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Rec Caller: ended by SIGTERM, as a hang-up\n"), std::string::npos) << log;
    EXPECT_EQ(LastEvents(log, 1), "node 1 Rec Caller: exit 0\n") << log;
}

// Standard output whose reader has gone: the writes fail, the door goes on
// to its own end instead of dying of SIGPIPE.
TEST(EndSignal, AReaderThatIsGoneNeverKillsTheDoor) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", "GAP\n.\nTest BBS\nSysop Name\n0\n");
    dir.write("DOOR.SYS", testsupport::DoorSys({{1, "COM1:"}, {2, "38400"}, {10, "Pip Caller"}}));
    DoorProcess::Options o = testsupport::BuiltDoor(dir.path());
    o.output_unread = true;
    DoorProcess door({"--check", "--com1=stdio", "RAFFLE.CFG"}, o);
    // 0 only when it exited by itself (a signal gives -1).
    EXPECT_EQ(door.finish(), 0);
}

// The door running in `dir` (its working directory), or 0.
pid_t DoorIn(const std::string& dir) {
    std::string want = std::filesystem::canonical(dir).string();
    DIR* proc = opendir("/proc");
    pid_t found = 0;
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::error_code ec;
        auto base = "/proc/" + std::string(e->d_name);
        if (std::filesystem::read_symlink(base + "/cwd", ec).string() != want) continue;
        if (std::filesystem::read_symlink(base + "/exe", ec).filename() == "raffleton") found = pid;
    }
    if (proc) closedir(proc);
    return found;
}

// A local run on the sysop's terminal ends on SIGTERM too: at the name the
// local logon asks for, and at a prompt of the visit.
TEST(EndSignal, EndsALocalRunOnTheSysopsTerminal) {
    for (const char* at : {"Please enter your name:", "Press any key"}) {
        SCOPED_TRACE(at);
        ScratchDir dir;
        dir.write("RAFFLE.CFG", "GAP\n.\nTest BBS\nSysop Name\n0\nLOG=raffle.log\n");
        TmuxSession t(std::string(RAFFLETON_BINARY) + " RAFFLE.CFG LOCAL", dir.path());
        ASSERT_TRUE(t.wait_for("Please enter your name:")) << t.screen_text();
        if (std::string(at) == "Press any key") {
            t.send_text("Sam Sysop");
            t.send_keys("Enter");
            ASSERT_TRUE(t.wait_for("Enter address line one:")) << t.screen_text();
            t.send_text("1 Elm St");
            for (const char* answer : {"", "Town", "12345", "555-0100"}) {
                t.send_keys("Enter");
                if (*answer) t.send_text(answer);
            }
            t.send_keys("Enter");
            ASSERT_TRUE(t.wait_for(at)) << t.screen_text();
        }
        pid_t door = DoorIn(dir.path());
        ASSERT_GT(door, 0);
        kill(door, SIGTERM);
        EXPECT_EQ(t.wait_exit(), 0) << t.screen_text();
        std::string log = dir.read("raffle.log");
        EXPECT_NE(log.find("ended by SIGTERM, as a hang-up\n"), std::string::npos) << log;
        EXPECT_EQ(LastEvents(log, 1).substr(LastEvents(log, 1).find(": ")), ": exit 0\n") << log;
    }
}

// A port the drop file names whose device is not there: a start-up failure
// naming the port, the device and the reason, in the log and on standard
// error, and a problem of the check run.
TEST(PortDevice, ThatCannotBeOpenedIsAStartUpFailure) {
    int port = 0;
    for (int n = 4; n >= 1 && !port; --n) {
        struct stat st {};
        if (stat(("/dev/ttyS" + std::to_string(n - 1)).c_str(), &st) != 0) port = n;
    }
    if (!port) GTEST_SKIP() << "every /dev/ttyS0 to ttyS3 is there";
    std::string com = "COM" + std::to_string(port);
    std::string device = "/dev/ttyS" + std::to_string(port - 1);
    ScratchDir dir;
    dir.write("RAFFLE.CFG", "GAP\n.\nTest BBS\nSysop Name\n0\nLOG=raffle.log\n");
    dir.write("DOOR.SYS",
              testsupport::DoorSys({{1, com + ":"}, {2, "38400"}, {10, "Port Caller"}}));
    std::string said = com + " cannot be opened: " + device + ": No such file or directory!";
    auto r = run_door({"--console=none", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("\xE2\x96\xA0 ERROR: " + said), std::string::npos) << r.err;
    // Said once: the line does not repeat it as "no carrier" at the end.
    EXPECT_EQ(r.err.find("no carrier"), std::string::npos) << r.err;
    std::string log = dir.read("raffle.log");
    EXPECT_NE(log.find("Port Caller: start-up failure: " + said + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Port Caller: exit 1\n"), std::string::npos) << log;

    auto check = run_door({"--check", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(check.rc, 1);
    EXPECT_NE(check.out.find("1 problem:\n  " + said + "\n"), std::string::npos) << check.out;
    // Wired to a stream, the same drop file is sound.
    auto wired =
        run_door({"--check", "--com" + std::to_string(port) + "=stdio", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(wired.rc, 0) << wired.out;
}

} // namespace
