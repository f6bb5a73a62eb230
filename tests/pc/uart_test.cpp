// The 16550 at the register level.
#include "tests/pc/com1_registers.h"

#include "pc/hostline.h"
#include "pc/hw.h"
#include "pc/machine.h"
#include "pc/pic8259.h"
#include "pc/uart16550.h"

#include <gtest/gtest.h>

namespace {

using namespace pc::uart;

class UartTest : public testpc::Com1Registers {};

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

} // namespace
