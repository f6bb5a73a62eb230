// The built door in a real terminal: what the sysop sees when the command
// line is wrong.
#include "support/tmux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using testsupport::TmuxSession;

std::string scratch_dir() {
    // mkdtemp fills in the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/raffleton-term-XXXXXX";
    const char* d = mkdtemp(tmpl);
    // d points into the local tmpl; returning a std::string copies the path before the array goes.
    // A failed mkdtemp gives null, which must not reach the string's constructor.
    return d ? d : "/tmp";
}

TEST(BuiltDoorInTerminal, MissingConfigurationNameExitsTwoWithReadableMessage) {
    TmuxSession t(RAFFLETON_BINARY, scratch_dir());
    EXPECT_EQ(t.wait_exit(), 2);
    std::string s = t.screen_text();
    EXPECT_NE(s.find("You MUST give the configuration file name."), std::string::npos) << s;
    EXPECT_NE(s.find("Problems with the configuration of this door, notify sysop!"),
              std::string::npos)
        << s;
}

TEST(BuiltDoorInTerminal, BadMachineOptionIsRefusedWithOneLine) {
    // The configuration name is present here, so the refusal is down to the option: exit status 1,
    // against 2 when the name is missing.
    TmuxSession t(std::string(RAFFLETON_BINARY) + " --com9=stdio RAFFLE.CFG", scratch_dir());
    EXPECT_EQ(t.wait_exit(), 1);
    EXPECT_NE(t.screen_text().find("--com9=stdio"), std::string::npos) << t.screen_text();
}

} // namespace
