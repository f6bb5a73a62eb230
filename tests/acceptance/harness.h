// Whole visits of the built door, started the way a BBS starts it: a drop
// file in a node directory, the configuration path on the command line, the
// caller's connection on a pty or a socket pair through the machine options.
// The caller's screen is a terminal emulator on the far end of that
// connection; the sysop's screen is a tmux pane.
#pragma once

#include "tests/support/caller.h"
#include "tests/support/door_process.h"
#include "tests/support/drop_file.h"
#include "tests/support/scratch.h"
#include "tests/support/tmux.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace acceptance {

using namespace std::chrono_literals;
using Bytes = std::string;

// A scratch directory of its own for each visit, removed at the end.
using Scratch = testsupport::ScratchDir;

// The door's configuration file: the five header lines, then keyword lines.
std::string Config(const std::string& bbs_type, const std::string& drop_dir,
                   const std::string& keywords);

// A DOOR.SYS of 36 lines for one caller.
struct DoorSys {
    std::string port = "COM1:";
    std::string rate = "38400";
    std::string name = "ALICE SMITH";
    std::string city = "SPRINGFIELD, IL";
    std::string phone = "555-0100";
    std::string security = "50";
    std::string minutes = "45";
    std::string graphics = "GR";
    std::string alias = "Alice";
    std::string text() const;
};

// Local midnight of today, as the door computes it, and of a given date.
int32_t TodayMidnight();
int32_t LocalMidnight(int year, int month, int day);

// The contest files' records, built and read for the tests.
struct Caller {
    std::string name, address1, address2, city_state, zip, phone;
    int32_t last_date = 0;
    int16_t day = 0, week = 0, month = 0, total = 0;
};
Bytes CallerRecordBytes(const Caller& c);
// The caller of DoorSys{} as registered, with her last ticket day and counts.
Caller Alice(int32_t last_date, int16_t day, int16_t week, int16_t month, int16_t total);
Caller CallerRecordAt(const Bytes& file, int recno); // 1-based
Bytes TicketHeaderBytes(int16_t winner, int32_t count);
Bytes TicketEntryBytes(int16_t record, int32_t date);
struct TicketFile {
    int16_t winner = 0;
    int32_t count = 0;
    std::vector<std::pair<int16_t, int32_t>> entries; // record, date
};
TicketFile ParseTickets(const Bytes& file);
constexpr int16_t kNoWinner = -32768;

// How the door is started.
struct Start {
    enum class Line { None, Pty, Socket };
    // None: a run without a caller's line (a local logon). Socket: a socket
    // pair, or for a door in tmux a socket on the loopback it connects to.
    Line line = Line::Pty;
    int com = 1; // the COM port the line is wired to
    // A socket line's kind before fd:3 ("telnet:", "telnetd:") and after it
    // (",utf8"), and the caller's terminal on it.
    std::string socket_kind, socket_suffix;
    testsupport::CallerLine::Terminal terminal_kind = testsupport::CallerLine::Terminal::Cp437;
    bool fossil = false;
    // In tmux with the sysop's screen (--console=tty); otherwise the console
    // is none and its text goes to a log (standard error).
    bool terminal = true;
    std::vector<std::string> extra_options; // more machine options
    // "NAME=value" settings added to the door's environment (SHELL, ...).
    std::vector<std::string> env;
    std::vector<std::string> args = {"RAFFLE.CFG"};
    // What the caller has typed on a socket pair before the door starts:
    // waiting on the line when the door first reads it.
    std::string type_ahead;
};

// One run of the built door.
class Door {
  public:
    Door(const Scratch& dir, const Start& start);
    ~Door();
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    // Null for a run without a caller's line.
    testsupport::CallerLine* caller() { return caller_.get(); }
    // Null for a run without a terminal.
    testsupport::TmuxSession* sysop() { return tmux_.get(); }

    // The exit status, or -1 when the door has not ended in time (it is then
    // killed).
    int wait_exit(std::chrono::milliseconds timeout = 15s);
    // The console's text of a run without a terminal.
    std::string console_log() const;
    // The command line the door was started with.
    const std::string& command() const { return command_; }
    // The door's process, for a run without a terminal.
    pid_t pid() const { return door_ ? door_->pid() : -1; }

  private:
    const Scratch& dir_;
    std::unique_ptr<testsupport::CallerLine> caller_;
    std::unique_ptr<testsupport::TmuxSession> tmux_;
    std::unique_ptr<testsupport::DoorProcess> door_;
    std::optional<int> status_;
    std::string command_;
};

// The number of times `needle` occurs in `hay`.
int Count(const std::string& hay, const std::string& needle);

} // namespace acceptance
