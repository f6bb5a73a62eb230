// The built door in a real terminal on a local logon: what the sysop types and
// sees from the name prompt to the exit code, the status bar's texts at their
// columns and the sysop's keys that change it.
#include "tests/support/scratch.h"
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace {

using testsupport::TmuxSession;

class LocalVisit : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        // No keyword lines: the contest is open with the default limits.
        std::ofstream(dir_ + "/RAFFLE.CFG") << "GAP\n.\nTest BBS\nThe Sysop\n0\n";
    }

    // Starts a local visit and logs on as `name`; returns at the closing
    // prompt with the caller registered and holding ticket 1.
    void LogOnAndTakeATicket(TmuxSession& t, const std::string& name) {
        ASSERT_TRUE(t.wait_for("\u25a0 Please enter your name:")) << t.screen_text();
        EXPECT_NE(t.screen_text().find("\u25a0 Local Logon"), std::string::npos);
        t.send_text(name);
        t.send_keys("Enter");
        ASSERT_TRUE(t.wait_for("Welcome " + name)) << t.screen_text();
        EXPECT_EQ(t.screen()[0], "Raffleton 10.0");
        for (const char* prompt :
             {"Enter address line one:", "Enter address line two:", "Enter city and state:",
              "Enter zip code:", "Enter phone number:"}) {
            ASSERT_TRUE(t.wait_for(prompt)) << prompt << "\n" << t.screen_text();
            t.send_text("x");
            t.send_keys("Enter");
        }
        ASSERT_TRUE(t.wait_for("Your newly selected ticket number is 1")) << t.screen_text();
        ASSERT_TRUE(t.wait_for("Press any key.....")) << t.screen_text();
    }

    testsupport::ScratchDir scratch_;
    std::string dir_;
};

// The text of row `row` (1-based) from column `col` (1-based), `len` long.
std::string At(const TmuxSession& t, int row, int col, size_t len) {
    std::vector<std::string> rows = t.screen();
    if (int(rows.size()) < row) return "";
    std::string line = rows[size_t(row - 1)] + std::string(80, ' ');
    return line.substr(size_t(col - 1), len);
}

// Waits until row `row` holds `text` at column `col`.
bool WaitAt(const TmuxSession& t, int row, int col, const std::string& text) {
    for (int i = 0; i < 200; ++i) {
        if (At(t, row, col, text.size()) == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST_F(LocalVisit, FromTheNamePromptToExitCodeZeroWithTheStatusBarAndItsKeys) {
    TmuxSession t(std::string(RAFFLETON_BINARY) + " RAFFLE.CFG LOCAL", dir_);
    LogOnAndTakeATicket(t, "Larry Local");
    if (HasFatalFailure()) return;

    // The normal view: "Raffleton 10.0" (14 characters) centred on column 40,
    // "(LOCAL)" (7) on column 55; a local logon has 60 minutes.
    EXPECT_EQ(At(t, 24, 1, 79), " Larry Local" + std::string(20, ' ') + "Raffleton 10.0" +
                                    std::string(19, ' ') + "Time On  :   0")
        << t.screen_text();
    EXPECT_EQ(At(t, 25, 1, 79), " Security Level: 0" + std::string(14, ' ') + "[HOME] For Help" +
                                    std::string(4, ' ') + "(LOCAL)" + std::string(7, ' ') +
                                    "Time Left:  60")
        << t.screen_text();

    t.send_keys("F6");
    EXPECT_TRUE(WaitAt(t, 25, 66, "Time Left:  55")) << t.screen_text();
    t.send_keys("F7");
    t.send_keys("F7");
    EXPECT_TRUE(WaitAt(t, 25, 66, "Time Left:  65")) << t.screen_text();

    t.send_keys("Home");
    EXPECT_TRUE(WaitAt(t, 24, 2, "[F6] Take 5 Minutes")) << t.screen_text();
    EXPECT_EQ(At(t, 24, 30, 21), "[ALT]+[D] Drop To DOS");
    EXPECT_EQ(At(t, 24, 65, 14), "[F9] Quit Door");
    EXPECT_EQ(At(t, 25, 2, 19), "[F7] Give 5 Minutes");
    EXPECT_EQ(At(t, 25, 30, 15), "[F10] Chat Mode");
    EXPECT_EQ(At(t, 25, 45, 36), std::string(36, ' ')) << "the help view shows no time";
    t.send_keys("Home");
    EXPECT_TRUE(WaitAt(t, 25, 33, "[HOME] For Help")) << t.screen_text();
    EXPECT_EQ(At(t, 25, 66, 14), "Time Left:  65");

    // None of the sysop's keys ended the wait: a plain key does.
    EXPECT_NE(t.screen_text().find("Press any key....."), std::string::npos);
    t.send_text("q");
    EXPECT_TRUE(t.wait_for("Thanks!")) << t.screen_text();
    EXPECT_EQ(t.wait_exit(), 0) << t.screen_text();

    // The contest file holds the local caller.
    std::ifstream users(dir_ + "/RTUSER.DAT", std::ios::binary);
    std::string name(11, '\0');
    users.read(name.data(), 11);
    EXPECT_EQ(name, "Larry Local");
}

TEST_F(LocalVisit, F9AtTheClosingPromptEndsWithZeroAtOnce) {
    TmuxSession t(std::string(RAFFLETON_BINARY) + " RAFFLE.CFG LOCAL", dir_);
    LogOnAndTakeATicket(t, "Fay Nine");
    if (HasFatalFailure()) return;
    t.send_keys("F9");
    EXPECT_EQ(t.wait_exit(), 0) << t.screen_text();
    EXPECT_EQ(t.screen_text().find("Thanks!"), std::string::npos) << t.screen_text();
}

TEST_F(LocalVisit, UnreadableConfigurationFileExitsOneWithReadableMessage) {
    TmuxSession t(std::string(RAFFLETON_BINARY) + " nosuch.cfg LOCAL", dir_);
    EXPECT_EQ(t.wait_exit(), 1);
    std::string s = t.screen_text();
    EXPECT_NE(s.find("\u25a0 ERROR: Unable to open file: nosuch.cfg!"), std::string::npos) << s;
}

// The door whose own process runs in `dir` (its current directory).
pid_t DoorIn(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        auto cwd = std::filesystem::read_symlink(e.path() / "cwd", ec);
        auto exe = std::filesystem::read_symlink(e.path() / "exe", ec);
        if (!ec && cwd == dir && exe.filename() == "raffleton") return pid_t(std::stol(name));
    }
    return -1;
}

// Processor ticks (user and system) the process has used so far.
long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) {
            stime = std::stol(f);
            break;
        }
    }
    return utime + stime;
}

// The sysop's terminal goes away (its window is closed) while the door waits
// for a key: the door must not turn every wait into a busy loop on the dead
// terminal. It goes on without a console until its idle limit ends it.
TEST_F(LocalVisit, ADoorWhoseTerminalHangsUpWaitsWithoutSpinning) {
    pid_t door = -1;
    {
        TmuxSession t(std::string(RAFFLETON_BINARY) + " RAFFLE.CFG LOCAL", dir_);
        LogOnAndTakeATicket(t, "Hang Up");
        door = DoorIn(dir_);
        ASSERT_GT(door, 0);
    } // the session and its terminal end here
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long before = CpuTicks(door);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long used = CpuTicks(door) - before;
    ::kill(door, SIGKILL);
    EXPECT_LT(used, 20) << "ticks of 100 in a second";
}

// At the name prompt of a local logon nothing but the sysop's keyboard can
// answer: when the sysop's terminal hangs up there, the door ends instead of
// waiting for ever.
TEST_F(LocalVisit, ADoorWhoseTerminalHangsUpAtTheNamePromptEnds) {
    pid_t door = -1;
    {
        TmuxSession t(std::string(RAFFLETON_BINARY) + " RAFFLE.CFG LOCAL", dir_);
        ASSERT_TRUE(t.wait_for("\u25a0 Please enter your name:")) << t.screen_text();
        door = DoorIn(dir_);
        ASSERT_GT(door, 0);
    }
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gone = !std::filesystem::exists("/proc/" + std::to_string(door)) || CpuTicks(door) < 0 ||
               DoorIn(dir_) != door;
    }
    if (!gone) ::kill(door, SIGKILL);
    EXPECT_TRUE(gone);
}

} // namespace
