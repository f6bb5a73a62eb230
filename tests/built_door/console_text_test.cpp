// Console text never reaches the caller (a mend): when standard error is the
// caller's line, as a BBS has it that hands the connection over as the
// standard descriptors and names it in DOOR32.SYS, the winner's address and
// the problem details go to the log only.
#include "tests/support/door_process.h"
#include "tests/support/drop_file.h"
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
    return testsupport::Door32Sys(type, handle, "Zed Caller", 4);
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
    DoorProcess::Options o = testsupport::BuiltDoor(dir.path());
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
    DoorProcess::Options o = testsupport::BuiltDoor(dir.path());
    o.pty = true;
    o.pty_ctty = false;
    o.caller_is_stderr = true;
    o.caller_fd = 5;
    o.out_path = "/dev/null";
    DoorProcess door({"--console=none", "RAFFLE.CFG"}, o);
    ASSERT_TRUE(door.expect("Press any key.....")) << door.received();
    ASSERT_TRUE(door.type("x"));
    door.expect("Thanks!");
    EXPECT_EQ(door.finish(10), 0) << door.received();
    const std::string& got = door.received();
    EXPECT_NE(got.find("entries!"), std::string::npos) << got;
    for (const char* part : kAddressParts)
        EXPECT_EQ(got.find(part), std::string::npos) << part << "\n" << got;
    EXPECT_NE(dir.read("raffle.log").find("; address "), std::string::npos);
}

} // namespace
