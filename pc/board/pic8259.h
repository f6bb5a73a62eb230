// The two 8259 programmable interrupt controllers of an AT: the master at
// 0x20/0x21 serving lines 0-7 (vectors 0x08-0x0F) and the slave at 0xA0/0xA1
// serving lines 8-15 (vectors 0x70-0x77), cascaded on the master's line 2.
//
// Edge-triggered, fully nested mode, as the BIOS programs them: a rising
// request line sets its request bit; acknowledging moves the highest-priority
// unmasked request into service; an end of interrupt (OCW2) clears it. A
// request line that falls before it is acknowledged withdraws its request.
#pragma once

#include "board/machine.h"

#include <array>
#include <cstdint>
#include <optional>

namespace pc {

class Pic8259Pair : public IoDevice, public InterruptController, public Machine::Owned {
  public:
    Pic8259Pair();

    // A device drives request line 0-15. Several devices may share a line
    // (COM1 and COM3 on line 4): the line is high while any of them holds it.
    void raise(int line);
    void lower(int line);

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
    std::optional<int> acknowledge() override;

    // Register state, for tests: 0 = master, 1 = slave.
    uint8_t imr(int chip) const { return chips_[chip].imr; }
    uint8_t irr(int chip) const { return chips_[chip].irr; }
    uint8_t isr(int chip) const { return chips_[chip].isr; }

  private:
    struct Chip {
        uint8_t imr = 0xFF;
        uint8_t irr = 0;
        uint8_t isr = 0;
        uint8_t vector_base = 0;
        bool read_isr = false; // OCW3: the command port reads ISR, else IRR
        int init_step = 0;     // 0 = operating; 2, 3, 4 = the ICW expected next
        bool expect_icw4 = false;
    };
    // The highest-priority line of `chip` that may be acknowledged, or -1.
    int serviceable(int chip) const;
    void command(Chip& c, uint8_t value);
    void note_requests() { requested_ = chips_[0].irr || chips_[1].irr; }
    void data(Chip& c, uint8_t value);

    std::array<Chip, 2> chips_;
    std::array<uint8_t, 16> holders_{}; // devices holding each request line high
};

} // namespace pc
