// The two 8259 programmable interrupt controllers of an AT: the master at
// 0x20/0x21 serving lines 0-7 (vectors 0x08-0x0F) and the slave at 0xA0/0xA1
// serving lines 8-15 (vectors 0x70-0x77), cascaded on the master's line 2.
//
// Edge-triggered, fully nested mode, as the BIOS programs them: a rising
// request line sets its request bit; acknowledging moves the highest-priority
// unmasked request into service; an end of interrupt (OCW2) clears it. A
// request line that falls before it is acknowledged withdraws its request.
#pragma once

#include "board/irq.h"
#include "board/machine.h"

#include <array>
#include <cstdint>
#include <optional>

namespace pc {

class Pic8259Pair : public IoDevice,
                    public InterruptController,
                    public IrqInput,
                    public Machine::Owned {
  public:
    Pic8259Pair() { reset(); }

    // The state the BIOS leaves them in after its start-up: vectors 08h and
    // 70h, timer, keyboard and the cascade unmasked on the master, the slave
    // all masked, nothing requested or in service.
    void reset();

    // Request inputs IR0-IR15 (the slave's IR0-IR7 as 8-15), driven by the
    // devices' interrupt lines. Several lines may share an input (COM1 and
    // COM3 on 4): the input is high while any of them holds it.
    void raise(int line) override;
    void lower(int line) override;

    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
    std::optional<int> acknowledge() override;

    // Request lines that rise and fall, and ends of interrupt, go to the
    // machine's trace while it has one.
    void set_trace(Trace* trace) { trace_ = trace; }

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
    // Request line 0-15 of input `input` of chip `c`.
    int line_of(const Chip& c, int input) const { return (&c == &chips_[1] ? 8 : 0) + input; }
    void note_requests() { requested_ = chips_[0].irr || chips_[1].irr; }
    void data(Chip& c, uint8_t value);

    std::array<Chip, 2> chips_;
    std::array<uint8_t, 16> holders_{}; // devices holding each request line high
    Trace* trace_ = nullptr;
};

} // namespace pc
