// DOOR32.SYS: each comm type read into the caller profile, the caller's
// descriptor put behind a COM port, and the refusals.
#include "comm/tdcomm.h"
#include "door/internal.h"
#include "door/td.h"
#include "pc/host.h"
#include "pc/hostline.h"
#include "pc/machine.h"
#include "pc/options.h"
#include "pc/uart16550.h"
#include "tests/support/drop_file.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One row of the table: Write turns `lines` into a drop file, ReadDoor32Sys reads it, and the
// later fields say what the caller profile and the COM port must then hold.
struct Case {
    const char* label;
    // The placeholders are needed because the table is built before SetUp opens any descriptor;
    // Write puts the real numbers in. A line number left out is written as an empty line.
    std::map<int, std::string> lines; // "{sock}" and "{pty}" stand for those descriptors
    int lines_total;
    bool dos; // CR LF, a Ctrl-Z, the name in lower case
    // Expected:
    int port;
    int32_t baud;
    bool telnet; // the port's line is a telnet line on the socket
    int ansi;
    std::string name, alias;
    int minutes;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.label;
}

const std::map<int, std::string> kCaller = {
    {4, "Some BBS 1.0"}, {5, "17"}, {6, "Grace Hall"}, {7, "Gracie"},
    {8, "30"},           {9, "50"}, {10, "1"},         {11, "6"},
};

// Changes replace or add lines, so {10, "0"} overrides the "1" of kCaller and {2, ""} keeps an
// explicit empty line.
std::map<int, std::string> With(std::map<int, std::string> changes) {
    std::map<int, std::string> l = kCaller;
    for (auto& [n, s] : changes) l[n] = s;
    return l;
}

const Case kCases[] = {
    {"Local", With({{1, "0"}, {2, "0"}, {3, "0"}}), 11, false, 0, 0, false, 1, "Grace Hall",
     "Gracie", 50},
    // A telnet package often writes rate 0; the file ends with an empty line
    // and DOS line ends.
    {"TelnetSocket", With({{1, "2"}, {2, "{sock}"}, {3, "0"}}), 12, true, 1, 38400, true, 1,
     "Grace Hall", "Gracie", 50},
    {"TelnetRateKept", With({{1, "2"}, {2, "{sock}"}, {3, "115200"}, {10, "0"}}), 11, false, 1,
     115200, true, 0, "Grace Hall", "Gracie", 50},
    {"SerialDevice", With({{1, "1"}, {2, "{pty}"}, {3, "19200"}, {10, "3"}}), 12, true, 1, 19200,
     false, 1, "Grace Hall", "Gracie", 50},
    // No handle: the caller is on COM1 as the machine wired it.
    {"TelnetWithoutHandle", With({{1, "2"}, {2, ""}, {3, "0"}}), 11, false, 1, 38400, false, 1,
     "Grace Hall", "Gracie", 50},
    {"LongTextsNoAliasManyMinutes",
     With({{1, "0"}, {6, std::string(100, 'N')}, {7, ""}, {9, "40000"}}), 11, false, 0, 0, false, 1,
     std::string(80, 'N'), std::string(80, 'N'), 32767},
};

class Door32Test : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        m = &pc::install_test_machine();
        std::string error;
        ASSERT_TRUE(pc::attach_serial_lines(*m, {}, error)) << error; // every port unwired
        TDResetForTest();
        dir_ = scratch_.path();
        std::strcpy(doorfilepath, (dir_.string() + "\\").c_str());
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sock), 0);
        ASSERT_EQ(openpty(&pty[0], &pty[1], nullptr, nullptr, nullptr), 0);
    }
    void TearDown() override {
        pc::install_test_machine(); // the lines go before their descriptors
        for (int fd : {sock[0], sock[1], pty[0], pty[1]}) close(fd);
    }
    void Write(const std::map<int, std::string>& lines, int total = 11, bool dos = false) {
        std::map<int, std::string> given = lines;
        for (auto& [n, line] : given) {
            if (line == "{sock}") line = std::to_string(sock[0]);
            if (line == "{pty}") line = std::to_string(pty[1]);
        }
        std::string text = testsupport::DropFile(total, given, "", dos ? "\r\n" : "\n");
        if (dos) text += '\x1A';
        std::ofstream(dir_ / (dos ? "door32.sys" : "DOOR32.SYS"), std::ios::binary) << text;
    }
    pc::HostLine* Com(int n) { return dynamic_cast<pc::HostLine*>(m->uart(n - 1).line()); }

    pc::Machine* m = nullptr;
    testsupport::ScratchDir scratch_;
    fs::path dir_;
    int sock[2] = {-1, -1}, pty[2] = {-1, -1};
};

TEST_P(Door32Test, FillsTheProfileAndWiresTheLine) {
    const Case& c = GetParam();
    Write(c.lines, c.lines_total, c.dos);
    ReadDoor32Sys();
    EXPECT_EQ(gfile, nullptr);
    EXPECT_EQ(TDSerialPort, c.port);
    EXPECT_EQ(TDBaudRate, c.baud);
    EXPECT_EQ(TDAnsiColor, c.ansi);
    EXPECT_EQ(std::string(TDUserName), c.name);
    EXPECT_EQ(std::string(TDAlias), c.alias);
    EXPECT_EQ(TDSecurityLevel, 30);
    EXPECT_EQ(TDMinutesLeft, c.minutes);
    EXPECT_EQ(TDNode, 6);
    const std::string handle = c.lines.count(2) ? c.lines.at(2) : "";
    if (handle == "{sock}" || handle == "{pty}") {
        int fd = handle == "{sock}" ? sock[0] : pty[1];
        EXPECT_TRUE(Com(c.port)->uses(fd));
        EXPECT_EQ(Com(c.port)->telnet(), c.telnet);
    } else {
        // Without a handle the reader must leave all four ports unwired, even where the profile
        // says COM1.
        for (int n = 1; n <= 4; ++n) EXPECT_TRUE(Com(n)->spare()) << "COM" << n;
    }
}

// The labels become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(CommTypes, Door32Test, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The local console's text, where the death test reads it.
void EchoConsoleToStderr() {
    // The carriage returns are dropped because the death tests compare stderr with the whole
    // message, which has bare line feeds.
    pc::machine().console_echo = [](uint8_t c) {
        if (c != '\r') std::fputc(c, stderr);
    };
}

TEST_F(Door32Test, RefusesAHandleThatIsNotOpen) {
    // Duplicating and closing yields a number that was just valid but is no longer open, while
    // sock[0] stays open for TearDown.
    int closed = dup(sock[0]);
    close(closed);
    Write(With({{1, "2"}, {2, std::to_string(closed)}}));
    const std::string message = "\xFE ERROR: " + dir_.string() + "\\DOOR32.SYS: comm handle " +
                                std::to_string(closed) + " is not an open descriptor!\x07\x07\n";
    // The statement runs in a child process, so the reader's exit and the console hook do not
    // reach the other tests.
    EXPECT_EXIT(
        {
            EchoConsoleToStderr();
            ReadDoor32Sys();
        },
        ::testing::ExitedWithCode(1), ::testing::Eq(message));
}

TEST_F(Door32Test, RefusesWhenEveryPortIsWiredOtherwise) {
    pc::MachineOptions o;
    // Every port gets a line of its own here, replacing the unwired ports of SetUp, so an open and
    // valid handle still finds no place.
    for (auto& line : o.com) line = "stdio";
    std::string error;
    ASSERT_TRUE(pc::attach_serial_lines(*m, o, error)) << error;
    Write(With({{1, "2"}, {2, std::to_string(sock[0])}}));
    const std::string message = "\xFE ERROR: " + dir_.string() +
                                "\\DOOR32.SYS: no free COM port for comm handle " +
                                std::to_string(sock[0]) + "!\x07\x07\n";
    EXPECT_EXIT(
        {
            EchoConsoleToStderr();
            ReadDoor32Sys();
        },
        ::testing::ExitedWithCode(1), ::testing::Eq(message));
}

} // namespace
