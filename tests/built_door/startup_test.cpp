// The built door in a real terminal: what the sysop sees when the command
// line is wrong.
#include "tests/support/scratch.h"
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using testsupport::TmuxSession;

// Both tests run the built binary in a tmux terminal with no file put in its directory, wait for
// it to exit and then compare the code and the text left on the screen.
TEST(BuiltDoorInTerminal, MissingConfigurationNameExitsTwoWithReadableMessage) {
    testsupport::ScratchDir dir;
    TmuxSession t(RAFFLETON_BINARY, dir.path());
    EXPECT_EQ(t.wait_exit(), 2);
    std::string s = t.screen_text();
    EXPECT_NE(s.find("You MUST give the configuration file name."), std::string::npos) << s;
    EXPECT_NE(s.find("Problems with the configuration of this door, notify sysop!"),
              std::string::npos)
        << s;
}

TEST(BuiltDoorInTerminal, BadMachineOptionIsRefusedWithOneLine) {
    testsupport::ScratchDir dir;
    // RAFFLE.CFG is not written here, so finding the option's own text shows that the option was
    // refused.
    TmuxSession t(std::string(RAFFLETON_BINARY) + " --com9=stdio RAFFLE.CFG", dir.path());
    EXPECT_EQ(t.wait_exit(), 1);
    EXPECT_NE(t.screen_text().find("--com9=stdio"), std::string::npos) << t.screen_text();
}

} // namespace
