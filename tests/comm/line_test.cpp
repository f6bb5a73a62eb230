// The serial operations end to end over a socket pair, on both paths.
#include "tests/comm/fixture.h"

#include "pc/fossil.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs each test twice, with the parameter choosing the UART (false) or the FOSSIL driver (true).
// The test holds sv[1] as the caller's end, while sv[0] belongs to the machine's line.
class SocketLine : public CommTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        CommTest::SetUp();
        pc::install_line_signal_handlers();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // One descriptor serves both directions. This line takes the place of the memory line that
        // the base set-up put on COM1, so com1 is not used in these tests.
        line = &m->own<pc::HostLine>("COM1", sv[0], sv[0]);
        m->add_poller(line);
        m->uart(0).attach_line(line);
        if (GetParam()) {
            pc::install_fossil(*m);
            TDDetectFOSSIL();
        }
        TDCommOpen(1);
        TDCommSetPort(38400, 8, 0, 1);
    }
    void TearDown() override {
        TDCommClose();
        // Replaces the machine, and with it the line that uses sv[0], before the descriptors are
        // closed.
        pc::install_test_machine();
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
    std::string far_read() {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) s.append(buf, size_t(n));
        return s;
    }
    int sv[2] = {-1, -1};
    pc::HostLine* line = nullptr;
};

TEST_P(SocketLine, BothDirectionsAndHangUp) {
    TDCommPuts("\x1b[0;1;33;40mHello\n\r");
    std::string first = far_read();
    EXPECT_EQ(first, "\x1b"); // the first byte to an idle line at once, the rest
    m->wait_us(1000);         // buffered until the door waits
    EXPECT_EQ(first + far_read(), "\x1b[0;1;33;40mHello\n\r");

    ASSERT_EQ(send(sv[1], "y\r", 2, 0), 2);
    EXPECT_EQ(TDCommKeyPressed(), 0);
    m->wait_us(1000); // the wait wakes for the byte; the interrupt takes it
    EXPECT_EQ(read_all(), "y\r");
    EXPECT_TRUE(m->keys().empty());

    EXPECT_EQ(TDCommIsCarrier(), 1);
    close(sv[1]);
    sv[1] = -1;
    m->wait_us(1000);
    EXPECT_EQ(TDCommIsCarrier(), 0);
    TDCommPuts("gone"); // dropped, and nothing blocks or raises a signal
}

TEST_P(SocketLine, LargeOutputFlowsWithoutWaits) {
    std::string big;
    for (int i = 0; i < 20000; ++i) big.push_back(char('a' + i % 26));
    std::string got;
    for (char c : big) {
        TDCommPutch(uint8_t(c));
        // Empties the far end whenever the line has handed over its output, so the socket does not
        // fill up during the 20000 bytes. The wait after the loop sends what is still buffered.
        if (line->pending_output() == 0) got += far_read();
    }
    m->wait_us(1000);
    got += far_read();
    EXPECT_EQ(got, big);
}

INSTANTIATE_TEST_SUITE_P(Paths, SocketLine, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fossil" : "Uart"; });

} // namespace
