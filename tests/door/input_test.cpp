// Door input: keys, line input, and the idle and time limits on the manual
// clock.
#include "door_fixture.h"

#include "comm/serial.h"
#include "comm/tdcomm.h"
#include "pc/crt.h"
#include "pc/hostline.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class InputTest : public DoorTest {
  protected:
    void SetUp() override {
        DoorTest::SetUp();
        // Noon, so that no limit test passes midnight by accident.
        m().manual_clock()->set_local(2024, 5, 1, 12, 0, 0);
        timeonh = 12;
        timeonm = 0;
        timeons = 0;
        start_ = Seconds();
    }
    int64_t start_ = 0;
};

// Pushes a key when the clock reaches `at_us`.
class KeyAt : public pc::Poller {
  public:
    KeyAt(pc::Machine& m, int64_t at_us, int code) : m_(m), at_(at_us), code_(code) {}
    void poll(int64_t now_us) override {
        if (!done_ && now_us >= at_us()) {
            if (code_ < 256)
                m_.keys().push_char(uint8_t(code_));
            else
                m_.keys().push_extended(uint16_t(code_));
            done_ = true;
        }
    }

  private:
    int64_t at_us() const { return at_; }
    pc::Machine& m_;
    int64_t at_;
    int code_;
    bool done_ = false;
};

// For the death tests: at exit, the seconds the call lasted and the text of
// the window and the status bar, on stderr for the test to match.
int64_t exit_start = 0;
void DumpAtExit() {
    pc::Machine& m = pc::machine();
    std::string screen;
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col)
            screen += char(*m.mem(0xB8000u + uint32_t((row - 1) * 160 + (col - 1) * 2)));
        screen += '|';
    }
    std::fprintf(stderr, "elapsed=%lld screen=%s\n",
                 static_cast<long long>(m.clock().now_us() / 1000000 - exit_start), screen.c_str());
}
void WaitForKeyAndDump(int64_t start) {
    exit_start = start;
    std::atexit(DumpAtExit);
    TDGetch();
}

TEST_F(InputTest, IdleCallEndsAfterThreeIntervals) {
    // Three intervals of 61 seconds, then the message and its one second.
    EXPECT_EXIT(WaitForKeyAndDump(start_), testing::ExitedWithCode(0),
                "elapsed=184 .*Keyboard input time has expired!");
}

TEST_F(InputTest, HotKeyRestartsTheIdleCount) {
    KeyAt home(m(), m().clock().now_us() + 100 * 1000000LL, kHome);
    m().add_poller(&home);
    EXPECT_EXIT(WaitForKeyAndDump(start_), testing::ExitedWithCode(0),
                "elapsed=284 .*Keyboard input time has expired!");
    m().remove_poller(&home);
}

TEST_F(InputTest, TimeLimitEndsTheCall) {
    TDMinutesLeft = 2;
    EXPECT_EXIT(WaitForKeyAndDump(start_), testing::ExitedWithCode(0),
                "elapsed=121 .*Sorry, your time has expired!");
}

TEST_F(InputTest, TakingTimeBelowWhatWasUsedEndsTheCallAtTheNextWait) {
    TDMinutesLeft = 4;
    Keys({kF6});
    EXPECT_EXIT(WaitForKeyAndDump(start_), testing::ExitedWithCode(0),
                "elapsed=1 .*Sorry, your time has expired!.*Time Left:  -1");
}

TEST_F(InputTest, TimeOnPassesMidnight) {
    m().manual_clock()->set_local(2024, 5, 1, 23, 59, 30);
    timeonh = 23;
    timeonm = 59;
    timeons = 30;
    m().manual_clock()->set_local(2024, 5, 2, 0, 1, 0);
    EXPECT_EQ(TDTimeOn(), 1);
    EXPECT_EQ(TDTimeLeft(), 59);
}

TEST_F(InputTest, KeyWaitingIsReturnedAtOnce) {
    TDMinutesLeft = 0; // limits are tested only while waiting
    Keys({'a', kUp});
    EXPECT_EQ(TDGetch(), 'a');
    EXPECT_EQ(TDGetch(), kUp);
    EXPECT_EQ(Seconds(), start_);
}

TEST_F(InputTest, LocalRunNeverTouchesTheSerialPort) {
    std::vector<pc::Machine::PortAccess> log;
    m().port_log = &log;
    KeyAt key(m(), m().clock().now_us() + 5 * 1000000LL, 'z');
    m().add_poller(&key);
    EXPECT_EQ(TDKeyPressed(), 0);
    EXPECT_EQ(TDGetch(), 'z');
    EXPECT_EQ(Seconds(), start_ + 5);
    m().remove_poller(&key);
    m().port_log = nullptr;
    for (const auto& a : log)
        for (uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8})
            EXPECT_FALSE(a.port >= base && a.port < base + 8) << std::hex << a.port;
}

TEST_F(InputTest, KeyPressedLeavesTheKeyWaiting) {
    EXPECT_EQ(TDKeyPressed(), 0);
    Keys({kF6});
    EXPECT_EQ(TDKeyPressed(), 1); // a hot key counts as a key
    Keys({'q'});
    EXPECT_EQ(TDGetch(), 'q');
    EXPECT_EQ(TDMinutesLeft, 55);
    EXPECT_EQ(TDKeyPressed(), 0);
}

TEST_F(InputTest, LocalKeyWinsOverACallersByteOnARemoteCall) {
    CommResetForTest();
    TDBaudRate = 2400;
    TDSerialPort = 1;
    pc::MemoryLine& line = pc::attach_memory_line(m(), 0);
    TDCommOpen(1);
    TDCommSetPort(2400, 8, 0, 1);
    line.feed("c");
    Keys({'L'});
    EXPECT_EQ(TDGetch(), 'L');
    EXPECT_EQ(TDGetch(), 'c');
    TDCommClose();
}

TEST_F(InputTest, GetsKeepsWithinItsSize) {
    struct {
        const char* keys;
        int16_t max;
        const char* want; // the line, and what row 1 shows
    } cases[] = {{"abc\bde\r", 4, "abd"}, {"ab\r", 1, ""}, {"\r", 5, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        char line[8];
        Keys(c.keys);
        EXPECT_STREQ(TDGets(line, c.max), c.want);
        EXPECT_EQ(Row(1), c.want);
        EXPECT_EQ(CursorRow(), 2); // Enter: LF, both cursors to the next line
        EXPECT_EQ(CursorCol(), 1);
    }
}

TEST_F(InputTest, GetsBackspaceOnEmptyLineSendsNothing) {
    char line[10];
    UIOutStr(5, 9, "X");
    At(5, 10);
    Keys("\b\r");
    EXPECT_STREQ(TDGets(line, 10), "");
    EXPECT_EQ(Char(5, 9), 'X');
    EXPECT_EQ(CursorRow(), 6);
}

TEST_F(InputTest, GetsTakesKeysWithoutACharacterAsTheirLowByte) {
    char line[10];
    Keys({'x', kUp, 27, 13});
    EXPECT_STREQ(TDGets(line, 10), "xH\x1b");
}

} // namespace
