// Console text never reaches the caller (a mend): when standard error is the
// caller's line, as a BBS has it that hands the connection over as the
// standard descriptors and names it in DOOR32.SYS, the winner's address and
// the problem details go to the log only.
#include "tests/support/door_process.h"
#include "tests/support/line_io.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::DoorProcess;
using testsupport::ScratchDir;

std::string Door32Sys(int type, int handle) {
    return std::to_string(type) + "\r\n" + std::to_string(handle) +
           "\r\n38400\r\nTest BBS 1.0\r\n7\r\nZed Caller\r\n\r\n20\r\n45\r\n1\r\n4\r\n";
}

// A finished contest with three callers: the visit draws one of them.
void FinishedContest(const ScratchDir& dir) {
    dir.write("RAFFLE.CFG", "DOOR32\n.\nTest BBS\nSysop Name\n0\n"
                            "START=01/01/2024\nEND=01/31/2024\nLOG=raffle.log\n");
    for (const char* f : {"RTUSER.DAT", "RTTICKET.DAT"}) {
        std::string path = std::string(RAFFLETON_SOURCE_DIR) + "/examples/drawing/" + f;
        FILE* in = fopen(path.c_str(), "rb");
        std::string bytes;
        char buf[4096];
        for (size_t n; in && (n = fread(buf, 1, sizeof buf, in)) > 0;) bytes.append(buf, n);
        if (in) fclose(in);
        dir.write(f, bytes);
    }
}

const char* const kAddressParts[] = {"Springfield, IL", "Dayton, OH",   "Portland, ME",
                                     "217-555-0134",    "937-555-0188", "207-555-0102"};

TEST(ConsoleText, NotOnASocketThatIsStandardErrorAndTheDoor32Handle) {
    ScratchDir dir;
    FinishedContest(dir);
    dir.write("DOOR32.SYS", Door32Sys(2, 0));
    DoorProcess::Options o;
    o.binary = RAFFLETON_BINARY;
    o.cwd = dir.path();
    o.caller_is_stdio = true; // fds 0 to 2 are the caller's socket, named as handle 0
    o.caller_is_stderr = true;
    DoorProcess door({"--console=none", "RAFFLE.CFG"}, o);
    ASSERT_TRUE(door.expect("entries!")) << door.received();
    ASSERT_TRUE(door.expect("Press any key.....")) << door.received();
    door.type("x");
    EXPECT_EQ(door.finish(), 0);
    for (const char* part : kAddressParts)
        EXPECT_EQ(door.received().find(part), std::string::npos) << part << "\n" << door.received();
    // The sysop reads it in the log.
    std::string log = dir.read("raffle.log");
    EXPECT_NE(log.find("; address "), std::string::npos) << log;
    EXPECT_NE(log.find("; phone "), std::string::npos) << log;
    EXPECT_NE(log.find(" of 6 wins\n"), std::string::npos) << log; // the drawing: six tickets
    EXPECT_NE(log.find(": drawing: ticket "), std::string::npos) << log;
}

// The same with a terminal line (comm type 1 on a pty) on standard error and
// as descriptor 5: the console's text stops once the handle is the caller's.
TEST(ConsoleText, NotOnATerminalThatIsStandardErrorAndTheDoor32Handle) {
    ScratchDir dir;
    FinishedContest(dir);
    dir.write("DOOR32.SYS", Door32Sys(1, 5));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(master);
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(slave, 2);
        dup2(slave, 5);
        if (chdir(dir.path().c_str()) != 0) _exit(97);
        execl(RAFFLETON_BINARY, RAFFLETON_BINARY, "--console=none", "RAFFLE.CFG",
              static_cast<char*>(nullptr));
        _exit(98);
    }
    ::close(slave);
    std::string got;
    size_t seen = 0;
    ASSERT_TRUE(testsupport::read_until(master, got, seen, "Press any key.....")) << got;
    ASSERT_EQ(::write(master, "x", 1), 1);
    testsupport::read_until(master, got, seen, "Thanks!");
    EXPECT_EQ(testsupport::wait_exit(pid), 0) << got;
    ::close(master);
    EXPECT_NE(got.find("entries!"), std::string::npos) << got;
    for (const char* part : kAddressParts)
        EXPECT_EQ(got.find(part), std::string::npos) << part << "\n" << got;
    EXPECT_NE(dir.read("raffle.log").find("; address "), std::string::npos);
}

} // namespace
