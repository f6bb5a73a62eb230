// The 8259 pair at the register level, and an interrupt's way from the
// 16550 through the pair to the processor.
#include "tests/pc/com1_registers.h"

#include "pc/hostline.h"
#include "pc/hw.h"
#include "pc/machine.h"
#include "pc/pic8259.h"
#include "pc/uart16550.h"

#include <gtest/gtest.h>

namespace {

using namespace pc::uart;

// The 16550's interrupt output wired to IRQ 4 of the pair.
class PicWiring : public testpc::Com1Registers {};

TEST_F(PicWiring, ResetOfThe8259PairKeepsTheWiresLevels) {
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
