#include "pc/crt.h"
#include "pc/hw.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

namespace {

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override { m = &pc::install_test_machine(); }
    pc::Machine* m = nullptr;
};

TEST_F(MachineTest, VectorsRoundTripAndRoutinesRun) {
    static int calls;
    calls = 0;
    pc::FarAddr old = getvect(0x0C);
    setvect(0x0C, [] { ++calls; });
    EXPECT_NE(getvect(0x0C), old);
    REGS r{};
    int86(0x0C, &r, &r);
    EXPECT_EQ(calls, 1);
    setvect(0x0C, old);
    EXPECT_EQ(getvect(0x0C), old);
}

TEST_F(MachineTest, VideoBiosCursorAndMode) {
    REGS r{};
    r.h.ah = 0x0F;
    int86(0x10, &r, &r);
    EXPECT_EQ(r.h.al, 3);
    r.h.ah = 0x02;
    r.h.bh = 0;
    r.h.dh = 4;
    r.h.dl = 9;
    int86(0x10, &r, &r);
    r = REGS{};
    r.h.ah = 0x03;
    int86(0x10, &r, &r);
    EXPECT_EQ(r.h.dh, 4);
    EXPECT_EQ(r.h.dl, 9);
}

TEST_F(MachineTest, KeyboardBiosPeekAndRead) {
    REGS r{};
    r.h.ah = 0x01;
    int86(0x16, &r, &r);
    EXPECT_TRUE(r.x.flags & FLAG_ZERO);
    m->keys().push_extended(288);
    r.h.ah = 0x01;
    int86(0x16, &r, &r);
    EXPECT_FALSE(r.x.flags & FLAG_ZERO);
    r.h.ah = 0x00;
    int86(0x16, &r, &r);
    EXPECT_EQ(r.h.al, 0);
    EXPECT_EQ(r.h.ah, 0x20);
}

TEST_F(MachineTest, ConsoleWritesThroughTeletype) {
    dos::printf("Hi\n");
    const uint8_t* scr = MK_FP(0xB800, 0);
    EXPECT_EQ(scr[0], 'H');
    EXPECT_EQ(scr[2], 'i');
    EXPECT_EQ(m->video().cursor_row, 1);
    EXPECT_EQ(m->video().cursor_col, 0);
}

TEST_F(MachineTest, ManualClockDrivesDelayAndTicks) {
    m->manual_clock()->set_local(2026, 12, 22, 0, 0, 0);
    uint32_t t0 = bios_ticks();
    dos::delay(1000);
    uint32_t t1 = bios_ticks();
    EXPECT_EQ(t0, 0u);
    EXPECT_EQ(t1, 18u);
}

} // namespace
