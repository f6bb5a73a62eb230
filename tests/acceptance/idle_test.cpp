// The idle limit over a whole visit, in-process: the door's entry point runs
// on a test machine whose manual clock moves on at every wait, so the three
// idle minutes pass at once. Each visit runs in the child of a death test and
// reports at its exit how long it lasted on the machine's clock, what the
// caller received and the last local screen.
#include "tests/acceptance/harness.h"
#include "tests/contest/fixture.h"

#include "comm/serial.h"
#include "door/internal.h"
#include "pc/hostline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace acceptance {
namespace {

// Does something `after_us` after the prompt first showed.
struct AfterPrompt : pc::Poller {
    const int64_t* prompt_us = nullptr;
    int64_t after_us = 0;
    std::function<void()> action;
    bool done = false;
    void poll(int64_t now_us) override {
        if (!done && *prompt_us >= 0 && now_us >= *prompt_us + after_us) {
            done = true;
            action();
        }
    }
};

// Keeps the last local screen that holds anything (the door's exit routine
// clears the screen before the report is written), and the moment the screen
// first showed the prompt the visit is left idle at.
struct ScreenKeeper : pc::Poller {
    std::string last;
    std::string prompt;
    int64_t prompt_us = -1;
    void poll(int64_t now_us) override {
        std::string now = contest_test::ScreenText();
        if (now.find_first_not_of('\n') != std::string::npos) last = now;
        if (prompt_us < 0 && now.find(prompt) != std::string::npos) prompt_us = now_us;
    }
};

// The caller's bytes with the control bytes spelt out, for the death test's
// pattern: <LF>, <CR>, <ESC>.
std::string Spelt(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\n')
            out += "<LF>";
        else if (c == '\r')
            out += "<CR>";
        else if (c == '\x1b')
            out += "<ESC>";
        else
            out += c;
    }
    return out;
}

struct Report {
    pc::MemoryLine* line = nullptr;
    ScreenKeeper keeper;
};
Report* report = nullptr;

// In the child: runs a visit with `typed` waiting on the local keyboard and
// `event` (if any) `event_s` seconds after `prompt` first showed; never
// returns. The report gives the seconds from the prompt to the end.
[[noreturn]] void RunVisit(std::vector<std::string> args, bool remote, const std::string& typed,
                           const std::string& prompt, int event_s = 0,
                           std::function<void()> event = nullptr) {
    pc::Machine& m = pc::install_test_machine();
    m.manual_clock()->set_local(2024, 3, 13, 12, 0, 0);
    TDResetForTest();
    CommResetForTest();
    ResetContestState();
    report = new Report;
    report->keeper.prompt = prompt;
    if (remote) report->line = &pc::attach_memory_line(m, 0);
    for (char c : typed) m.keys().push_char(uint8_t(c));
    m.add_poller(&report->keeper);
    if (event) {
        AfterPrompt* at = new AfterPrompt;
        at->prompt_us = &report->keeper.prompt_us;
        at->after_us = int64_t(event_s) * 1000000;
        at->action = event;
        m.add_poller(at);
    }
    // Registered before the door's exit routine, so it runs after it.
    std::atexit([] {
        int64_t idle = (pc::machine().clock().now_us() - report->keeper.prompt_us) / 1000000;
        std::fprintf(stderr, "visit ended %lld s after the prompt\ncaller: %s\nscreen:\n%s\n",
                     static_cast<long long>(idle),
                     report->line ? Spelt(report->line->sent).c_str() : "",
                     report->keeper.last.c_str());
    });
    std::vector<char*> argv{const_cast<char*>("raffleton")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    dos_main(int(argv.size() - 1), argv.data());
    std::_Exit(98);
}

const char kClosing[] = "Press any key.....";

class IdleVisit : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        // Alice has had today's ticket: her visit goes straight to the
        // closing prompt after the refusal.
        dir_.write("RAFFLE.CFG", Config("GAP", ".", "DAY=1\nSTART=01/01/2000\nEND=12/31/2037\n"));
        dir_.write("DOOR.SYS", DoorSys{}.text());
        Caller alice = Alice(LocalMidnight(2024, 3, 13), 1, 1, 1, 1);
        dir_.write("RTUSER.DAT", CallerRecordBytes(alice));
        dir_.write("RTTICKET.DAT", TicketHeaderBytes(kNoWinner, 1) + TicketEntryBytes(1, 0));
    }
    void TearDown() override {
        if (!old_cwd_[0] || ::chdir(old_cwd_) != 0) std::abort();
    }

    Scratch dir_;
    char old_cwd_[4096] = {};
};

TEST_F(IdleVisit, ACallerWhoTypesNothingAtTheClosingPromptIsCutOffAfterThreeMinutes) {
    // Three idle intervals, each over when the clock's whole seconds have
    // gone up by more than 60 (61 s, less the part of a second the interval
    // began in), then 1 s for the text to leave and the exit routine's 1 s.
    EXPECT_EXIT(RunVisit({"RAFFLE.CFG"}, true, "", kClosing), ::testing::ExitedWithCode(0),
                "visit ended 18[4-6] s after the prompt\n"
                "caller: .*You can only get 1 tickets per day!.*Press any key\\.\\.\\.\\.\\."
                "<ESC>\\[0;1;37;40m<ESC>\\[0;1;33;40m<LF><CR>Keyboard input time has expired!"
                "<LF><CR><ESC>\\[0;37;40m\n"
                "screen:\n.*Keyboard input time has expired!");
    // Nothing was written: the refusal leaves the files as they were.
    EXPECT_EQ(CallerRecordAt(dir_.read("RTUSER.DAT"), 1).total, 1);
    EXPECT_EQ(ParseTickets(dir_.read("RTTICKET.DAT")).count, 1);
}

TEST_F(IdleVisit, ASysopsHotKeyStartsTheIdleCountAfresh) {
    // F7 after 150 idle seconds: the wait starts again, and the call ends
    // three idle intervals after the key. F7 gave five minutes: 50 in all,
    // five of them used.
    EXPECT_EXIT(RunVisit({"RAFFLE.CFG"}, true, "", kClosing, 150,
                         [] { pc::machine().keys().push_extended(321); }),
                ::testing::ExitedWithCode(0),
                "visit ended 33[4-6] s after the prompt\ncaller: .*Keyboard input time has expired!"
                ".*Time Left:  45");
}

TEST_F(IdleVisit, ACallersKeyBeforeTheLimitEndsTheWaitAsUsual) {
    EXPECT_EXIT(RunVisit({"RAFFLE.CFG"}, true, "", kClosing, 170, [] { report->line->feed("x"); }),
                ::testing::ExitedWithCode(0),
                "visit ended 17[12] s after the prompt\ncaller: .*Thanks!");
}

TEST_F(IdleVisit, ALocalCallerSilentAtARegistrationPromptIsCutOffAndNotRegistered) {
    const Bytes users = dir_.read("RTUSER.DAT");
    const Bytes tickets = dir_.read("RTTICKET.DAT");
    EXPECT_EXIT(RunVisit({"RAFFLE.CFG", "LOCAL"}, false, "Ian Idle\r", "Enter address line one:"),
                ::testing::ExitedWithCode(0),
                "visit ended 18[4-6] s after the prompt\n.*screen:\n.*Welcome Ian Idle.*"
                "Enter address line one:.*Keyboard input time has expired!");
    EXPECT_EQ(dir_.read("RTUSER.DAT"), users);
    EXPECT_EQ(dir_.read("RTTICKET.DAT"), tickets);
}

} // namespace
} // namespace acceptance
