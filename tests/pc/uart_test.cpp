// The 16550 and the 8259 pair at the register level.
#include "pc/hostline.h"
#include "pc/hw.h"
#include "pc/machine.h"
#include "pc/pic8259.h"
#include "pc/uart16550.h"

#include <gtest/gtest.h>

namespace {

using namespace pc::uart;
constexpr uint16_t B = 0x3F8;

class UartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m = &pc::install_test_machine();
        line = &pc::attach_memory_line(*m, 0);
        disable(); // registers only: no routine runs
    }
    uint8_t reg(uint16_t off) { return inportb(uint16_t(B + off)); }
    void set(uint16_t off, uint8_t v) { outportb(uint16_t(B + off), v); }
    pc::Uart16550& u() { return m->uart(0); }
    pc::Machine* m = nullptr;
    pc::MemoryLine* line = nullptr;
};

TEST_F(UartTest, InterruptIdentificationPriorities) {
    set(MCR, MCR_LOOP);
    reg(MSR); // the deltas of attaching and of entering loopback
    set(IER, 0x0F);
    EXPECT_EQ(reg(IIR), IIR_THRE); // enabling ETBEI with THR empty
    EXPECT_EQ(reg(IIR), IIR_NONE); // reading IIR took it back
    set(MCR, MCR_LOOP | MCR_RTS);
    EXPECT_EQ(reg(IIR), IIR_MODEM);
    set(THR, 'a'); // loops back: data, and THR empty again
    set(THR, 'b'); // overrun of the one-byte holding register
    EXPECT_EQ(reg(IIR), IIR_RLS);
    uint8_t lsr = reg(LSR);
    EXPECT_EQ(lsr & (LSR_OE | LSR_DR | LSR_THRE | LSR_TEMT), LSR_OE | LSR_DR | LSR_THRE | LSR_TEMT);
    EXPECT_EQ(reg(LSR) & LSR_OE, 0); // cleared by the read
    EXPECT_EQ(reg(IIR), IIR_RDA);
    EXPECT_EQ(reg(RBR), 'a');
    EXPECT_EQ(reg(IIR), IIR_THRE);
    EXPECT_EQ(reg(IIR), IIR_MODEM);
    uint8_t msr = reg(MSR);
    EXPECT_EQ(msr & (MSR_CTS | MSR_DCTS), MSR_CTS | MSR_DCTS);
    EXPECT_EQ(reg(IIR), IIR_NONE);
}

TEST_F(UartTest, FifoTriggerTimeoutAndIdBits) {
    set(FCR, 0xC1);
    set(IER, IER_ERBFI);
    EXPECT_EQ(reg(IIR), IIR_FIFOS | IIR_NONE);
    line->feed("0123456789"); // below the trigger, nothing more coming
    EXPECT_EQ(reg(IIR), IIR_FIFOS | IIR_TIMEOUT);
    line->feed("abcdefghij");
    EXPECT_EQ(reg(IIR), IIR_FIFOS | IIR_RDA); // 16 held, 4 waiting on the line
    std::string got;
    while (reg(LSR) & LSR_DR) got.push_back(char(reg(RBR)));
    EXPECT_EQ(got, "0123456789abcdefghij");
    EXPECT_EQ(reg(IIR), IIR_FIFOS | IIR_NONE);
    // Without FIFOs one byte is held at a time.
    set(FCR, 0x00);
    line->feed("xy");
    EXPECT_EQ(reg(IIR), IIR_RDA);
    EXPECT_EQ(reg(RBR), 'x');
    EXPECT_EQ(reg(RBR), 'y');
    EXPECT_EQ(reg(LSR) & LSR_DR, 0);
}

// Resetting the transmit FIFO empties the transmitter at once: THR and the
// shift register empty, the bytes never reach the line, and the THR-empty
// interrupt pending while IER enables it.
TEST_F(UartTest, TransmitFifoResetEmptiesThrAndRaisesItsInterrupt) {
    for (uint8_t ier : {uint8_t(0), IER_ETBEI}) {
        SCOPED_TRACE(int(ier));
        u().reset();
        line->set_room(false);
        set(FCR, FCR_ENABLE);
        set(MCR, MCR_OUT2);
        set(IER, ier);
        reg(IIR); // takes back the interrupt of enabling ETBEI with THR empty
        for (char c : std::string("held")) set(THR, uint8_t(c));
        EXPECT_EQ(u().tx_count(), 4);
        EXPECT_FALSE(u().interrupt_out());
        set(FCR, FCR_ENABLE | FCR_TX_RESET);
        EXPECT_EQ(u().tx_count(), 0);
        EXPECT_EQ(u().interrupt_out(), ier != 0);
        EXPECT_EQ(reg(LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE | LSR_TEMT);
        EXPECT_EQ(reg(IIR), IIR_FIFOS | (ier ? IIR_THRE : IIR_NONE));
        line->set_room(true);
        EXPECT_EQ(line->sent, "");
    }
}

TEST_F(UartTest, ModemStatusDeltas) {
    EXPECT_EQ(reg(MSR), MSR_CTS | MSR_DSR | MSR_DCD | MSR_DCTS | MSR_DDSR | MSR_DDCD);
    EXPECT_EQ(reg(MSR), MSR_CTS | MSR_DSR | MSR_DCD);
    pc::Line::ModemInputs in = line->modem();
    in.ri = true;
    line->set_modem(in);
    EXPECT_EQ(reg(MSR) & 0x4F, MSR_RI); // the leading edge of RI gives no delta
    in.ri = false;
    in.dcd = false;
    line->set_modem(in);
    EXPECT_EQ(reg(MSR), MSR_CTS | MSR_DSR | MSR_TERI | MSR_DDCD);
}

TEST_F(UartTest, Out2GatesTheInterruptLine) {
    set(IER, IER_ERBFI);
    line->feed("q");
    EXPECT_FALSE(u().interrupt_out());
    EXPECT_EQ(m->pics().irr(0) & 0x10, 0);
    set(MCR, MCR_OUT2);
    EXPECT_TRUE(u().interrupt_out());
    EXPECT_EQ(m->pics().irr(0) & 0x10, 0x10);
    set(MCR, MCR_OUT2 | MCR_LOOP); // loopback disconnects it from the bus
    EXPECT_FALSE(u().interrupt_out());
    set(MCR, MCR_OUT2);
    reg(RBR);
    EXPECT_FALSE(u().interrupt_out());
    EXPECT_EQ(m->pics().irr(0) & 0x10, 0); // withdrawn before acknowledge
}

TEST_F(UartTest, DivisorLatchAndLineSide) {
    set(LCR, 0x83);
    set(DLL, 0x80);
    set(DLM, 0x01);
    EXPECT_EQ(reg(DLL), 0x80);
    EXPECT_EQ(reg(DLM), 0x01);
    set(LCR, 0x03);
    EXPECT_EQ(u().divisor(), 384);
    EXPECT_EQ(line->divisor, 384);
    EXPECT_EQ(line->lcr, 0x03);
    set(IER, 0x05);
    EXPECT_EQ(reg(IER), 0x05);
    set(SCR, 0x5A);
    EXPECT_EQ(reg(SCR), 0x5A);
    // DTR reaches the line (and opens a lazy device) only outside loopback.
    set(MCR, MCR_DTR | MCR_RTS | MCR_LOOP);
    EXPECT_FALSE(line->dtr);
    set(MCR, MCR_DTR | MCR_RTS);
    EXPECT_TRUE(line->dtr);
    EXPECT_TRUE(line->rts);
    EXPECT_EQ(line->activations, 1);
    set(THR, 'z');
    EXPECT_EQ(line->sent, "z");
}

TEST_F(UartTest, MasterResetClearsWhatTheDataSheetSays) {
    set(LCR, 0x83);
    set(DLL, 0x30);
    set(LCR, 0x1B);
    set(FCR, 0xC7);
    set(IER, 0x0F);
    set(SCR, 0x5A);
    set(MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    line->feed("xyz");
    reg(LSR);
    u().reset();
    EXPECT_EQ(reg(IER), 0x00);
    EXPECT_EQ(reg(IIR), IIR_NONE);
    EXPECT_EQ(u().fcr(), 0x00);
    EXPECT_EQ(reg(LCR), 0x00);
    EXPECT_EQ(reg(MCR), 0x00);
    EXPECT_EQ(reg(LSR), LSR_THRE | LSR_TEMT);
    EXPECT_EQ(reg(MSR) & 0x0F, 0); // the deltas; the inputs are the line's
    EXPECT_EQ(reg(SCR), 0x5A);     // kept, as the divisor latch is
    EXPECT_EQ(u().divisor(), 0x30);
    EXPECT_FALSE(line->dtr); // DTR and RTS fell with MCR
    EXPECT_FALSE(line->rts);
    EXPECT_FALSE(u().interrupt_out());
}

TEST_F(UartTest, ResetOfThe8259PairKeepsTheWiresLevels) {
    set(IER, IER_ERBFI);
    set(MCR, MCR_OUT2);
    outportb(0x21, 0xEF);
    line->feed("q");
    EXPECT_EQ(m->pics().acknowledge(), 0x0C); // as the processor's INTA
    EXPECT_EQ(m->pics().isr(0), 0x10);
    m->pics().reset();
    EXPECT_EQ(m->pics().imr(0), 0xF8);
    EXPECT_EQ(m->pics().imr(1), 0xFF);
    EXPECT_EQ(m->pics().isr(0), 0);
    EXPECT_EQ(m->pics().irr(0), 0);
    EXPECT_TRUE(u().interrupt_out()); // the card still holds its line
    reg(RBR);
    EXPECT_FALSE(u().interrupt_out());
}

TEST_F(UartTest, TransmitterHoldsWhileTheLineIsFull) {
    set(FCR, 0x01);
    line->set_room(false);
    for (char c : std::string("0123456789abcdefXY")) set(THR, uint8_t(c));
    EXPECT_EQ(reg(LSR) & LSR_THRE, 0);
    EXPECT_EQ(line->sent, "");
    line->set_room(true);
    EXPECT_EQ(line->sent, "0123456789abcdef"); // 16 held, the rest lost
    EXPECT_NE(reg(LSR) & LSR_THRE, 0);
}

TEST(Pic, MaskPriorityCascadeAndEoi) {
    pc::Pic8259Pair pic;
    EXPECT_EQ(pic.in(0x21), 0xF8);
    EXPECT_EQ(pic.in(0xA1), 0xFF);
    pic.raise(4);
    EXPECT_FALSE(pic.acknowledge()); // masked
    pic.out(0x21, 0xE8);             // unmask line 4
    pic.raise(3);                    // masked still
    EXPECT_EQ(pic.acknowledge(), 0x0C);
    EXPECT_FALSE(pic.acknowledge()); // in service
    pic.raise(10);
    pic.out(0xA1, 0xFB); // unmask line 10
    // Line 10 comes through the cascade on line 2, above line 4 in priority.
    EXPECT_EQ(pic.acknowledge(), 0x72);
    EXPECT_EQ(pic.isr(0), 0x14);
    EXPECT_EQ(pic.isr(1), 0x04);
    pic.out(0xA0, 0x20);
    pic.out(0x20, 0x20); // clears line 2, the highest in service
    EXPECT_EQ(pic.isr(0), 0x10);
    EXPECT_EQ(pic.isr(1), 0);
    pic.out(0x20, 0x64); // specific EOI for line 4
    EXPECT_EQ(pic.isr(0), 0);
    // OCW3 selects what the command port reads.
    pic.raise(5);
    pic.out(0x20, 0x0A);
    EXPECT_EQ(pic.in(0x20), 0x20 | 0x08);
    pic.out(0x20, 0x0B);
    EXPECT_EQ(pic.in(0x20), 0x00);
    // Two devices on one line: it stays up until both let go.
    pic.lower(4);
    pic.out(0x21, 0x00);
    pic.lower(5);
    pic.lower(3);
    pic.raise(4);
    pic.raise(4);
    pic.lower(4);
    EXPECT_EQ(pic.acknowledge(), 0x0C);
    // Re-initialised with another vector base.
    pic.out(0x20, 0x11);
    pic.out(0x21, 0x50);
    pic.out(0x21, 0x04);
    pic.out(0x21, 0x01);
    pic.raise(7);
    EXPECT_EQ(pic.acknowledge(), 0x57);
}

TEST(Machine, DeliversTheUartInterruptOnlyWithTheFlagSet) {
    pc::Machine& m = pc::install_test_machine();
    pc::MemoryLine& l = pc::attach_memory_line(m, 0);
    static int calls;
    calls = 0;
    setvect(0x0C, [] {
        ++calls;
        while (inportb(0x3FD) & 1) inportb(0x3F8);
        outportb(0x20, 0x20);
    });
    outportb(0x3F9, 0x01);
    outportb(0x3FC, 0x0B);
    outportb(0x21, uint8_t(inportb(0x21) & ~0x10));
    disable();
    l.feed("abc");
    inportb(0x3FE);
    EXPECT_EQ(calls, 0);
    enable();
    EXPECT_EQ(calls, 1);
    l.feed("d");
    m.boundary();
    EXPECT_EQ(calls, 2);
}

} // namespace
