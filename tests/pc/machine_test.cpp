// The machine: interrupt vectors, DOS memory, the video and keyboard BIOS
// and the manual clock.
#include "pc/crt.h"
#include "pc/hw.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

namespace {

// Drives the emulated machine the way a DOS program does, through software interrupts and the
// DOS-style library calls, and checks what comes back. SetUp installs a fresh machine for each
// test, and calls such as int86 act on that installed machine, so a key pushed through m is the
// one INT 16h returns. Results are read from the registers, from video memory or from the
// machine's own state.
class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override { m = &pc::install_test_machine(); }
    pc::Machine* m = nullptr;
};

TEST_F(MachineTest, VectorsRoundTripAndRoutinesRun) {
    // Static, so that the handler can be a plain lambda without a capture; set to zero below
    // because a static outlives one run of the test.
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

// DOS memory (INT 21h AH 48h and 49h): blocks first fit below the video
// memory, a freed block used again, and a request too big refused with the
// largest free block.
TEST_F(MachineTest, ConventionalMemoryBlocks) {
    auto allocate = [](uint16_t paras, uint16_t& largest) -> uint16_t {
        REGS r{};
        r.h.ah = 0x48;
        r.x.bx = paras;
        int86(0x21, &r, &r);
        // BX comes back as the largest free block when a request is refused; the carry flag tells
        // refusal from success.
        largest = r.x.bx;
        return r.x.cflag ? 0 : r.x.ax;
    };
    auto release = [](uint16_t seg) {
        REGS r{};
        SREGS s{};
        r.h.ah = 0x49;
        s.es = seg;
        int86x(0x21, &r, &r, &s);
        return r.x.cflag == 0;
    };
    uint16_t largest = 0;
    uint16_t a = allocate(16, largest), b = allocate(0x100, largest);
    ASSERT_NE(a, 0);
    EXPECT_EQ(b, a + 16);
    EXPECT_EQ(allocate(0xA000, largest), 0);
    // Memory ends at paragraph 0xA000 and b is the last block, so the free space runs from b +
    // 0x100 up to there.
    EXPECT_EQ(largest, 0xA000 - (b + 0x100));
    EXPECT_TRUE(release(a));
    EXPECT_FALSE(release(a));
    // Takes half of the 16 paragraphs a had, leaving a gap of 8.
    EXPECT_EQ(allocate(8, largest), a);
    EXPECT_EQ(allocate(16, largest), b + 0x100); // the gap left is too small
    pokeb(a, 0, 0x5A);
    EXPECT_EQ(*MK_FP(a, 0), 0x5A);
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
    // 288 is 256 + 0x20: an extended key has 0 in AL and its scan code, 0x20, in AH.
    EXPECT_EQ(r.h.ah, 0x20);
}

TEST_F(MachineTest, ConsoleWritesThroughTeletype) {
    dos::printf("Hi\n");
    const uint8_t* scr = MK_FP(0xB800, 0);
    EXPECT_EQ(scr[0], 'H');
    // Cells are character and attribute pairs, so the second character is at offset 2.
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
    // The BIOS clock runs at about 18.2 ticks a second and counts from midnight, so one second
    // after it gives 18.
    EXPECT_EQ(t1, 18u);
}

} // namespace
