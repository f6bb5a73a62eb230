// Alice's visit to an open contest on the built door, for the tests that
// drive both screens: the caller on a line with a terminal emulator on the far
// end, the sysop's screen in tmux with the sysop's own shell for ALT+D.
#pragma once

#include "tests/acceptance/harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace acceptance {

const std::string kOpenContest =
    "DAY=1\nWEEK=3\nMONTH=10\nTOTAL=25\nSTART=01/01/2000\nEND=12/31/2037\n";

// True once `ready` holds, false when it has not within `timeout`.
inline bool Eventually(const std::function<bool()>& ready,
                       std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

class TwoScreens : public ::testing::Test {
  protected:
    // Alice on her first visit, or with today's ticket already taken.
    void StartVisit(bool first_visit, Start::Line line = Start::Line::Pty,
                    const std::string& keywords = kOpenContest, const DoorSys& sys = {}) {
        d.write("RAFFLE.CFG", Config("GAP", ".", keywords));
        d.write("DOOR.SYS", sys.text());
        if (!first_visit) {
            d.write("RTUSER.DAT", CallerRecordBytes(Alice(TodayMidnight(), 1, 1, 1, 1)));
            d.write("RTTICKET.DAT", TicketHeaderBytes(kNoWinner, 1) + TicketEntryBytes(1, 0));
        }
        Start start;
        start.line = line;
        start.socket_kind = socket_kind;
        start.terminal_kind = terminal_kind;
        // The sysop's own shell, with a prompt the test can wait for.
        start.env = {"SHELL=/bin/sh", "PS1=sysop-shell$ ", "ENV="};
        door = std::make_unique<Door>(d, start);
        caller = door->caller();
        sysop = door->sysop();
    }
    std::string Where() const {
        return "\ncommand: " + door->command() + "\n--- caller's screen ---\n" +
               caller->screen_text() + "\n--- sysop's screen ---\n" + sysop->screen_text();
    }

    // The kind of a socket line ("telnetd:") and the caller's terminal on it.
    std::string socket_kind;
    testsupport::CallerLine::Terminal terminal_kind = testsupport::CallerLine::Terminal::Cp437;

    Scratch d;
    std::unique_ptr<Door> door;
    testsupport::CallerLine* caller = nullptr;
    testsupport::TmuxSession* sysop = nullptr;
};

} // namespace acceptance
