// The telnet layer of a socket line: the filter on its own, as a table of what
// a client sends and what the door reads, split at every point; then the
// filter inside a host line, and a descriptor put behind a port at run time.
#include "pc/host.h"
#include "pc/hostline.h"
#include "pc/machine.h"
#include "pc/options.h"
#include "pc/telnet.h"
#include "pc/trace.h"
#include "pc/uart16550.h"
#include "tests/support/line_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Filter(pc::TelnetFilter& f, const std::string& in) {
    std::vector<uint8_t> out;
    f.input(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out);
    return std::string(out.begin(), out.end());
}

struct FilterCase {
    const char* label;
    std::string received, read;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.label;
}

using namespace std::string_literals;

const std::string IAC = "\xFF", WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE",
                  SB = "\xFA", SE = "\xF0", NOP = "\xF1", AYT = "\xF6", GA = "\xF9";

const FilterCase kFilterCases[] = {
    {"PlainText", "hello", "hello"},
    {"IacIacIsOneFF", "a" + IAC + IAC + "b", "a\xFF" + "b"s},
    {"NegotiationTakenOut",
     IAC + WILL + "\x01" + IAC + DO + "\x03" + "x" + IAC + WONT + "\x22" + IAC + DONT + "\x18" +
         "y",
     "xy"},
    // Window size 80 x 24, and a terminal type holding a doubled 0xFF.
    {"Subnegotiation",
     "a" + IAC + SB + "\x1F\x00\x50\x00\x18"s + IAC + SE + "b" + IAC + SB + "\x18\x00V"s + IAC +
         IAC + "T" + IAC + SE + "c",
     "abc"},
    {"OptionByteFFIsNotData", IAC + DO + IAC + "z", "z"},
    {"OtherCommandsDropped", IAC + NOP + IAC + AYT + IAC + GA + IAC + SE + "q", "q"},
    {"EnterAsCrNulOrCrLf", "a\r\0b\r\nc\r"s, "a\rb\rc\r"},
    {"CrCrIsTwoEnters", "\r\r\0"s, "\r\r"},
    {"LfAloneStays", "a\nb", "a\nb"},
    {"NulAloneStays", "a\0b"s, "a\0b"s},
    {"CommandBetweenCrAndNul", "\r" + IAC + NOP + "\0"s, "\r"},
    // A subnegotiation the client never closed ends at its next command.
    {"UnclosedSubnegotiation", IAC + SB + "\x18junk" + IAC + WILL + "\x01ok", "ok"},
};

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, ReadsTheDataBytes) {
    const FilterCase& c = GetParam();
    pc::TelnetFilter whole;
    EXPECT_EQ(Filter(whole, c.received), c.read);
    // Split over two reads at every point, the filter reads the same.
    for (size_t cut = 1; cut < c.received.size(); ++cut) {
        pc::TelnetFilter f;
        std::string got = Filter(f, c.received.substr(0, cut));
        got += Filter(f, c.received.substr(cut));
        EXPECT_EQ(got, c.read) << "split at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Telnet, FilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(TelnetFilter, ASubnegotiationPastTheCapIsDroppedWholeUpToItsEnd) {
    for (pc::TelnetFilter::End end :
         {pc::TelnetFilter::End::BehindBbs, pc::TelnetFilter::End::Server}) {
        pc::TelnetFilter f(end);
        const size_t cap = pc::TelnetFilter::kMaxSubnegotiation;
        // The whole cap is one subnegotiation still, closed as usual.
        EXPECT_EQ(Filter(f, IAC + SB + std::string(cap - 2, 'n') + IAC + SE + "ok"), "ok");
        // A terminal type of 100 KB is none of the caller's typing, in
        // pieces or whole, and what follows its end is.
        std::string flood = IAC + SB + "\x18" + std::string(100000, 'X');
        EXPECT_EQ(Filter(f, flood.substr(0, 5000)), "");
        EXPECT_EQ(Filter(f, flood.substr(5000)), "");
        EXPECT_EQ(Filter(f, IAC + SE + "typed"), "typed");
        EXPECT_TRUE(f.terminal().type.empty());
    }
}

// The server end: what it offers, and what it answers to what a client sends.
std::string Answer(pc::TelnetFilter& f, const std::string& in, std::string* data = nullptr) {
    std::vector<uint8_t> out, replies;
    f.input(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out, replies);
    if (data) *data = std::string(out.begin(), out.end());
    return std::string(replies.begin(), replies.end());
}

const std::string O_BINARY = "\x00"s, O_ECHO = "\x01", O_SGA = "\x03", O_TTYPE = "\x18",
                  O_NAWS = "\x1F", O_TM = "\x06", O_LINEMODE = "\x22";

TEST(TelnetServer, OffersEchoSgaBinaryAndAsksBinary) {
    pc::TelnetFilter f(pc::TelnetFilter::End::Server);
    std::vector<uint8_t> out;
    f.start(out);
    EXPECT_EQ(std::string(out.begin(), out.end()), IAC + WILL + O_ECHO + IAC + WILL + O_SGA + IAC +
                                                       WILL + O_BINARY + IAC + DO + O_BINARY + IAC +
                                                       DO + O_TTYPE + IAC + DO + O_NAWS);
    // A client that agrees to all of it is answered nothing (no loop) but
    // the question for its terminal type.
    EXPECT_EQ(Answer(f, IAC + DO + O_ECHO + IAC + DO + O_SGA + IAC + DO + O_BINARY + IAC + WILL +
                            O_BINARY + IAC + WILL + O_NAWS + IAC + WILL + O_TTYPE),
              IAC + SB + O_TTYPE + "\x01" + IAC + SE);
    EXPECT_TRUE(f.us(1) && f.us(3) && f.us(0) && f.him(0));
    // Said again, the same: nothing changes, nothing is said.
    EXPECT_EQ(Answer(f, IAC + DO + O_ECHO + IAC + WILL + O_BINARY), "");
    // Its own offers: O_SGA is welcome, the rest refused, each once a request.
    EXPECT_EQ(Answer(f, IAC + WILL + O_SGA), IAC + DO + O_SGA);
    EXPECT_EQ(Answer(f, IAC + WILL + O_SGA), "");
    EXPECT_EQ(Answer(f, IAC + WILL + O_LINEMODE + IAC + WILL + O_TM),
              IAC + DONT + O_LINEMODE + IAC + DONT + O_TM);
    EXPECT_EQ(Answer(f, IAC + DO + O_LINEMODE + IAC + DO + O_TM),
              IAC + WONT + O_LINEMODE + IAC + WONT + O_TM);
    EXPECT_EQ(Answer(f, IAC + WONT + O_TM + IAC + DONT + O_LINEMODE), ""); // already off
    // The client turns the door's echo off and on again: each change answered once.
    EXPECT_EQ(Answer(f, IAC + DONT + O_ECHO), IAC + WONT + O_ECHO);
    EXPECT_FALSE(f.us(1));
    EXPECT_EQ(Answer(f, IAC + DONT + O_ECHO), "");
    EXPECT_EQ(Answer(f, IAC + DO + O_ECHO), IAC + WILL + O_ECHO);
    EXPECT_EQ(Answer(f, IAC + WONT + O_BINARY), IAC + DONT + O_BINARY);
    EXPECT_EQ(Answer(f, IAC + WONT + O_BINARY), "");
}

TEST(TelnetServer, ARefusedOfferIsNotAskedAgainAndCrGoesAsCrNul) {
    pc::TelnetFilter f(pc::TelnetFilter::End::Server);
    std::vector<uint8_t> out;
    f.start(out);
    std::string data;
    EXPECT_EQ(Answer(f, IAC + DONT + O_BINARY + IAC + WONT + O_BINARY + "hi\r\0"s, &data), "");
    EXPECT_EQ(data, "hi\r");
    EXPECT_FALSE(f.us(0));
    EXPECT_FALSE(f.him(0));
    out.clear();
    for (char c : "a\r\xFF"s) f.output(uint8_t(c), out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "a\r\0\xFF\xFF"s);
    // What a line may copy as it is stops short of the CR and of the IAC.
    const auto* text = reinterpret_cast<const uint8_t*>("ab\rc\xFF");
    EXPECT_EQ(f.plain_prefix(text, 5), 2u);
    EXPECT_EQ(f.plain_prefix(text + 3, 2), 1u);
    // Agreed, a CR is a CR.
    pc::TelnetFilter g(pc::TelnetFilter::End::Server);
    g.start(out);
    Answer(g, IAC + DO + O_BINARY);
    out.clear();
    g.output('\r', out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "\r");
    EXPECT_EQ(g.plain_prefix(text, 5), 4u);
}

TEST(TelnetServer, BehindABbsNothingIsEverAnswered) {
    pc::TelnetFilter f;
    std::vector<uint8_t> out;
    f.start(out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Answer(f, IAC + WILL + O_NAWS + IAC + DO + O_ECHO + IAC + DONT + O_BINARY), "");
    f.output('\r', out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "\r");
}

using testsupport::drain;

std::string ReadAll(pc::Line& l) {
    std::string s;
    for (int b; (b = l.read()) >= 0;) s += char(b);
    return s;
}

class TelnetLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m = &pc::install_test_machine();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    void TearDown() override {
        pc::install_test_machine(); // the lines go before their descriptors
        for (int fd : sv) close(fd);
    }
    // The machine's own wiring from options, as the program builds it.
    void Wire(const pc::MachineOptions& o) {
        std::string error;
        ASSERT_TRUE(pc::attach_serial_lines(*m, o, error)) << error;
    }
    pc::HostLine* Com(int n) { return dynamic_cast<pc::HostLine*>(m->uart(n - 1).line()); }
    void Send(const std::string& s) {
        ASSERT_EQ(write(sv[1], s.data(), s.size()), ssize_t(s.size()));
    }

    pc::Machine* m = nullptr;
    int sv[2] = {-1, -1};
};

TEST_F(TelnetLineTest, OptionLineDoublesFFOutAndFiltersInAcrossReads) {
    pc::MachineOptions o;
    o.com[0] = "telnet:fd:" + std::to_string(sv[0]);
    o.com[1] = "fd:" + std::to_string(sv[0]);
    Wire(o);
    pc::HostLine& l = *Com(1);
    ASSERT_TRUE(l.telnet());
    EXPECT_FALSE(Com(2)->telnet());  // fd:N stays a plain stream
    m->uart(0).attach_line(nullptr); // the test reads the line itself

    for (char c : std::string("\xFF"
                              "a\xFF"))
        l.write(uint8_t(c));
    l.before_wait();
    EXPECT_EQ(drain(sv[1]), "\xFF\xFF"
                            "a\xFF\xFF");
    const uint8_t run[] = {0xFF, 'b', 0xFF}; // a run handed over at once: the same
    EXPECT_EQ(l.write_run(run, sizeof run), sizeof run);
    l.before_wait();
    EXPECT_EQ(drain(sv[1]), "\xFF\xFF"
                            "b\xFF\xFF");

    Send("x\xFF\xFA\x1F\x00");
    l.after_wait(0);
    Send(std::string("\x50\x00\x18\xFF", 4));
    l.after_wait(m->clock().now_us() + pc::HostLine::kServiceIntervalUs);
    Send("\xF0\xFF\xFF\r");
    l.after_wait(m->clock().now_us() + 2 * pc::HostLine::kServiceIntervalUs);
    Send(std::string("\0y", 2));
    l.after_wait(m->clock().now_us() + 3 * pc::HostLine::kServiceIntervalUs);
    EXPECT_EQ(ReadAll(l), "x\xFF\ry");
    EXPECT_EQ(drain(sv[1]), ""); // nothing answered
}

TEST_F(TelnetLineTest, ServerLineOffersFirstAndAnswersWithTheOutput) {
    pc::MachineOptions o;
    o.com[0] = "telnetd:fd:" + std::to_string(sv[0]);
    Wire(o);
    pc::HostLine& l = *Com(1);
    ASSERT_TRUE(l.telnet());
    m->uart(0).attach_line(nullptr);
    l.before_wait();
    EXPECT_EQ(drain(sv[1]), IAC + WILL + "\x01" + IAC + WILL + "\x03" + IAC + WILL + "\x00"s + IAC +
                                DO + "\x00"s + IAC + DO + "\x18" + IAC + DO + "\x1F");
    Send(IAC + DO + "\x01" + IAC + WILL + "\x22" + "k");
    l.after_wait(m->clock().now_us() + pc::HostLine::kServiceIntervalUs);
    EXPECT_EQ(ReadAll(l), "k");
    l.before_wait();
    EXPECT_EQ(drain(sv[1]), IAC + DONT + "\x22");
    // Binary not agreed yet: a run's CR goes with a NUL, its FFh doubled.
    const uint8_t run[] = {'a', '\r', 'b', 0xFF, 'c'};
    EXPECT_EQ(l.write_run(run, sizeof run), sizeof run);
    l.before_wait();
    EXPECT_EQ(drain(sv[1]), "a\r\0b\xFF\xFF"
                            "c"s);
}

TEST_F(TelnetLineTest, HandleGoesBehindTheFirstUnwiredPort) {
    int closed = dup(sv[0]);
    close(closed);
    struct Case {
        const char* label;
        std::vector<std::pair<int, std::string>> options; // port, line
        int fd;
        int port;
    };
    const std::string fd0 = std::to_string(sv[0]);
    const Case cases[] = {
        {"Unwired", {}, sv[0], 1},
        {"Com1WiredOtherwise", {{1, "stdio"}}, sv[0], 2},
        {"Com1And2WiredOtherwise", {{1, "stdio"}, {2, "fd:" + std::to_string(sv[1])}}, sv[0], 3},
        {"AlreadyWiredToIt", {{1, "stdio"}, {3, "fd:" + fd0}}, sv[0], 3},
        {"NotOpen", {}, closed, 0},
        {"Negative", {}, -1, 0},
        {"EveryPortWired", {{1, "stdio"}, {2, "stdio"}, {3, "stdio"}, {4, "stdio"}}, sv[0], -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m = &pc::install_test_machine();
        pc::MachineOptions o;
        for (const auto& [port, line] : c.options) o.com[port - 1] = line;
        Wire(o);
        EXPECT_EQ(pc::attach_handle_line(*m, c.fd, true), c.port);
        if (c.port > 0) {
            EXPECT_TRUE(Com(c.port)->uses(sv[0]));
            EXPECT_TRUE(Com(c.port)->telnet());
        }
    }
}

TEST_F(TelnetLineTest, AttachedHandleCarriesTheCallerThroughTheUart) {
    Wire({});
    ASSERT_EQ(pc::attach_handle_line(*m, sv[0], true), 1);
    pc::Line* line = m->uart(0).line();
    EXPECT_TRUE(line->modem().dcd);
    m->uart(0).out(0x3FC, 0x03); // DTR and RTS up, as opening the port raises them
    Send("\xFF\xFB\x01"
         "k");
    m->wait_us(1000);
    EXPECT_NE(m->uart(0).in(0x3FD) & 1, 0); // data ready: the one data byte
    EXPECT_EQ(m->uart(0).in(0x3F8), 'k');
    EXPECT_EQ(m->uart(0).in(0x3FD) & 1, 0);
    close(sv[1]);
    sv[1] = -1;
    m->wait_us(1000);
    EXPECT_FALSE(line->modem().dcd); // the caller's hang-up is carrier loss
}

// The greeting against scripted clients: each answers what it is asked, as
// its row says, and types ahead before the door has asked anything.
struct GreetingCase {
    const char* label;
    std::string ttype; // the answer to DO TERMINAL-TYPE (and to SEND after a WILL)
    std::string naws;  // the answer to DO NAWS
    std::string cpr;   // the answer to the cursor-position request
    std::string summary;
    bool quick; // done well before the greeting's limit
};

TEST_F(TelnetLineTest, TheGreetingLearnsTheTerminalAndThrowsAwayTheRest) {
    const std::string naws_100x30 =
        IAC + WILL + O_NAWS + IAC + SB + O_NAWS + "\x00\x64\x00\x1E"s + IAC + SE;
    const GreetingCase cases[] = {
        {"AnswersEverything", IAC + WILL + O_TTYPE, naws_100x30, "\x1b[1;2R",
         "terminal XTERM-256COLOR, 100x30, UTF-8", true},
        {"AnswersNothing", "", "", "", "CP437", false},
        {"RefusesTtypeShowsBytes", IAC + WONT + O_TTYPE, naws_100x30, "\x1b[12;3R", "100x30, CP437",
         true},
        {"RefusesBothOptionsButProbes", IAC + WONT + O_TTYPE, IAC + WONT + O_NAWS, "\x1b[1;2R",
         "UTF-8", true},
    };
    for (const GreetingCase& c : cases) {
        SCOPED_TRACE(c.label);
        m = &pc::install_test_machine();
        for (int fd : sv) close(fd);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        pc::MachineOptions o;
        o.com[0] = "telnetd:fd:" + std::to_string(sv[0]);
        Wire(o);
        pc::HostLine& l = *Com(1);
        std::FILE* trace_file = std::tmpfile();
        pc::Trace trace(trace_file, m->clock());
        l.set_trace(&trace);
        std::atomic<bool> done{false};
        std::thread client([&] {
            Send("typed ahead\r");
            std::string seen;
            size_t at = 0;
            bool answered[4] = {};
            while (!done) {
                pollfd p{sv[1], POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                seen += drain(sv[1]);
                auto once = [&](int i, const std::string& asked, const std::string& answer) {
                    if (!answered[i] && seen.find(asked, at) != std::string::npos) {
                        answered[i] = true;
                        if (!answer.empty()) Send(answer);
                    }
                };
                once(0, IAC + DO + O_TTYPE, c.ttype);
                once(1, IAC + SB + O_TTYPE + "\x01" + IAC + SE,
                     IAC + SB + O_TTYPE + "\x00XTERM-256COLOR"s + IAC + SE);
                once(2, IAC + DO + O_NAWS, c.naws);
                once(3, "\x1b[6n", c.cpr);
            }
        });
        auto start = std::chrono::steady_clock::now();
        l.greet();
        auto took = std::chrono::steady_clock::now() - start;
        done = true;
        client.join();
        EXPECT_EQ(l.terminal_summary(), c.summary);
        EXPECT_EQ(l.utf8(), c.summary.find("UTF-8") != std::string::npos);
        if (c.quick)
            EXPECT_LT(took, std::chrono::milliseconds(2500)); // before the limit
        else
            EXPECT_GE(took, std::chrono::milliseconds(2900)); // the whole limit
        l.after_wait(m->clock().now_us() + pc::HostLine::kServiceIntervalUs);
        EXPECT_EQ(ReadAll(l), ""); // what came before the prompt is gone
        // A window made larger later is taken, and said in the trace.
        Send(IAC + SB + O_NAWS + "\x00\x84\x00\x32"s + IAC + SE + "k");
        l.after_wait(m->clock().now_us() + 2 * pc::HostLine::kServiceIntervalUs);
        EXPECT_EQ(ReadAll(l), "k");
        const bool naws = c.naws.find(SB) != std::string::npos;
        EXPECT_EQ(l.telnet_filter()->terminal().columns, naws ? 132 : 0);
        trace.flush();
        std::rewind(trace_file);
        std::string traced(1 << 16, '\0');
        traced.resize(std::fread(traced.data(), 1, traced.size(), trace_file));
        std::fclose(trace_file);
        EXPECT_NE(traced.find("COM1 greeting: " + c.summary), std::string::npos) << traced;
        if (naws) {
            EXPECT_NE(traced.find("window size"), std::string::npos) << traced;
        }
        l.set_trace(nullptr);
    }
}

} // namespace
