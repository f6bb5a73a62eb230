#include "board/pic8259.h"

#include <bit>

namespace pc {

namespace {

constexpr int kCascadeLine = 2;
static_assert(sizeof(std::optional<int>) == sizeof(uint64_t));

// The lowest set bit's number (the highest priority in fully nested mode), or
// 8 when none is set.
int lowest_bit(uint8_t v) {
    for (int i = 0; i < 8; ++i)
        if (v & (1u << i)) return i;
    return 8;
}

} // namespace

Pic8259Pair::Pic8259Pair() {
    // As the BIOS leaves them: timer, keyboard and the cascade unmasked on the
    // master (lines 3-7 masked); everything on the slave masked.
    chips_[0].imr = 0xF8;
    chips_[0].vector_base = 0x08;
    chips_[1].imr = 0xFF;
    chips_[1].vector_base = 0x70;
}

void Pic8259Pair::raise(int line) {
    line &= 15;
    if (holders_[line]++ == 0) chips_[line >> 3].irr |= uint8_t(1u << (line & 7));
    note_requests();
}

void Pic8259Pair::lower(int line) {
    line &= 15;
    if (holders_[line] == 0) return;
    if (--holders_[line] == 0) chips_[line >> 3].irr &= uint8_t(~(1u << (line & 7)));
    note_requests();
}

int Pic8259Pair::serviceable(int chip) const {
    const Chip& c = chips_[chip];
    uint8_t req = c.irr & uint8_t(~c.imr);
    if (chip == 0 && serviceable(1) >= 0 && !(c.imr & (1u << kCascadeLine)))
        req |= 1u << kCascadeLine;
    int line = lowest_bit(req);
    if (line == 8 || line >= lowest_bit(c.isr)) return -1;
    return line;
}

std::optional<int> Pic8259Pair::acknowledge() {
    Chip& master = chips_[0];
    // The quick answer for the usual case, asked at every port access:
    // nothing requested anywhere. Built as one full-width value: GCC makes
    // std::nullopt with a one-byte store and an eight-byte load, which stalls.
    if (!master.irr && !chips_[1].irr) return std::bit_cast<std::optional<int>>(uint64_t(0));
    int line = serviceable(0);
    if (line < 0) return std::nullopt;
    master.isr |= uint8_t(1u << line);
    if (line != kCascadeLine || !(chips_[1].irr & ~chips_[1].imr)) {
        master.irr &= uint8_t(~(1u << line));
        note_requests();
        return master.vector_base + line;
    }
    Chip& slave = chips_[1];
    int s = serviceable(1);
    slave.irr &= uint8_t(~(1u << s));
    slave.isr |= uint8_t(1u << s);
    note_requests();
    return slave.vector_base + s;
}

void Pic8259Pair::command(Chip& c, uint8_t value) {
    if (value & 0x10) { // ICW1: start of initialisation
        c.imr = 0;
        c.isr = 0;
        c.irr = 0;
        note_requests();
        c.read_isr = false;
        c.expect_icw4 = value & 0x01;
        c.init_step = 2;
        return;
    }
    if (value & 0x08) { // OCW3
        if ((value & 0x02) != 0) c.read_isr = (value & 0x01) != 0;
        return;
    }
    // OCW2
    switch (value >> 5) {
    case 1: // non-specific end of interrupt
    case 5: // the same, rotating priority (treated as fixed)
        if (int b = lowest_bit(c.isr); b < 8) c.isr &= uint8_t(~(1u << b));
        break;
    case 3: // specific end of interrupt
    case 7: c.isr &= uint8_t(~(1u << (value & 7))); break;
    default: break;
    }
}

void Pic8259Pair::data(Chip& c, uint8_t value) {
    switch (c.init_step) {
    case 2:
        c.vector_base = value & 0xF8;
        c.init_step = 3;
        return;
    case 3: c.init_step = c.expect_icw4 ? 4 : 0; return;
    case 4: c.init_step = 0; return;
    default: c.imr = value; return;
    }
}

uint8_t Pic8259Pair::in(uint16_t port) {
    Chip& c = chips_[(port & 0x80) ? 1 : 0];
    if (port & 1) return c.imr;
    return c.read_isr ? c.isr : c.irr;
}

void Pic8259Pair::out(uint16_t port, uint8_t value) {
    Chip& c = chips_[(port & 0x80) ? 1 : 0];
    if (port & 1)
        data(c, value);
    else
        command(c, value);
}

} // namespace pc
