// COM1's 16550 on a memory line of the test machine, reached through its
// I/O ports with interrupts off: the registers only, no routine runs.
#pragma once

#include "pc/hostline.h"
#include "pc/hw.h"
#include "pc/machine.h"
#include "pc/uart16550.h"

#include <gtest/gtest.h>

namespace testpc {

class Com1Registers : public ::testing::Test {
  protected:
    static constexpr uint16_t B = 0x3F8;
    void SetUp() override {
        m = &pc::install_test_machine();
        line = &pc::attach_memory_line(*m, 0);
        disable();
    }
    uint8_t reg(uint16_t off) { return inportb(uint16_t(B + off)); }
    void set(uint16_t off, uint8_t v) { outportb(uint16_t(B + off), v); }
    pc::Uart16550& u() { return m->uart(0); }
    pc::Machine* m = nullptr;
    pc::MemoryLine* line = nullptr;
};

} // namespace testpc
