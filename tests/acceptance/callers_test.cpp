// Today's callers on the built door: the keys their terminals send for Enter
// on every line kind, a UTF-8 caller's typing, the greeting of a telnet
// server line, and telnet clients that flood or never end what they send.
#include "tests/acceptance/harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace acceptance {
namespace {

using namespace std::string_literals;

const std::string kContest =
    "DAY=1\nWEEK=3\nMONTH=10\nTOTAL=25\nSTART=01/01/2000\nEND=12/31/2037\nLOG=raffle.log\n";
const std::string IAC = "\xFF", WONT = "\xFC", SB = "\xFA", SE = "\xF0", TTYPE = "\x18",
                  NAWS = "\x1F";

// An introduction of two pages, so that the paged display asks for more.
std::string TwoPages() {
    std::string s;
    for (int i = 1; i <= 25; ++i) s += "intro line " + std::to_string(i) + "\n";
    return s;
}

struct EnterRow {
    std::string label;
    Start::Line line;
    std::string kind, suffix; // around fd:3 on a socket
    std::string enter;
};

std::vector<EnterRow> EnterRows() {
    const std::pair<const char*, std::string> enters[] = {
        {"Cr", "\r"}, {"CrLf", "\r\n"}, {"CrNul", "\r\0"s}, {"Lf", "\n"}};
    const struct {
        const char* label;
        Start::Line line;
        const char* kind;
        const char* suffix;
    } lines[] = {
        {"Device", Start::Line::Pty, "", ""},
        {"Socket", Start::Line::Socket, "", ""},
        {"Telnet", Start::Line::Socket, "telnet:", ""},
        {"Telnetd", Start::Line::Socket, "telnetd:", ",cp437"},
        {"TelnetdUtf8", Start::Line::Socket, "telnetd:", ",utf8"},
    };
    std::vector<EnterRow> rows;
    for (const auto& l : lines)
        for (const auto& [name, enter] : enters)
            rows.push_back({std::string(l.label) + name, l.line, l.kind, l.suffix, enter});
    return rows;
}

void PrintTo(const EnterRow& r, std::ostream* os) {
    *os << r.label;
}

class EnterKeys : public ::testing::TestWithParam<EnterRow> {};

// Each form of Enter ends an answer once, at the paged display's prompt and
// at every question; a UTF-8 caller's accented letter is stored as its
// CP437 byte, and Backspace takes it away whole.
TEST_P(EnterKeys, EndAnAnswerOnce) {
    const EnterRow& row = GetParam();
    const bool utf8 = row.suffix == ",utf8";
    Scratch d;
    d.write("RAFFLE.CFG", Config("GAP", ".", "INTRO=INTRO.TXT\n" + kContest));
    d.write("DOOR.SYS", DoorSys{}.text());
    d.write("INTRO.TXT", TwoPages());
    Start start;
    start.line = row.line;
    start.terminal = false;
    start.socket_kind = row.kind;
    start.socket_suffix = row.suffix;
    Door door(d, start);
    testsupport::CallerLine* caller = door.caller();
    auto where = [&] { return "\n" + door.command() + "\n" + caller->screen_text(); };
    // A client that will tell nothing of its terminal, said at once.
    if (row.kind == "telnetd:") caller->type(IAC + WONT + TTYPE + IAC + WONT + NAWS);
    ASSERT_TRUE(caller->wait_for("for more?")) << where();
    caller->type(row.enter);
    ASSERT_TRUE(caller->wait_for("intro line 25")) << where();
    const std::string answers[] = {utf8 ? "1 Caf\u00e9\u00e9\x7f St" : "1 Elm St", "Apt 2",
                                   "Springfield, IL", "62701", "555-0100"};
    const char* next[] = {"Enter address line two:", "Enter city and state:", "Enter zip code:",
                          "Enter phone number:", "Press any key....."};
    ASSERT_TRUE(caller->wait_for("Enter address line one:")) << where();
    for (int i = 0; i < 5; ++i) {
        caller->type(answers[i] + row.enter);
        ASSERT_TRUE(caller->wait_for(next[i])) << where();
    }
    caller->type("x");
    EXPECT_EQ(door.wait_exit(), 0) << where();
    Caller alice = CallerRecordAt(d.read("RTUSER.DAT"), 1);
    EXPECT_EQ(alice.address1, utf8 ? "1 Caf\x82 St" : "1 Elm St");
    EXPECT_EQ(alice.address2, "Apt 2");
    EXPECT_EQ(alice.city_state, "Springfield, IL");
    EXPECT_EQ(alice.zip, "62701");
    EXPECT_EQ(alice.phone, "555-0100");
    if (utf8) {
        // The caller saw the letter as a UTF-8 terminal shows it.
        EXPECT_NE(caller->received().find("1 Caf\u00e9"), std::string::npos) << where();
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, EnterKeys, ::testing::ValuesIn(EnterRows()),
                         [](const auto& info) { return info.param.label; });

// The start line of the log, which says what the line knows of the terminal.
std::string StartLine(const Scratch& d) {
    std::string log = d.read("raffle.log");
    size_t at = log.find("start: ");
    return at == std::string::npos ? log : log.substr(at, log.find('\n', at) - at);
}

Start TelnetdStart(testsupport::CallerLine::Terminal terminal) {
    Start start;
    start.line = Start::Line::Socket;
    start.terminal = false;
    start.socket_kind = "telnetd:";
    start.terminal_kind = terminal;
    return start;
}

// A telnet client on a UTF-8 terminal is asked everything and answers it;
// a socket tool answers nothing and gets its first screen all the same,
// within 3.5 s, as CP437.
TEST(Greeting, AnsweringClientAndSilentSocket) {
    for (auto terminal : {testsupport::CallerLine::Terminal::Utf8Telnet,
                          testsupport::CallerLine::Terminal::Cp437}) {
        const bool answers = terminal == testsupport::CallerLine::Terminal::Utf8Telnet;
        SCOPED_TRACE(answers ? "answers everything" : "answers nothing");
        Scratch d;
        d.write("RAFFLE.CFG", Config("GAP", ".", kContest));
        d.write("DOOR.SYS", DoorSys{}.text());
        auto start = std::chrono::steady_clock::now();
        // Typed before the door asked anything: thrown away, not an answer.
        // It waits on the line before the door starts, so it comes before
        // the answering client's replies however loaded the machine is.
        Start how = TelnetdStart(terminal);
        how.type_ahead = "junk\r";
        Door door(d, how);
        testsupport::CallerLine* caller = door.caller();
        ASSERT_TRUE(caller->wait_for("Enter address line one:", 5s)) << caller->screen_text();
        // The greeting ends when every answer has come, and at its limit
        // of 3 s for a client that gives none (the figure is printed; the
        // bounds leave room for a loaded machine).
        auto took = std::chrono::steady_clock::now() - start;
        std::fprintf(
            stderr, "first screen after %lld ms\n",
            (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
        EXPECT_LT(took, answers ? 2500ms : 6000ms);
        if (!answers) {
            EXPECT_GE(took, 2900ms);
        }
        caller->type("1 Elm St\r");
        ASSERT_TRUE(caller->wait_for("Enter address line two:")) << caller->screen_text();
        door.wait_exit(100ms); // ended here
        EXPECT_EQ(StartLine(d).substr(StartLine(d).find(" minutes")),
                  answers ? " minutes; terminal XTERM-256COLOR, 80x24, UTF-8" : " minutes; CP437");
        // The first address line is what was typed after the prompt.
        if (answers) {
            EXPECT_NE(caller->screen_text().find("Enter address line one: 1 Elm St"),
                      std::string::npos);
        }
    }
}

// Memory of a process, in KiB, from /proc: resident now and at its peak.
long ProcKib(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Telnet clients that mean harm on a telnetd line: each row floods or
// never ends what it sends, and the door must still take the next answer
// as typed, within a few MiB.
TEST(HostileTelnet, FloodsAndEndlessSubnegotiations) {
    struct Row {
        const char* label;
        std::string unit; // sent again and again
        size_t bytes;
        std::string after; // what closes it
        bool reads;        // the client reads while it sends
    } rows[] = {
        // Option requests, each answered, from a client that never reads.
        {"DoDontFloodNeverRead", IAC + "\xFD\x63" + IAC + "\xFE\x01" + IAC + "\xFD\x01", 48 << 20,
         "", false},
        // A terminal type of 100 KB: none of it is an address.
        {"SubnegotiationPastTheCap", "X", 100000, IAC + SE, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Scratch d;
        d.write("RAFFLE.CFG", Config("GAP", ".", kContest));
        d.write("DOOR.SYS", DoorSys{}.text());
        Door door(d, TelnetdStart(testsupport::CallerLine::Terminal::Cp437));
        testsupport::CallerLine* caller = door.caller();
        caller->type(IAC + WONT + TTYPE + IAC + WONT + NAWS);
        ASSERT_TRUE(caller->wait_for("Enter address line one:")) << caller->screen_text();
        long before = ProcKib(door.pid(), "VmRSS");
        if (!row.reads) caller->stop_reading();
        if (row.after.size()) caller->type(IAC + SB + TTYPE);
        // What the door takes in: a writer that the door stops by reading no
        // more gives up after a second without progress.
        std::thread flood([&] {
            std::string block;
            while (block.size() < 64 * 1024) block += row.unit;
            size_t sent = 0;
            int fd = caller->fd();
            while (sent < row.bytes) {
                pollfd p{fd, POLLOUT, 0};
                if (poll(&p, 1, 1000) != 1) break;
                size_t n = std::min(block.size(), row.bytes - sent);
                ssize_t w = send(fd, block.data(), n, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (w <= 0) continue;
                sent += size_t(w);
            }
            std::fprintf(stderr, "%s: %zu bytes sent\n", row.label, sent);
        });
        flood.join();
        long after = ProcKib(door.pid(), "VmRSS");
        std::fprintf(stderr, "%s: resident %ld KiB before, %ld KiB after\n", row.label, before,
                     after);
        EXPECT_LT(after - before, 4 * 1024) << "KiB";
        if (!row.reads) caller->read_again();
        caller->type(row.after + "1 Elm St\r");
        ASSERT_TRUE(caller->wait_for("Enter address line two:", 20s)) << caller->screen_text();
        caller->type("\r\r\r\r");
        ASSERT_TRUE(caller->wait_for("Press any key.....")) << caller->screen_text();
        caller->type("x");
        EXPECT_EQ(door.wait_exit(), 0);
        EXPECT_EQ(CallerRecordAt(d.read("RTUSER.DAT"), 1).address1, "1 Elm St");
    }
}

} // namespace
} // namespace acceptance
