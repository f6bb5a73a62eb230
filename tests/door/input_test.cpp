// Door input: keys, line input, and the idle and time limits on the manual
// clock.
#include "tests/door/door_fixture.h"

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
    // A remote call at 2400 on COM1, its line in memory.
    pc::MemoryLine& OpenCallersLine() {
        CommResetForTest();
        TDBaudRate = 2400;
        TDSerialPort = 1;
        pc::MemoryLine& line = pc::attach_memory_line(m(), 0);
        TDCommOpen(1);
        TDCommSetPort(2400, 8, 0, 1);
        return line;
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

// Feeds the caller's line when the clock reaches `at_us`.
class KeyAtLine : public pc::Poller {
  public:
    KeyAtLine(int64_t at_us, pc::MemoryLine& line, std::string bytes)
        : at_(at_us), line_(line), bytes_(std::move(bytes)) {}
    void poll(int64_t now_us) override {
        if (!bytes_.empty() && now_us >= at_) {
            line_.feed(bytes_);
            bytes_.clear();
        }
    }

  private:
    int64_t at_;
    pc::MemoryLine& line_;
    std::string bytes_;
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

// Once the door has reported a problem, every end the door layer decides
// exits with 1, so that the BBS learns of the problem.
TEST_F(InputTest, EveryEndAfterAReportedProblemExitsOne) {
    TDProblemReported = 1;
    EXPECT_EXIT(WaitForKeyAndDump(start_), testing::ExitedWithCode(1),
                "Keyboard input time has expired!");
    TDMinutesLeft = 2;
    EXPECT_EXIT(WaitForKeyAndDump(start_), testing::ExitedWithCode(1),
                "Sorry, your time has expired!");
    TDMinutesLeft = 60;
    Keys({kF9});
    EXPECT_EXIT(WaitForKeyAndDump(start_), testing::ExitedWithCode(1), "");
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
    pc::MemoryLine& line = OpenCallersLine();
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

// A line takes printable characters of code page 437 only. What it does not
// take is neither stored nor shown: control bytes, the caller's escape
// sequences (their bytes come together), a lone ESC, and the sysop's keys
// without a character. DEL erases as Backspace does.
TEST_F(InputTest, GetsKeepsOnlyPrintableCharacters) {
    constexpr int kF1 = 315;
    struct Case {
        const char* name;
        std::vector<int> local; // the sysop's keys, all waiting at once
        std::string caller;     // the caller's bytes, all waiting at once
        std::string later;      // the caller's bytes, well after those
        std::string want;
        std::string echo = want; // what the caller gets back
    } cases[] = {
        {"local keys without a character", {'a', kUp, kF1, 'b', 13}, "", "", "ab"},
        {"control bytes", {9, 'a', 10, 7, 0, 'b', 12, 13}, "", "", "ab"},
        {"high bytes are characters", {0x82, 'x', 0xDB, 0xFF, 13}, "", "", "\x82x\xDB\xFF"},
        {"DEL and BS both erase",
         {'a', 'b', 'c', 127, 'd', 8, 'e', 13},
         "",
         "",
         "abe",
         "abc\b \bd\b \be"},
        {"the caller's sequences",
         {},
         "1\x1b[H2\x1b[1;5H3\x1bOA4\x1b[?25l5\x1b(B6\x1b"
         "c7\r",
         "",
         "1234567"},
        {"a sequence cut by a control byte", {}, "ab\x1b[12\r", "", "ab"},
        {"a lone ESC, then a key", {}, "ab\x1b", "c\r", "abc"},
        {"a lone local ESC, then a key", {'a', 27}, "", "b\r", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        pc::MemoryLine& line = OpenCallersLine();
        for (int k : c.local) {
            if (k < 256)
                m().keys().push_char(uint8_t(k));
            else
                m().keys().push_extended(uint16_t(k));
        }
        line.feed(c.caller);
        KeyAtLine later(m().clock().now_us() + 2000000, line, c.later);
        m().add_poller(&later);
        char got[20];
        EXPECT_EQ(std::string(TDGets(got, sizeof got)), c.want);
        m().remove_poller(&later);
        EXPECT_EQ(Row(1), c.want); // nothing else shown, the cursor never moved
        EXPECT_EQ(CursorRow(), 2);
        // The caller got the echo and the line feed only.
        EXPECT_EQ(line.sent, c.echo + "\n\r");
        TDCommClose();
    }
}

} // namespace
