// The FOSSIL forms of the operations, against the machine's FOSSIL driver.
#include "tests/comm/fixture.h"

#include "pc/fossil.h"

namespace {

// Checks the TDComm operations when they go through a FOSSIL driver instead of the UART. The
// driver is installed and set to record before detection runs, because detection is what sets
// TDFOSSIL. Tests then compare the recorded register values with the calls expected, and the
// in-memory line with what the caller would see.
class FossilTest : public CommTest {
  protected:
    void SetUp() override {
        CommTest::SetUp();
        drv = &pc::install_fossil(*m);
        drv->record = true;
        ASSERT_EQ(TDDetectFOSSIL(), 1);
    }
    std::vector<std::pair<uint8_t, uint16_t>> calls() { // (AH, DX)
        std::vector<std::pair<uint8_t, uint16_t>> v;
        for (auto c : drv->calls) v.push_back({c.ah, c.dx});
        return v;
    }
    pc::FossilDriver* drv = nullptr;
};

TEST_F(CommTest, DetectionReadsTheSignatureWord) {
    EXPECT_EQ(TDDetectFOSSIL(), 0); // the BIOS serial service
    EXPECT_EQ(TDFOSSIL, 0);
    // The word at offset 6 of the handler must read 0x1954, low byte first, so 54 19 matches. The
    // second stub has the bytes swapped; the third has them one byte early, which makes that word
    // 0x0019.
    const std::pair<std::vector<uint8_t>, int16_t> cases[] = {
        {{0xEB, 0x07, 0, 0, 0, 0, 0x54, 0x19}, 1},
        {{0xEB, 0x07, 0, 0, 0, 0, 0x19, 0x54}, 0},
        {{0xEB, 0x07, 0, 0, 0, 0x54, 0x19, 0}, 0},
    };
    for (const auto& [stub, want] : cases) {
        int calls = 0;
        setvect(0x14, m->add_service([&](REGS&) { ++calls; }, stub));
        EXPECT_EQ(TDDetectFOSSIL(), want);
        EXPECT_EQ(TDFOSSIL, want);
        EXPECT_EQ(calls, 0); // nothing is called through the vector
    }
}

TEST_F(FossilTest, OpenInitialisesThenSetsFlowControlOnce) {
    TDSerialPort = 2;
    TDCommOpen(2);
    ASSERT_EQ(drv->calls.size(), 2u);
    EXPECT_EQ(drv->calls[0].ah, 0x04);
    EXPECT_EQ(drv->calls[0].bx, 0);
    // DX counts ports from zero, so port 2 is passed as 1.
    EXPECT_EQ(drv->calls[0].dx, 1);
    EXPECT_EQ(drv->calls[1].ah, 0x0F);
    EXPECT_EQ(drv->calls[1].al, 0x03);
    EXPECT_EQ(drv->calls[1].dx, 1);
    TDCommOpen(2);
    EXPECT_EQ(drv->calls.size(), 2u);
    EXPECT_TRUE(com2->dtr);
    // The UART is left alone.
    EXPECT_EQ(m->uart(1).mcr(), 0);
    EXPECT_EQ(m->uart(1).ier(), 0);
}

TEST_F(FossilTest, OutOfRangePortCallsNothing) {
    TDCommOpen(0);
    TDCommOpen(5);
    EXPECT_TRUE(drv->calls.empty());
    EXPECT_EQ(port_open, 0);
}

TEST_F(FossilTest, CloseTwiceDeinitialisesOnce) {
    TDCommOpen(1);
    drv->calls.clear();
    TDCommClose();
    TDCommClose();
    EXPECT_EQ(calls(), (std::vector<std::pair<uint8_t, uint16_t>>{{0x05, 0}}));
    // The line is the UART's again.
    EXPECT_EQ(com1->client(), static_cast<pc::LineClient*>(&m->uart(0)));
}

TEST_F(FossilTest, RateCodes) {
    TDCommOpen(1);
    // The top three bits of a code choose the rate and the low five, 00011, the 8N1 format: 2400
    // gives 101 00011, or 0xA3. A code of -1 marks a rate that must make no driver call.
    const std::pair<int32_t, int> cases[] = {
        {300, 0x43},   {1200, 0x83}, {2400, 0xA3}, {4800, 0xC3}, {9600, 0xE3}, {19200, 0x03},
        {38400, 0x23}, {57600, -1},  {115200, -1}, {0, -1},      {14400, -1}};
    for (auto [rate, code] : cases) {
        drv->calls.clear();
        TDCommSetBaudRate(rate);
        if (code < 0) {
            EXPECT_TRUE(drv->calls.empty()) << rate;
        } else {
            ASSERT_EQ(drv->calls.size(), 1u) << rate;
            EXPECT_EQ(drv->calls[0].ah, 0x00);
            EXPECT_EQ(drv->calls[0].al, code) << rate;
            EXPECT_EQ(drv->calls[0].dx, 0);
            EXPECT_EQ(com1->divisor, 115200 / rate);
            EXPECT_EQ(com1->lcr, 0x03); // 8 data bits, no parity, 1 stop bit
        }
    }
}

TEST_F(FossilTest, FormatAndFifoDoNothing) {
    TDCommOpen(1);
    TDCommSetBaudRate(2400);
    drv->calls.clear();
    auto accesses = ports_of([] {
        TDCommSetDataFormat(7, 1, 1);
        TDCommSetFIFO(14);
    });
    EXPECT_TRUE(drv->calls.empty());
    EXPECT_TRUE(accesses.empty());
    EXPECT_EQ(com1->lcr, 0x03);
    // Only the rate takes effect, 115200 / 300 = 384; the 7-bit format passed with it leaves the
    // line at 8N1.
    TDCommSetPort(300, 7, 1, 1);
    EXPECT_EQ(com1->lcr, 0x03);
    EXPECT_EQ(com1->divisor, 384);
}

TEST_F(FossilTest, TransferAndCarrier) {
    TDCommOpen(1);
    TDCommPuts("hi\r\n");
    EXPECT_EQ(com1->sent, "hi\r\n");
    EXPECT_EQ(TDCommKeyPressed(), 0);
    com1->feed("yo");
    EXPECT_EQ(read_all(), "yo");
    EXPECT_EQ(TDCommIsCarrier(), 1);
    com1->set_carrier(false);
    EXPECT_EQ(TDCommIsCarrier(), 0);
    // A receive that fails (nothing there, carrier gone) reads as 0.
    EXPECT_EQ(TDCommGetch(), 0);
}

TEST_F(FossilTest, XoffHoldsDriverOutputUntilXon) {
    TDCommOpen(1);
    com1->feed("\x13");
    TDCommPuts("abc");
    EXPECT_EQ(com1->sent, "");
    // XON alone releases the held bytes, with no further TDComm call. Neither control character is
    // left for the door to read as a key.
    com1->feed("\x11");
    EXPECT_EQ(com1->sent, "abc");
    EXPECT_EQ(TDCommKeyPressed(), 0);
}

TEST_F(FossilTest, LocalLogonCallsNoDriver) {
    TDCommOpen(1);
    // The rate is zeroed after the open, so the driver is present and the port open, and rate 0
    // alone must keep the calls away. Carrier still reads 1, so a local visit does not look like a
    // hang-up.
    TDBaudRate = 0;
    drv->calls.clear();
    EXPECT_EQ(TDCommGetch(), 0);
    EXPECT_EQ(TDCommKeyPressed(), 0);
    EXPECT_EQ(TDCommIsCarrier(), 1);
    TDCommPutch('a');
    TDCommPuts("bc");
    EXPECT_TRUE(drv->calls.empty());
    EXPECT_EQ(com1->sent, "");
}

} // namespace
