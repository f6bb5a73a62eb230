// The stand-in PC's hardware interface: I/O ports, the interrupt flag and
// vector table, software interrupts with a register block, and real-mode
// memory (BIOS data area, video memory, driver entry points).
//
// These are the calls a DOS program makes to reach the machine. Every one of
// them is an "instruction boundary": before it acts, the machine moves what
// the host lines have ready into the devices and, when the interrupt flag is
// set, delivers a pending hardware interrupt.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "REGS overlays byte registers on word registers as an x86 does");

struct WORDREGS {
    uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
    uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
// The register block of a software interrupt, as DOS compilers define it.
union REGS {
    WORDREGS x;
    BYTEREGS h;
};

// The segment registers of a software interrupt, as DOS compilers define
// them (ES for a call that takes a buffer at ES:DI).
struct SREGS {
    uint16_t es, cs, ss, ds;
};

// Bits of REGS::x.flags.
constexpr uint16_t FLAG_CARRY = 0x0001;
constexpr uint16_t FLAG_ZERO = 0x0040;
constexpr uint16_t FLAG_INTERRUPT = 0x0200;

namespace pc {

// A real-mode address. Interrupt vectors hold these.
struct FarAddr {
    uint16_t seg = 0;
    uint16_t off = 0;
    uint32_t linear() const { return (uint32_t(seg) << 4) + off; }
    friend bool operator==(FarAddr, FarAddr) = default;
};

// An interrupt routine of the program (what DOS compilers call an
// `interrupt` function): no arguments, no result.
using isr_t = void (*)();

} // namespace pc

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
// String output (REP OUTSB): the `n` bytes of `s` to one port in turn, each
// as outportb would write it. The string ends early, after a byte during
// which anything came in (event_count() moved, or an interrupt request came
// up), so that the program can look before it goes on. Returns how many
// bytes were written: all `n`, or fewer only for that reason.
size_t outportsb(uint16_t port, const uint8_t* s, size_t n);

// The processor's interrupt flag. enable() delivers what is pending.
void disable();
void enable();

pc::FarAddr getvect(int vector);
void setvect(int vector, pc::FarAddr entry);
// Installs a routine of the program: it gets an entry address in memory and
// the vector points there.
void setvect(int vector, pc::isr_t routine);

// Raises software interrupt `vector` with the registers in `in`; the result
// is in `out` (which may be `in`). Returns AX.
int int86(int vector, REGS* in, REGS* out);
// The same with the segment registers in `segs`, which take what the
// interrupt leaves in them.
int int86x(int vector, REGS* in, REGS* out, SREGS* segs);

// Real-mode memory, 1 MiB plus the high memory area. MK_FP gives a pointer
// into it; peek/poke read and write little-endian words and bytes.
uint8_t* MK_FP(uint16_t seg, uint16_t off);
uint8_t peekb(uint16_t seg, uint16_t off);
uint16_t peek(uint16_t seg, uint16_t off);
void pokeb(uint16_t seg, uint16_t off, uint8_t value);
void poke(uint16_t seg, uint16_t off, uint16_t value);

// The BIOS timer tick count at 0040:006C, brought up to date first.
uint32_t bios_ticks();

// A count that moves whenever a key, a received byte, a modem line change or
// a hang-up may have come in (the machine looked at the host, delivered an
// interrupt or waited). While it stands still, a test of the keyboard, the
// receive buffer or the carrier would answer as it did last time.
uint32_t event_count();

// Gives up the processor until the machine has news for the program (a key,
// a byte on a line, room on a line that was holding output back, a modem
// line change, a hang-up) or `max_us` has passed, like a BIOS wait that an
// event ends early. Whatever came is in the devices on return, and a pending
// interrupt has been delivered. Waits for a held line or a key block here
// instead of spinning on a status register.
void event_wait(uint32_t max_us);

// The OS/2 idle request: HLT followed by the bytes 0x35 0xCA, with AX = 1 and
// DX = 0. Only the OS/2 supervisor steps over it; on any other machine it
// halts the program, as real hardware would.
void os2_idle_halt();
