// The remote half of the door over a real line: a socket pair on COM1, the
// caller on the far end, on the UART path and under the FOSSIL driver.
#include "tests/door/door_fixture.h"
#include "tests/support/drop_file.h"
#include "tests/support/scratch.h"

#include "comm/serial.h"
#include "pc/fossil.h"
#include "pc/hostline.h"
#include "pc/uart16550.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class RemoteTest : public DoorTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        DoorTest::SetUp();
        CommResetForTest();
        pc::install_line_signal_handlers();
        dir_ = scratch_.path();
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        auto& line = m().own<pc::HostLine>("COM1", sv[0], sv[0]);
        m().add_poller(&line);
        m().uart(0).attach_line(&line);
        if (fossil()) pc::install_fossil(m());

        std::ofstream("DOOR.CFG", std::ios::binary) << "GAP\n.\nMy BBS\nThe Sysop\n0\n";
        std::ofstream("DOOR.SYS", std::ios::binary) << testsupport::DoorSys({{1, "COM1:"},
                                                                             {2, "19200"},
                                                                             {10, "ALICE SMITH"},
                                                                             {19, "45"},
                                                                             {20, "GR"},
                                                                             {36, "Alice"}});
        char* argv[] = {const_cast<char*>("raffleton"), const_cast<char*>("DOOR.CFG"), nullptr};
        TDInitialize(2, argv);
    }
    void TearDown() override {
        TDCommClose();
        std::filesystem::current_path(old_dir_);
        pc::install_test_machine();
        for (int fd : sv) close(fd);
    }
    bool fossil() const { return GetParam(); }
    std::string caller_reads() {
        m().wait_us(1000);
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) s.append(buf, size_t(n));
        return s;
    }
    void caller_types(const std::string& s) {
        ASSERT_EQ(send(sv[1], s.data(), s.size(), 0), ssize_t(s.size()));
    }

    int sv[2] = {-1, -1};
    testsupport::ScratchDir scratch_;
    std::filesystem::path dir_, old_dir_;
};

TEST_P(RemoteTest, CallerSeesOutputAndTypesInput) {
    EXPECT_EQ(TDFOSSIL, fossil() ? 1 : 0);
    EXPECT_EQ(TDSerialPort, 1);
    EXPECT_EQ(Text(25, fossil() ? 51 : 52, fossil() ? 8 : 7), fossil() ? "(19200F)" : "(19200)");
    if (!fossil()) {
        EXPECT_EQ(m().uart(0).divisor(), 6);
    }
    caller_reads(); // whatever start-up sent

    TDSetColor(14, 0);
    TDPuts("Hello\nthere");
    EXPECT_EQ(caller_reads(), "\x1b[0;1;33;40mHello\n\rthere");
    EXPECT_EQ(Row(1).substr(0, 5), "Hello");

    // F9, ALT+D and F6 as the bytes of a PC keyboard code are plain input.
    caller_types(std::string("y\0\x43\0\x20\0\x40", 7));
    std::vector<int> got;
    for (int i = 0; i < 7; ++i) got.push_back(TDGetch());
    EXPECT_EQ(got, (std::vector<int>{'y', 0, 0x43, 0, 0x20, 0, 0x40}));
    EXPECT_TRUE(m().keys().empty());
}

TEST_P(RemoteTest, HangingUpEndsTheCallWithZero) {
    EXPECT_EXIT(
        {
            shutdown(sv[1], SHUT_RDWR);
            TDGetch();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// For the death tests: the seconds the call lasted and the local window's
// text, on stderr at exit for the test to match.
int64_t exit_start_s = 0;
void DumpAtExit() {
    pc::Machine& m = pc::machine();
    std::string screen;
    for (int i = 0; i < 23 * 80; ++i) screen += char(*m.mem(0xB8000u + uint32_t(2 * i)));
    std::fprintf(stderr, "elapsed=%lld screen=%s\n",
                 static_cast<long long>(m.clock().now_us() / 1000000 - exit_start_s),
                 screen.c_str());
}

TEST_P(RemoteTest, HeldOutputKeepsTheTimeAndIdleLimits) {
    struct {
        int16_t minutes_left;
        const char* expect;
    } cases[] = {{1, "elapsed=61 .*Sorry, your time has expired!"},
                 {60, "elapsed=184 .*Keyboard input time has expired!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        caller_reads();
        TDMinutesLeft = c.minutes_left;
        caller_types("\x13"); // the caller holds the output, and nothing else
        m().wait_us(1000);
        EXPECT_EXIT(
            {
                exit_start_s = m().clock().now_us() / 1000000;
                std::atexit(DumpAtExit);
                // More than the FOSSIL driver's buffer takes while held.
                TDPuts(std::string(5000, 'h').c_str());
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(0), c.expect);
        // What was held was thrown away with the call: the caller got none
        // of it, nor the limit's text.
        EXPECT_EQ(caller_reads(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RemoteTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fossil" : "Uart"; });

} // namespace
