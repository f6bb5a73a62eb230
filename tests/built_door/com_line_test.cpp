// The built door driven from the caller's side of a real line: a socket pair
// or a pty as descriptor 3, wired as COM1, with a DOOR.SYS naming COM1.
#include "tests/support/door_process.h"
#include "tests/support/drop_file.h"
#include "tests/support/line_io.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::DoorProcess;

struct Case {
    const char* name;
    bool pty;
    bool fossil;
};

class DoorRun : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        dir_.write("DOOR.SYS", testsupport::DoorSys({{1, "COM1:"},
                                                     {2, "38400"},
                                                     {10, "JANE DOE"},
                                                     {19, "45"},
                                                     {20, "GR"},
                                                     {36, "Jane"}}));
    }
    void config(const std::string& extra) {
        dir_.write("RAFFLE.CFG", "GAP\n" + dir_.path() + "\nTest BBS\nSysop Name\n0\n" + extra);
    }

    // Starts the door with the door's end of the line as descriptor 3 (a
    // pty's is the door's controlling terminal), its standard output and
    // error thrown away.
    void start() {
        const Case c = GetParam();
        DoorProcess::Options o = testsupport::BuiltDoor(dir_.path());
        o.caller_fd = 3;
        o.pty = c.pty;
        o.out_path = o.err_path = "/dev/null";
        std::vector<std::string> args = {"--com1=fd:3", "--console=none"};
        if (c.fossil) args.push_back("--fossil");
        args.push_back("RAFFLE.CFG");
        door_.reset(); // a door of an earlier start has ended
        door_ = std::make_unique<DoorProcess>(args, o);
        caller_ = door_->caller();
        ASSERT_GE(caller_, 0);
    }

    // Reads what the door sends until `text` has arrived (false after 10 s).
    bool expect(const std::string& text) {
        return testsupport::read_until(caller_, got_, seen_, text);
    }
    void type(const std::string& s) { ASSERT_TRUE(door_->type(s)); }
    void hang_up() {
        door_->hang_up();
        caller_ = -1;
    }
    // Reads until `text` arrives (false after 90 s or at the end), looking
    // only at what is new: the tests below read megabytes, which a sanitizer
    // build on a busy machine takes its time over.
    bool read_to(const std::string& text) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        for (;;) {
            size_t at = got_.find(text, looked_ > seen_ ? looked_ : seen_);
            if (at != std::string::npos) {
                seen_ = looked_ = at + text.size();
                return true;
            }
            if (got_.size() >= text.size()) looked_ = got_.size() - text.size() + 1;
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{caller_, POLLIN, 0};
            if (poll(&p, 1, 200) > 0 && !read_some(0)) return false; // the end
        }
    }
    // One read, waiting up to `ms`; false when nothing came.
    bool read_some(int ms) {
        pollfd p{caller_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[65536];
        ssize_t n = read(caller_, buf, sizeof buf);
        if (n <= 0) return false;
        got_.append(buf, size_t(n));
        return true;
    }
    size_t looked_ = 0; // read_to has searched up to here
    // Reads until nothing has come for `ms`.
    void read_until_quiet(int ms) {
        while (read_some(ms)) {
        }
    }
    // A long introduction of numbered lines, shown non-stop: the caller
    // answers N at its first page prompt.
    // 1.8 MB: more than every buffer on the way (the line's megabyte, the
    // socket's or the pty's own).
    static constexpr int kIntroLines = 150000;
    void start_with_long_intro() {
        std::string intro;
        char line[16];
        for (int i = 0; i < kIntroLines; ++i) {
            std::snprintf(line, sizeof line, "line %06d\n", i);
            intro += line;
        }
        dir_.write("INTRO.TXT", intro);
        config("START=1/1/2000\nEND=12/31/2037\nINTRO=INTRO.TXT\n");
        start();
        ASSERT_TRUE(read_to("for more? ")) << got_.substr(0, 2000);
        type("N");
    }
    // Every line of the introduction arrived once and in order.
    void expect_every_line_once() {
        int next = 0;
        for (size_t at = got_.find("line "); at != std::string::npos && next < kIntroLines;
             at = got_.find("line ", at + 5)) {
            if (std::atoi(got_.c_str() + at + 5) == next && got_.compare(at + 11, 2, "\n\r") == 0)
                ++next;
            else
                ADD_FAILURE() << "line " << next << " expected, got: " << got_.substr(at, 13);
            if (HasFailure()) break;
        }
        EXPECT_EQ(next, kIntroLines);
    }

    // The door's exit code (-1 when it did not end within 10 s, or by a signal).
    int finish() { return door_->finish(10); }

    testsupport::ScratchDir dir_;
    std::unique_ptr<DoorProcess> door_;
    int caller_ = -1; // the caller's end of the line, read here
    std::string got_;
    size_t seen_ = 0;
};

TEST_P(DoorRun, WholeVisit) {
    config("START=1/1/2000\nEND=12/31/2037\nDAY=5\n");
    start();
    ASSERT_TRUE(expect("Enter address line one: ")) << got_;
    for (const char* answer : {"1 Elm St\r", "\r", "Springfield, IL\r", "62701\r", "555-0100\r"})
        type(answer);
    ASSERT_TRUE(expect("Your newly selected ticket number is 1\n\r")) << got_;
    ASSERT_TRUE(expect("Press any key.....")) << got_;
    type("x");
    ASSERT_TRUE(expect("Thanks!\n\r")) << got_;
    EXPECT_EQ(finish(), 0);
    EXPECT_NE(got_.find("\x1b[0;"), std::string::npos); // colour for an ANSI caller
    EXPECT_NE(got_.find("Welcome Jane\n\r"), std::string::npos);
    EXPECT_NE(got_.find("1 Elm St"), std::string::npos); // the caller's typing echoed
    EXPECT_EQ(dir_.read("RTUSER.DAT").size(), 288u);
}

TEST_P(DoorRun, HangingUpAtAPromptEndsWithZeroAndChangesNothing) {
    config("START=1/1/2000\nEND=12/31/2037\n");
    start();
    ASSERT_TRUE(expect("Enter address line one: ")) << got_;
    std::string users = dir_.read("RTUSER.DAT"), tickets = dir_.read("RTTICKET.DAT");
    type("1 Elm");
    hang_up();
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(dir_.read("RTUSER.DAT"), users);
    EXPECT_EQ(dir_.read("RTTICKET.DAT"), tickets);
}

TEST_P(DoorRun, ProblemDetailsStayOnTheLocalConsole) {
    config("MSG=win.txt\n"); // messages need a TriBBS system: a problem
    start();
    ASSERT_TRUE(expect("Problems with the configuration of this door, notify sysop!")) << got_;
    ASSERT_TRUE(expect("Press any key.....")) << got_;
    type("\r");
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(got_.find("messaging feature"), std::string::npos) << got_;
}

TEST_P(DoorRun, WinnersAddressStaysOnTheLocalConsole) {
    config("START=1/1/2000\nEND=12/31/2037\n");
    start();
    ASSERT_TRUE(expect("Enter address line one: ")) << got_;
    type("1 Elm St\r\rSpringfield, IL\r62701\r555-0100\r");
    ASSERT_TRUE(expect("Press any key.....")) << got_;
    type("x");
    ASSERT_EQ(finish(), 0);

    // The contest is over: this visit draws the winner.
    config("START=1/1/2000\nEND=1/2/2000\n");
    got_.clear();
    seen_ = 0;
    start();
    ASSERT_TRUE(expect("Press any key.....")) << got_;
    type("x");
    EXPECT_EQ(finish(), 0);
    EXPECT_NE(got_.find("JANE DOE"), std::string::npos) << got_; // the winner is named
    for (const char* local_only : {"1 Elm St", "Springfield", "62701", "555-0100"})
        EXPECT_EQ(got_.find(local_only), std::string::npos) << local_only << "\n" << got_;
}

TEST_P(DoorRun, CtrlSHoldsTheTextAndCtrlQLetsItGoOnWithEveryLineOnce) {
    start_with_long_intro();
    ASSERT_TRUE(read_to("line 010000")) << got_.size();
    type("\x13");
    read_until_quiet(500);
    // Held: the text stopped short of its end.
    ASSERT_EQ(got_.find("line 149999"), std::string::npos);
    type("\x11");
    ASSERT_TRUE(read_to("Enter address line one: ")) << got_.size();
    expect_every_line_once();
}

TEST_P(DoorRun, ACallerWhoStopsReadingForAWhileMissesNothing) {
    start_with_long_intro();
    ASSERT_TRUE(read_to("line 001000")) << got_.size();
    sleep(10); // the door fills every buffer on the way and waits
    ASSERT_TRUE(read_to("Enter address line one: ")) << got_.size();
    expect_every_line_once();
}

TEST_P(DoorRun, HangingUpWhileHeldEndsTheDoor) {
    start_with_long_intro();
    ASSERT_TRUE(read_to("line 010000")) << got_.size();
    type("\x13");
    read_until_quiet(300);
    hang_up();
    EXPECT_EQ(finish(), 0);
}

TEST_P(DoorRun, KeysTypedBeforeThePromptAreReadByIt) {
    config("START=1/1/2000\nEND=12/31/2037\n");
    start();
    type("qrs"); // at once, before the door has opened its port
    ASSERT_TRUE(expect("Enter address line one: ")) << got_;
    type("\r");
    ASSERT_TRUE(expect("Enter address line two: ")) << got_;
    EXPECT_NE(got_.find("Enter address line one: \x1b[0;1;37;40mqrs\n\r"), std::string::npos)
        << got_;
}

INSTANTIATE_TEST_SUITE_P(Lines, DoorRun,
                         ::testing::Values(Case{"SocketUart", false, false},
                                           Case{"SocketFossil", false, true},
                                           Case{"PtyUart", true, false},
                                           Case{"PtyFossil", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
