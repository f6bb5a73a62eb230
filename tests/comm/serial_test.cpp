// The direct UART path at the register level.
#include "tests/comm/fixture.h"

#include "pc/fossil.h"

#include <tuple>

namespace {

using Access = pc::Machine::PortAccess;

struct PortCase {
    int16_t port, nonstandard_irq;
    uint16_t base;
    int vector;
    int chip; // 0 master, 1 slave
    uint8_t mask_bit;
};

class PortTable : public CommTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortTable, OpenInterruptAndClose) {
    const PortCase c = GetParam();
    int line = c.nonstandard_irq ? c.nonstandard_irq : m->uart(c.port - 1).irq_line();
    m->uart(c.port - 1).set_irq_line(line); // the card's jumper matches
    pc::MemoryLine& l = c.port == 2   ? *com2
                        : c.port == 1 ? *com1
                                      : pc::attach_memory_line(*m, c.port - 1);
    TDSerialPort = c.port;
    TDNonStandardIRQ = c.nonstandard_irq;
    pc::FarAddr before = getvect(c.vector);
    uint16_t mask_port = c.chip ? 0xA1 : 0x21;

    auto w = writes(ports_of([&] { TDCommOpen(c.port); }));
    ASSERT_EQ(port_open, 1);
    EXPECT_NE(getvect(c.vector), before);
    EXPECT_EQ(m->pics().imr(c.chip) & c.mask_bit, 0);
    // MCR gets DTR, RTS and OUT2; IER receive only; the FIFO at 14.
    EXPECT_EQ(m->uart(c.port - 1).mcr() & 0x0B, 0x0B);
    EXPECT_EQ(m->uart(c.port - 1).ier(), 0x01);
    EXPECT_EQ(m->uart(c.port - 1).fcr(), 0xC1);
    bool wrote_mask = false;
    for (auto a : w)
        if (a.port == mask_port) wrote_mask = true;
    EXPECT_TRUE(wrote_mask);

    // A received byte arrives through the routine, which ends the interrupt
    // at the slave first when the line is on it.
    auto eoi = writes(ports_of([&] {
        l.feed("A");
        m->boundary();
    }));
    std::vector<std::pair<uint16_t, uint8_t>> got, want;
    for (auto a : eoi) got.push_back({a.port, a.value});
    if (c.chip) want.push_back({0xA0, 0x20});
    want.push_back({0x20, 0x20});
    EXPECT_EQ(got, want);
    EXPECT_EQ(read_all(), "A");
    EXPECT_EQ(m->pics().isr(0), 0);
    EXPECT_EQ(m->pics().isr(1), 0);

    TDCommClose();
    EXPECT_EQ(port_open, 0);
    EXPECT_EQ(getvect(c.vector), before);
    EXPECT_NE(m->pics().imr(c.chip) & c.mask_bit, 0);
    EXPECT_EQ(m->uart(c.port - 1).ier(), 0);
    EXPECT_EQ(m->uart(c.port - 1).fcr(), 0);
    // DTR stays up so the modem keeps the call; RTS and OUT2 drop.
    EXPECT_EQ(m->uart(c.port - 1).mcr() & 0x0B, 0x01);
    EXPECT_TRUE(l.dtr);
    EXPECT_FALSE(l.rts);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortTable,
    ::testing::Values(PortCase{1, 0, 0x3F8, 0x0C, 0, 0x10}, PortCase{2, 0, 0x2F8, 0x0B, 0, 0x08},
                      PortCase{3, 0, 0x3E8, 0x0C, 0, 0x10}, PortCase{4, 0, 0x2E8, 0x0B, 0, 0x08},
                      PortCase{2, 5, 0x2F8, 0x0D, 0, 0x20}, PortCase{1, 10, 0x3F8, 0x72, 1, 0x04}),
    [](const auto& info) {
        const PortCase& c = info.param;
        return "Com" + std::to_string(c.port) +
               (c.nonstandard_irq ? "Irq" + std::to_string(c.nonstandard_irq) : std::string());
    });

TEST_F(CommTest, OutOfRangeOrSecondOpenTouchesNothing) {
    for (int16_t p : {0, 5, -1}) {
        EXPECT_TRUE(ports_of([&] { TDCommOpen(p); }).empty()) << p;
        EXPECT_EQ(port_open, 0);
    }
    TDCommOpen(1);
    EXPECT_TRUE(ports_of([] { TDCommOpen(1); }).empty());
    EXPECT_TRUE(ports_of([] { TDCommOpen(2); }).empty());
}

TEST_F(CommTest, ClosedPortOperationsTouchNoPort) {
    int16_t carrier = 1;
    auto all = ports_of([&] {
        TDCommClose();
        TDCommSetPort(2400, 8, 0, 1);
        TDCommSetBaudRate(2400);
        TDCommSetDataFormat(8, 0, 1);
        TDCommSetFIFO(14);
        TDCommPutch('x');
        TDCommPutch8250('x');
        carrier = TDCommIsCarrier();
    });
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(carrier, 0);
    EXPECT_EQ(com1->sent, "");
}

TEST_F(CommTest, RateProgramsTheDivisorLatch) {
    TDCommOpen(1);
    const std::tuple<int32_t, uint8_t, uint8_t> cases[] = {
        {19200, 6, 0}, {300, 0x80, 0x01}, {38400, 3, 0}, {2400, 48, 0}, {7000, 16, 0}};
    for (auto [rate, lo, hi] : cases) {
        uint8_t lcr = m->uart(0).lcr();
        auto w = writes(ports_of([&, rate = rate] { TDCommSetBaudRate(rate); }));
        std::vector<std::pair<uint16_t, uint8_t>> got;
        for (auto a : w) got.push_back({a.port, a.value});
        std::vector<std::pair<uint16_t, uint8_t>> want = {
            {0x3FB, uint8_t(lcr | 0x80)}, {0x3F8, lo}, {0x3F9, hi}, {0x3FB, lcr}};
        EXPECT_EQ(got, want) << rate;
        EXPECT_EQ(com1->divisor, lo | hi << 8);
    }
    EXPECT_TRUE(ports_of([] { TDCommSetBaudRate(0); }).empty());
    EXPECT_EQ(m->uart(0).divisor(), 16); // unchanged by the rate of 0
}

TEST_F(CommTest, DataFormatBytesAndRefusals) {
    TDCommOpen(1);
    const std::tuple<int16_t, int16_t, int16_t, int> cases[] = {
        {8, 0, 1, 0x03}, {7, 1, 1, 0x1A}, {8, 2, 2, 0x0F}, {5, 0, 1, 0x00}, {9, 0, 1, -1},
        {8, 3, 1, -1},   {8, 0, 3, -1},   {4, 0, 1, -1},   {8, -1, 1, -1},  {8, 0, 0, -1}};
    for (auto [bits, parity, stop, want] : cases) {
        auto w = writes(ports_of([&, bits = bits, parity = parity, stop = stop] {
            TDCommSetDataFormat(bits, parity, stop);
        }));
        if (want < 0) {
            EXPECT_TRUE(w.empty()) << bits << parity << stop;
        } else {
            ASSERT_EQ(w.size(), 1u);
            EXPECT_EQ(w[0].port, 0x3FB);
            EXPECT_EQ(w[0].value, want);
        }
    }
}

TEST_F(CommTest, FifoControlBytes) {
    TDCommOpen(1);
    const std::pair<int16_t, uint8_t> cases[] = {{1, 0x01}, {4, 0x41}, {8, 0x81}, {14, 0xC1},
                                                 {2, 0x00}, {0, 0x00}, {16, 0x00}};
    for (auto [level, want] : cases) {
        auto w = writes(ports_of([&, level = level] { TDCommSetFIFO(level); }));
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].port, 0x3FA);
        EXPECT_EQ(w[0].value, want) << level;
    }
}

TEST_F(CommTest, SetPortOnlyWhileOpen) {
    TDCommSetPort(19200, 7, 1, 1);
    EXPECT_EQ(com1->lcr, 0);
    TDCommOpen(1);
    TDCommSetPort(19200, 7, 1, 1);
    EXPECT_EQ(m->uart(0).divisor(), 6);
    EXPECT_EQ(m->uart(0).lcr(), 0x1A);
}

TEST_F(CommTest, AFullRingKeepsItsBytesAndDropsTheNewest) {
    TDCommOpen(1);
    std::string burst(1023, 'a');
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = char('a' + i % 26);
    com1->feed(burst);
    m->boundary();
    EXPECT_EQ(eibuff, 1023);
    com1->feed("z"); // one too many
    m->boundary();
    EXPECT_EQ(read_all(), burst);
    // The ring goes on from there.
    com1->feed("ok");
    m->boundary();
    EXPECT_EQ(read_all(), "ok");
}

TEST_F(CommTest, DrainGoesOnAfterFlowControlBytes) {
    TDCommOpen(1);
    com1->feed(std::string("abc\x13") + "defghijklmnopqrstu");
    m->boundary();
    EXPECT_EQ(read_all(), "abcdefghijklmnopqrstu");
    EXPECT_EQ(tx_xonoff, 0); // the bytes after the XOFF lifted it
    com1->feed("ab\x13");
    m->boundary();
    EXPECT_EQ(tx_xonoff, 1);
    EXPECT_EQ(read_all(), "ab");
    com1->feed("\x11");
    m->boundary();
    EXPECT_EQ(tx_xonoff, 0);
    EXPECT_EQ(read_all(), "");
}

struct Release {
    const char* name;
    std::function<void(pc::MemoryLine&)> act;
    const char* readable;
};

TEST_F(CommTest, XoffHoldsOutputUntilReleased) {
    const Release cases[] = {
        {"XON", [](pc::MemoryLine& l) { l.feed("\x11"); }, ""},
        {"any byte", [](pc::MemoryLine& l) { l.feed("k"); }, "k"},
        {"carrier loss", [](pc::MemoryLine& l) { l.set_carrier(false); }, ""},
    };
    for (const Release& c : cases) {
        SetUp();
        TDCommOpen(1);
        com1->feed("\x13");
        m->boundary();
        ASSERT_EQ(tx_xonoff, 1);
        int polls = 0;
        std::string sent_while_held = "unset";
        com1->on_poll = [&] {
            if (++polls == 200) {
                sent_while_held = com1->sent;
                c.act(*com1);
            }
        };
        TDCommPutch('A');
        com1->on_poll = nullptr;
        EXPECT_GE(polls, 200) << c.name;
        EXPECT_EQ(sent_while_held, "") << c.name;
        EXPECT_EQ(com1->sent, "A") << c.name;
        EXPECT_EQ(read_all(), c.readable) << c.name;
    }
}

TEST_F(CommTest, XoffWithoutCarrierDoesNotHold) {
    TDCommOpen(1);
    com1->feed("\x13");
    m->boundary();
    com1->set_carrier(false);
    TDCommPutch('A');
    EXPECT_EQ(com1->sent, "A");
}

// The door's watch, as the held waits call it.
struct WatchLog {
    int passes = 0, firsts = 0;
    bool clock_moved_every_pass = true;
    int64_t last_us = -1;
} watch_log;
int32_t LogWatch(int16_t first) {
    int64_t now = pc::machine().clock().now_us();
    if (watch_log.last_us >= 0 && now <= watch_log.last_us)
        watch_log.clock_moved_every_pass = false;
    watch_log.last_us = now;
    ++watch_log.passes;
    watch_log.firsts += first;
    return 60000;
}

struct Hold {
    const char* name;
    std::function<void(pc::MemoryLine&)> hold, release;
    // What the line has at the end when the hold is released, and when
    // carrier is lost instead (carrier loss ends an XOFF hold, and the byte
    // then goes to the line as before).
    const char *released, *carrier_lost;
};

TEST_F(CommTest, HeldWaitsBlockUntilTheLineMovesAndGiveUpOnlyOnCarrierLoss) {
    pc::Line::ModemInputs no_cts;
    no_cts.dcd = no_cts.dsr = true;
    const Hold holds[] = {
        {"CTS low", [&](pc::MemoryLine& l) { l.set_modem(no_cts); },
         [](pc::MemoryLine& l) { l.set_modem(pc::MemoryLine().modem()); }, "A", ""},
        {"XOFF",
         [](pc::MemoryLine& l) {
             l.feed("\x13");
             pc::machine().boundary();
         },
         [](pc::MemoryLine& l) { l.feed("\x11"); }, "A", "A"},
        {"transmitter full",
         [](pc::MemoryLine& l) {
             l.set_room(false);
             TDCommPutch('x'); // into the FIFO, which cannot drain
         },
         [](pc::MemoryLine& l) { l.set_room(true); }, "xA", ""},
    };
    for (const Hold& h : holds) {
        for (bool carrier_lost : {false, true}) {
            SCOPED_TRACE(std::string(h.name) + (carrier_lost ? ", carrier lost" : ", released"));
            SetUp();
            TDCommOpen(1);
            watch_log = {};
            TDCommHoldWatch = LogWatch;
            h.hold(*com1);
            pc::ManualClock& clock = *m->manual_clock();
            int64_t until = clock.now_us() + 300 * 1000000LL; // well past the old 119 s
            std::string sent_while_held = "unset";
            com1->on_poll = [&] {
                if (clock.now_us() < until || sent_while_held != "unset") return;
                sent_while_held = com1->sent;
                if (carrier_lost)
                    com1->set_carrier(false);
                else
                    h.release(*com1);
            };
            TDCommPutch('A');
            com1->on_poll = nullptr;
            EXPECT_EQ(sent_while_held, "");
            EXPECT_EQ(com1->sent, carrier_lost ? h.carrier_lost : h.released);
            // Every pass of the wait gave up the processor: machine time
            // moved between passes, one step of the manual clock each.
            EXPECT_TRUE(watch_log.clock_moved_every_pass);
            EXPECT_EQ(watch_log.firsts, 1);
            EXPECT_LE(watch_log.passes, 300 * 1000000 / pc::Machine::kEventStepUs + 2);
        }
    }
}

TEST_F(CommTest, PurgedOutputIsDroppedAtOnceOnAHeldLine) {
    TDCommOpen(1);
    com1->feed("\x13");
    m->boundary();
    TDCommHoldWatch = [](int16_t) -> int32_t {
        TDCommPurge();
        return 1000;
    };
    TDCommPutch('A');
    TDCommPuts("more");
    EXPECT_EQ(com1->sent, "");
    EXPECT_EQ(tx_xonoff, 1);
}

TEST_F(CommTest, TransmitRaisesDtrAndRtsAgain) {
    TDCommOpen(1);
    outportb(0x3FC, 0x08);
    TDCommPutch('x');
    EXPECT_EQ(m->uart(0).mcr() & 0x0B, 0x0B);
    EXPECT_EQ(com1->sent, "x");
}

TEST_F(CommTest, CarrierFollowsDcd) {
    TDCommOpen(1);
    EXPECT_EQ(TDCommIsCarrier(), 1);
    com1->set_carrier(false);
    EXPECT_EQ(TDCommIsCarrier(), 0);
}

TEST_F(CommTest, LocalLogonMakesNoSerialIo) {
    TDCommOpen(1);
    com1->feed("x");
    m->boundary();
    com1->set_carrier(false);
    TDBaudRate = 0;
    EXPECT_EQ(TDCommGetch(), 0);
    EXPECT_EQ(TDCommKeyPressed(), 0);
    EXPECT_EQ(TDCommIsCarrier(), 1);
    TDCommPutch('a');
    TDCommPuts("bcd");
    EXPECT_EQ(com1->sent, "");
    TDBaudRate = 2400;
    EXPECT_EQ(read_all(), "x");
}

TEST_F(CommTest, PutsSendsEveryByte) {
    TDCommOpen(1);
    TDCommPuts("\x1b[0;1;33;40m\xfe ok");
    EXPECT_EQ(com1->sent, "\x1b[0;1;33;40m\xfe ok");
}

TEST_F(CommTest, CallerBytesNeverReachTheLocalKeyboard) {
    TDCommOpen(1);
    // F9, ALT+D and F6 as a terminal might send them, and raw scan-code pairs.
    const std::string hostile = std::string("\0\x43\0\x20\0\x40", 6) + "\x1b[20~\x1bOP";
    com1->feed(hostile);
    m->boundary();
    EXPECT_TRUE(m->keys().empty());
    EXPECT_EQ(read_all(), hostile);
}

// The run path (TDCommPutRun) against the same bytes one TDCommPutch at a
// time. The clock is manual but polls as the host clock does, only when it
// has moved, so that while nothing comes in the event count stands still and
// a run fills the FIFO after one THRE.
class CoarseManualClock : public pc::ManualClock {
  public:
    bool coarse_polling() const override { return true; }
};

// A scripted line that does `act` as its `at`-th byte goes out.
class TriggerLine : public pc::MemoryLine {
  public:
    size_t at = 0;
    std::function<void()> act;
    void write(uint8_t b) override {
        pc::MemoryLine::write(b);
        if (sent.size() == at && act) act();
    }
};

struct RunHold {
    const char* name;
    std::function<void(TriggerLine&)> hold, release;
};

struct HeldSend {
    std::string at_hold, at_end;
    int lsr_reads = 0;
};

// What the watch saw: the line's bytes on the hold's first pass; the release
// comes on the third.
struct {
    TriggerLine* line = nullptr;
    const RunHold* hold = nullptr;
    int passes = 0;
    std::string at_hold = "none";
} run_watch;

int32_t RunWatch(int16_t) {
    if (++run_watch.passes == 1) run_watch.at_hold = run_watch.line->sent;
    if (run_watch.passes == 3) run_watch.hold->release(*run_watch.line);
    return 1000;
}

HeldSend SendHeld(bool runs, const RunHold& h, size_t at, const std::string& text,
                  bool fossil = false) {
    pc::install(
        std::make_unique<pc::Machine>(pc::MachineConfig{}, std::make_unique<CoarseManualClock>()));
    pc::Machine& m = pc::machine();
    CommResetForTest();
    TDBaudRate = 2400;
    TDSerialPort = 1;
    TDNonStandardIRQ = 0;
    TriggerLine& line = m.own<TriggerLine>();
    m.add_poller(&line);
    m.uart(0).attach_line(&line);
    if (fossil) pc::install_fossil(m);
    TDFOSSIL = fossil ? 1 : 0;
    TDCommOpen(1);
    run_watch = {};
    run_watch.line = &line;
    run_watch.hold = &h;
    TDCommHoldWatch = RunWatch;
    line.at = at;
    line.act = [&] { h.hold(line); };
    std::vector<pc::Machine::PortAccess> log;
    m.port_log = &log;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    if (runs) {
        for (size_t left = text.size(); left > 0;) {
            size_t sent = TDCommPutRun(p, left);
            p += sent;
            left -= sent;
        }
    } else {
        for (char c : text) TDCommPutch(uint8_t(c));
    }
    m.port_log = nullptr;
    TDCommHoldWatch = nullptr;
    HeldSend got{run_watch.at_hold, line.sent, 0};
    for (const auto& a : log)
        if (!a.write && a.port == 0x3FD) ++got.lsr_reads;
    return got;
}

TEST(UartRun, StopsAtXoffAndCtsLowWhereByteByByteDoes) {
    pc::Line::ModemInputs no_cts;
    no_cts.dcd = no_cts.dsr = true;
    const RunHold holds[] = {
        {"XOFF", [](TriggerLine& l) { l.feed("\x13"); }, [](TriggerLine& l) { l.feed("\x11"); }},
        // A host line finds its modem lines changed when it looks, which is
        // news (the event count moves); so does this one.
        {"CTS low",
         [&](TriggerLine& l) {
             l.set_modem(no_cts);
             pc::machine().note_news();
         },
         [](TriggerLine& l) { l.set_modem(pc::MemoryLine().modem()); }},
    };
    std::string text;
    for (int i = 0; i < 40; ++i) text.push_back(char('A' + i % 26));
    for (const RunHold& h : holds) {
        for (size_t at : {1, 5, 15, 16, 17, 39}) {
            SCOPED_TRACE(std::string(h.name) + " at byte " + std::to_string(at));
            HeldSend one = SendHeld(false, h, at, text);
            HeldSend run = SendHeld(true, h, at, text);
            EXPECT_EQ(one.at_hold, text.substr(0, at));
            EXPECT_EQ(run.at_hold, one.at_hold);
            EXPECT_EQ(one.at_end, text);
            EXPECT_EQ(run.at_end, text);
        }
    }
    // With nothing coming in, one THRE test for each 16 bytes.
    const RunHold none{"none", [](TriggerLine&) {}, [](TriggerLine&) {}};
    EXPECT_EQ(SendHeld(false, none, 0, text).lsr_reads, 40);
    HeldSend run = SendHeld(true, none, 0, text);
    EXPECT_EQ(run.lsr_reads, 3);
    EXPECT_EQ(run.at_end, text);
}

// Under the FOSSIL driver a run goes by block writes (function 19h) that
// take what the driver's buffer has room for, as its transmit without
// waiting (0Bh) takes each byte: an XOFF or a CTS drop anywhere holds the
// same bytes back, and once the driver's buffer is full the door's hold
// starts after the same bytes.
TEST(FossilRun, HoldsWhatByteByByteHolds) {
    pc::Line::ModemInputs no_cts;
    no_cts.dcd = no_cts.dsr = true;
    const RunHold holds[] = {
        {"XOFF", [](TriggerLine& l) { l.feed("\x13"); }, [](TriggerLine& l) { l.feed("\x11"); }},
        {"CTS low", [&](TriggerLine& l) { l.set_modem(no_cts); },
         [](TriggerLine& l) { l.set_modem(pc::MemoryLine().modem()); }},
    };
    std::string text;
    for (size_t i = 0; i < 2 * pc::FossilDriver::kBufferSize + 100; ++i)
        text.push_back(char('A' + i % 26));
    for (const RunHold& h : holds) {
        for (size_t at : {1, 5, 255, 256, 257, 4000}) {
            SCOPED_TRACE(std::string(h.name) + " at byte " + std::to_string(at));
            HeldSend one = SendHeld(false, h, at, text, true);
            HeldSend run = SendHeld(true, h, at, text, true);
            // Sizes first: the texts are long to print.
            EXPECT_EQ(one.at_hold.size(), at);
            EXPECT_EQ(run.at_hold.size(), at);
            EXPECT_TRUE(one.at_hold == text.substr(0, at) && run.at_hold == one.at_hold);
            EXPECT_EQ(one.at_end.size(), text.size());
            EXPECT_EQ(run.at_end.size(), text.size());
            EXPECT_TRUE(one.at_end == text && run.at_end == text);
        }
    }
}

} // namespace
