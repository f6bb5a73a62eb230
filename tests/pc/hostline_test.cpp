// Host lines on real descriptors: a socket pair, a pty, a pipe pair.
#include "pc/host.h"
#include "pc/hostline.h"
#include "pc/hw.h"
#include "pc/machine.h"
#include "pc/options.h"
#include "pc/uart16550.h"
#include "tests/support/line_io.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testsupport::drain;

class HostLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::install_line_signal_handlers();
        m = &pc::install_test_machine();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    void TearDown() override {
        pc::install_test_machine(); // the line goes before its descriptors
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
    pc::HostLine& wire(int in, int out) {
        auto& l = m->own<pc::HostLine>("COM1", in, out);
        m->add_poller(&l);
        m->uart(0).attach_line(&l);
        return l;
    }
    pc::Machine* m = nullptr;
    int sv[2] = {-1, -1};
};

TEST_F(HostLineTest, OutputIsBufferedUntilWaitThresholdOrInterval) {
    pc::HostLine& l = wire(sv[0], sv[0]);
    m->boundary(); // the line's first look at the host starts its interval
    for (char c : std::string("hello")) l.write(uint8_t(c));
    EXPECT_EQ(drain(sv[1]), "h"); // the first byte to an idle line goes at once
    m->boundary();
    EXPECT_EQ(drain(sv[1]), ""); // the rest: no system call per byte
    m->wait_us(1000);
    EXPECT_EQ(drain(sv[1]), "ello");

    l.write('x'); // the first byte after a wait goes at once (a key's echo)
    EXPECT_EQ(drain(sv[1]), "x");
    l.write('y');
    l.write('z');
    m->boundary();
    EXPECT_EQ(drain(sv[1]), "");
    m->manual_clock()->advance_us(pc::HostLine::kServiceIntervalUs + 1);
    m->boundary();
    EXPECT_EQ(drain(sv[1]), "yz"); // within a few milliseconds without a wait

    std::string big(pc::HostLine::kFlushThreshold, 'b');
    for (char c : big) l.write(uint8_t(c));
    EXPECT_EQ(l.pending_output(), 0u);
    EXPECT_EQ(drain(sv[1]), big);
}

// A run handed over at once is taken as its bytes one by one would be: no
// system call before the flush threshold, a flush at it, and a far side that
// reads nothing stops it at the output cap.
TEST_F(HostLineTest, ARunIsTakenAsItsBytesWouldBe) {
    pc::HostLine& l = wire(sv[0], sv[0]);
    m->boundary();
    l.write('>'); // the line is idle no more
    EXPECT_EQ(drain(sv[1]), ">");
    constexpr size_t kThreshold = pc::HostLine::kFlushThreshold;
    std::string text;
    for (size_t i = 0; i < 4 * pc::HostLine::kOutputCap; ++i) text.push_back(char('a' + i % 23));
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(l.write_run(p, kThreshold - 1), kThreshold - 1);
    EXPECT_EQ(drain(sv[1]), "");
    EXPECT_EQ(l.write_run(p + kThreshold - 1, 1), 1u);
    EXPECT_EQ(l.pending_output(), 0u);
    EXPECT_EQ(drain(sv[1]), text.substr(0, kThreshold));

    size_t taken = kThreshold + l.write_run(p + kThreshold, text.size() - kThreshold);
    ASSERT_LT(taken, text.size());
    EXPECT_FALSE(l.room());
    EXPECT_EQ(l.pending_output(), pc::HostLine::kOutputCap);
    EXPECT_EQ(l.write_run(p + taken, 1), 0u);
    std::string got;
    for (int i = 0; i < 1000 && (l.pending_output() || got.empty()); ++i) {
        got += drain(sv[1]);
        l.before_wait();
    }
    got += drain(sv[1]);
    EXPECT_EQ(got, text.substr(kThreshold, taken - kThreshold));
}

TEST_F(HostLineTest, StreamModemLinesAndHangUp) {
    pc::HostLine& l = wire(sv[0], sv[0]);
    pc::Line::ModemInputs up = l.modem();
    EXPECT_TRUE(up.cts && up.dsr && up.dcd);
    ASSERT_EQ(write(sv[1], "in", 2), 2);
    m->wait_us(1000);
    EXPECT_EQ(l.available(), 1u); // one taken by the UART's holding register...
    EXPECT_EQ(inportb(0x3F8), 'i');
    EXPECT_EQ(inportb(0x3F8), 'n'); // ...and refilled as it is read
    close(sv[1]);
    sv[1] = -1;
    m->wait_us(1000);
    EXPECT_TRUE(l.hung_up());
    EXPECT_EQ(inportb(0x3FE) & 0x80, 0);
    EXPECT_NE(inportb(0x3FE) & 0x10, 0); // CTS stays up: output is not held
    l.write('z');                        // thrown away, no SIGPIPE
    m->wait_us(1000);
    std::vector<int> fds;
    l.fds(fds);
    EXPECT_TRUE(fds.empty()); // a hung-up line does not wake the machine
}

TEST_F(HostLineTest, WriteToClosedPeerIsCarrierLoss) {
    pc::HostLine& l = wire(sv[0], sv[0]);
    close(sv[1]);
    sv[1] = -1;
    l.write('a');
    l.before_wait(); // EPIPE on the flush
    EXPECT_TRUE(l.hung_up());
}

TEST_F(HostLineTest, PipePairEndOfFileAndFlagsPutBack) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    int flags = fcntl(in[0], F_GETFL);
    {
        pc::HostLine l("COM1", in[0], out[1]);
        ASSERT_EQ(write(in[1], "k", 1), 1);
        l.after_wait(0);
        EXPECT_EQ(l.read(), 'k');
        l.write('o');
        l.before_wait();
        EXPECT_EQ(drain(out[0]), "o");
        close(in[1]);
        l.after_wait(0);
        EXPECT_TRUE(l.hung_up());
    }
    EXPECT_EQ(fcntl(in[0], F_GETFL), flags);
    for (int fd : {in[0], out[0], out[1]}) close(fd);
}

TEST_F(HostLineTest, PtyIsRawAndItsCloseIsCarrierLoss) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        pc::HostLine l("COM1", slave, slave);
        EXPECT_TRUE(l.modem().dcd);
        // No echo, no CR/LF translation on either side.
        ASSERT_EQ(write(master, "a\r", 2), 2);
        usleep(20000);
        l.after_wait(0);
        EXPECT_EQ(l.read(), 'a');
        EXPECT_EQ(l.read(), '\r');
        l.write('\n');
        l.before_wait();
        usleep(20000);
        EXPECT_EQ(drain(master), "\n");
        close(master);
        l.after_wait(0);
        EXPECT_TRUE(l.hung_up());
        EXPECT_FALSE(l.modem().dcd);
    }
    close(slave);
}

TEST_F(HostLineTest, SighupReadsAsCarrierLossAndDoesNotEndTheProgram) {
    pc::HostLine& l = wire(sv[0], sv[0]);
    EXPECT_EXIT(
        {
            raise(SIGHUP);
            raise(SIGPIPE);
            m->wait_us(1000);
            std::_Exit(l.hung_up() && !(inportb(0x3FE) & 0x80) ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SerialWiring, OptionsMakeLines) {
    pc::Machine& m = pc::install_test_machine();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pc::MachineOptions o;
    o.com[0] = "fd:" + std::to_string(sv[0]);
    o.com[1] = "telnet:fd:" + std::to_string(sv[0]);
    o.fossil = true;
    std::string error;
    ASSERT_TRUE(pc::attach_serial_lines(m, o, error)) << error;
    EXPECT_NE(dynamic_cast<pc::HostLine*>(m.uart(0).line()), nullptr);
    EXPECT_EQ(m.vector(0x14).seg, 0xF000);
    EXPECT_EQ(*m.mem(m.vector(0x14).linear() + 6), 0x54);
    // Unwired COM3 is /dev/ttyS2, not opened until used.
    auto* com3 = dynamic_cast<pc::HostLine*>(m.uart(2).line());
    ASSERT_NE(com3, nullptr);
    EXPECT_FALSE(com3->modem().dcd);

    const std::pair<const char*, const char*> bad[] = {
        {"fd:999", "COM1: descriptor 999 is not open"},
        {"/nonexistent/tty", "COM1: /nonexistent/tty: No such file or directory"},
    };
    for (auto [wiring, msg] : bad) {
        pc::Machine& m2 = pc::install_test_machine();
        pc::MachineOptions b;
        b.com[0] = wiring;
        EXPECT_FALSE(pc::attach_serial_lines(m2, b, error));
        EXPECT_EQ(error, msg);
    }
    pc::install_test_machine();
    close(sv[0]);
    close(sv[1]);
}

TEST(SerialWiring, UnopenableLazyDeviceHasNoCarrierButDoesNotHoldOutput) {
    pc::Machine& m = pc::install_test_machine();
    auto& l = m.own<pc::HostLine>("COM4", "/nonexistent/ttyS3", true);
    m.uart(3).attach_line(&l);
    outportb(0x2EC, 0x0B); // DTR up: the device is opened now
    uint8_t msr = inportb(0x2EE);
    EXPECT_EQ(msr & 0x80, 0);
    EXPECT_NE(msr & 0x10, 0);
    outportb(0x2E8, 'x');
    EXPECT_NE(inportb(0x2ED) & 0x20, 0);
}

} // namespace
