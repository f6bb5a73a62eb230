// The free functions of pc/hw.h, acting on the installed machine.
#include "pc/hw.h"

#include "board/machine.h"

#include <cstdlib>

uint8_t inportb(uint16_t port) {
    return pc::machine().in(port);
}
void outportb(uint16_t port, uint8_t value) {
    pc::machine().out(port, value);
}

size_t outportsb(uint16_t port, const uint8_t* s, size_t n) {
    return pc::machine().out_string(port, s, n);
}

void disable() {
    pc::machine().set_interrupt_flag(false);
}
void enable() {
    pc::machine().set_interrupt_flag(true);
}

pc::FarAddr getvect(int vector) {
    pc::machine().boundary();
    return pc::machine().vector(vector);
}

void setvect(int vector, pc::FarAddr entry) {
    pc::machine().boundary();
    pc::machine().set_vector(vector, entry);
}

void setvect(int vector, pc::isr_t routine) {
    pc::Machine& m = pc::machine();
    m.boundary();
    m.set_vector(vector, m.add_routine(routine));
}

int int86(int vector, REGS* in, REGS* out) {
    // In place when the caller gives one block for both, as most do.
    if (in != out) *out = *in;
    out->x.cflag = 0;
    pc::machine().interrupt(vector, *out);
    return out->x.ax;
}

int int86x(int vector, REGS* in, REGS* out, SREGS* segs) {
    if (in != out) *out = *in;
    out->x.cflag = 0;
    pc::machine().interrupt(vector, *out, segs);
    return out->x.ax;
}

uint8_t* MK_FP(uint16_t seg, uint16_t off) {
    return pc::machine().mem(pc::FarAddr{seg, off});
}

uint8_t peekb(uint16_t seg, uint16_t off) {
    return *MK_FP(seg, off);
}

uint16_t peek(uint16_t seg, uint16_t off) {
    return uint16_t(peekb(seg, off) | peekb(seg, uint16_t(off + 1)) << 8);
}

void pokeb(uint16_t seg, uint16_t off, uint8_t value) {
    *MK_FP(seg, off) = value;
}

void poke(uint16_t seg, uint16_t off, uint16_t value) {
    pokeb(seg, off, uint8_t(value));
    pokeb(seg, uint16_t(off + 1), uint8_t(value >> 8));
}

uint32_t bios_ticks() {
    pc::Machine& m = pc::machine();
    m.boundary();
    m.update_bda();
    const uint8_t* p = m.mem(0x46C);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t event_count() {
    return pc::machine().news();
}

void event_wait(uint32_t max_us) {
    pc::machine().wait_event_us(int64_t(max_us));
}

void os2_idle_halt() {
    pc::Machine& m = pc::machine();
    ++m.probes().os2_idle_calls;
    if (m.probes().dos_major < 20) {
        // HLT outside OS/2 with interrupts on waits for the next interrupt;
        // with no OS/2 supervisor to step over the signature bytes, the
        // bytes 0x35 0xCA would then run as code. Stop here instead.
        std::abort();
    }
    m.wait_us(10000);
}
