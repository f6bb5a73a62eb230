// The built door without a terminal: the local console's text goes to the log
// on standard error, unless standard error is the caller's line.
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::run_capture;

TEST(BuiltDoorHeadless, ConsoleTextReachesStandardErrorOnlyWhenItIsNoLine) {
    const std::string bin = RAFFLETON_BINARY;
    const std::string message = "You MUST give the configuration file name.";
    std::string log = run_capture("cd /tmp && " + bin +
                                  " --console=none 2>&1 >/dev/null </dev/null; echo \" rc=$?\"");
    EXPECT_NE(log.find(message + "\nProblems with the configuration of this door, notify sysop!\n"
                                 " rc=2"),
              std::string::npos)
        << log;

    // Standard error shares the pipe of standard output, which is COM1 here.
    std::string line =
        run_capture("cd /tmp && " + bin + " --com1=stdio 2>&1 </dev/null; echo \"rc=$?\"");
    EXPECT_EQ(line.find(message), std::string::npos) << line;
    EXPECT_NE(line.find("rc=2"), std::string::npos) << line;
}

} // namespace
