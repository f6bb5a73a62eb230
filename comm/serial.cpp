// The direct UART path: the port and interrupt-line table, the receive
// interrupt routine filling a 1024-byte ring, and polled transmission with
// CTS and XON/XOFF flow control.
#include "comm/serial.h"
#include "comm/tdcomm.h"

#include "pc/hw.h"

// Given their start-up values by ResetUartState, below.
int16_t port_open;

volatile uint8_t inbuff[1024];
volatile uint16_t eibuff;
volatile uint16_t sibuff;
volatile int16_t tx_xonoff;
int16_t tx_purge;
int32_t (*TDCommHoldWatch)(int16_t first);

namespace {

// UART registers (offsets from base) and bits.
constexpr uint16_t RBR = 0, THR = 0, IER = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6;
constexpr uint8_t LSR_DR = 0x01, LSR_THRE = 0x20;
constexpr uint8_t MSR_CTS = 0x10, MSR_DCD = 0x80;
constexpr uint8_t MCR_DTR_RTS_OUT2 = 0x0B;
constexpr uint8_t XON = 0x11, XOFF = 0x13;
constexpr uint8_t EOI = 0x20;
// How long a pass of a held wait blocks when no watch says otherwise.
constexpr int32_t kHeldLookMs = 1000;

uint16_t base;
int16_t irq;          // the vector the line raises
uint16_t pic_address; // 0x20 (master) or 0xA0 (slave)
uint8_t pic_mask;
int16_t ATIRQ;
pc::FarAddr oldvect;
const int16_t tx_rts = 1;
const int16_t tx_xon = 1;

struct PortEntry {
    uint16_t base;
    int16_t line;
};
constexpr PortEntry kPorts[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

int16_t vector_of_line(int16_t line) {
    return int16_t(line < 8 ? line + 8 : line + 0x68);
}

// The event count when TransmitReady last found the line ready (DTR, RTS and
// OUT2 raised, CTS up, no XOFF, the holding register empty), taken before
// its tests. While the count stands still nothing those tests look at can
// have changed, so the next byte needs only the holding register empty.
bool ready_known;
uint32_t ready_events;

} // namespace

void ResetUartState() {
    port_open = 0;
    base = 0;
    irq = 0;
    pic_address = 0;
    pic_mask = 0;
    ATIRQ = 0;
    oldvect = {};
    for (auto& b : inbuff) b = 0;
    eibuff = 0;
    sibuff = 0;
    tx_xonoff = 0;
    tx_purge = 0;
    ready_known = false;
    ready_events = 0;
    TDCommHoldWatch = nullptr;
}

void HeldLinePass(int16_t& first) {
    int32_t ms = TDCommHoldWatch ? TDCommHoldWatch(first) : kHeldLookMs;
    first = 0;
    if (tx_purge) return;
    if (ms < 1) ms = 1;
    event_wait(uint32_t(ms) * 1000u);
}

void handler() {
    if ((inportb(uint16_t(base + IIR)) & 7) == 4) {
        // Drain everything the UART holds. An XON or XOFF byte does not end
        // the drain: with the FIFO on, bytes left behind it could hold the
        // UART's line high across the end of interrupt, and the
        // edge-triggered controller would then raise no further interrupt.
        do {
            uint8_t c = inportb(uint16_t(base + RBR));
            if (tx_xon && c == XOFF) {
                tx_xonoff = 1;
            } else if (tx_xon && c == XON) {
                tx_xonoff = 0;
            } else {
                // A full ring keeps what it holds: the newest byte is the
                // one lost.
                tx_xonoff = 0;
                uint16_t e = eibuff;
                uint16_t next = uint16_t((e + 1) & 1023);
                if (next != sibuff) {
                    inbuff[e] = c;
                    eibuff = next;
                }
            }
        } while (inportb(uint16_t(base + LSR)) & LSR_DR);
    }
    if (ATIRQ) outportb(0xA0, EOI);
    outportb(0x20, EOI);
}

void UartOpen(int16_t port) {
    if (port_open || port < 1 || port > 4) return;
    ATIRQ = TDNonStandardIRQ > 7 ? 1 : 0;
    pic_address = ATIRQ ? 0xA0 : 0x20;
    const PortEntry& entry = kPorts[port - 1];
    base = entry.base;
    int16_t line = TDNonStandardIRQ ? TDNonStandardIRQ : entry.line;
    irq = vector_of_line(line);
    pic_mask = uint8_t(1u << (line % 8));

    inportb(uint16_t(base + RBR));
    inportb(uint16_t(base + IIR));

    disable();
    oldvect = getvect(irq);
    setvect(irq, handler);
    eibuff = 0;
    sibuff = 0;
    tx_purge = 0;
    ready_known = false;
    outportb(uint16_t(base + MCR), uint8_t(inportb(uint16_t(base + MCR)) | MCR_DTR_RTS_OUT2));
    outportb(uint16_t(base + IER), 0x01);
    outportb(uint16_t(pic_address + 1), uint8_t(inportb(uint16_t(pic_address + 1)) & ~pic_mask));
    enable();

    port_open = 1; // before the FIFO, which touches no port while closed
    UartSetFIFO(14);
}

void UartClose() {
    if (!port_open) return;
    UartSetFIFO(0);
    port_open = 0;
    ready_known = false;
    disable();
    outportb(uint16_t(pic_address + 1), uint8_t(inportb(uint16_t(pic_address + 1)) | pic_mask));
    outportb(uint16_t(base + IER), 0x00);
    outportb(uint16_t(base + MCR), uint8_t(inportb(uint16_t(base + MCR)) & 0xF7));
    setvect(irq, oldvect);
    enable();
    outportb(uint16_t(base + MCR), uint8_t(inportb(uint16_t(base + MCR)) & 0xFD));
}

void UartSetBaudRate(int32_t rate) {
    if (!port_open || rate == 0) return;
    uint16_t divisor = uint16_t(int32_t(115200) / rate);
    disable();
    uint8_t lcr = inportb(uint16_t(base + LCR));
    outportb(uint16_t(base + LCR), uint8_t(lcr | 0x80));
    outportb(uint16_t(base + 0), uint8_t(divisor & 0xFF));
    outportb(uint16_t(base + 1), uint8_t(divisor >> 8));
    outportb(uint16_t(base + LCR), lcr);
    enable();
}

void UartSetDataFormat(int16_t databits, int16_t parity, int16_t stopbits) {
    if (!port_open) return;
    if (parity < 0 || parity > 2 || databits < 5 || databits > 8 || stopbits < 1 || stopbits > 2)
        return;
    uint8_t lcr = uint8_t(databits - 5);
    if (stopbits == 2) lcr |= 0x04;
    if (parity == 1) lcr |= 0x18;
    if (parity == 2) lcr |= 0x08;
    disable();
    outportb(uint16_t(base + LCR), lcr);
    enable();
}

void UartSetFIFO(int16_t level) {
    if (!port_open) return;
    uint8_t v = 0x00;
    switch (level) {
    case 1: v = 0x01; break;
    case 4: v = 0x41; break;
    case 8: v = 0x81; break;
    case 14: v = 0xC1; break;
    default: break;
    }
    outportb(uint16_t(base + FCR), v);
}

int16_t UartIsCarrier() {
    if (!port_open) return 0; // no port, no caller
    return (inportb(uint16_t(base + MSR)) & MSR_DCD) ? 1 : 0;
}

int16_t UartKeyPressed() {
    return sibuff != eibuff ? 1 : 0;
}

int16_t TDCommGetch8250() {
    uint16_t s = sibuff;
    if (s == eibuff) return -1;
    int16_t c = inbuff[s];
    sibuff = uint16_t((s + 1) & 1023);
    return c;
}

namespace {

// The driver's tests before a byte goes out: DTR and RTS (and OUT2) raised
// again, then CTS, XON and an empty holding register waited for. False when
// the byte is to be given up: carrier gone or the output purged.
//
// Each wait keeps its register test; while it has to go round it gives up
// the processor until the line moves (HeldLinePass). A held byte is given up
// only when carrier is gone or the output was purged.
bool TransmitReady() {
    if (ready_known && event_count() == ready_events &&
        (inportb(uint16_t(base + LSR)) & LSR_THRE) && event_count() == ready_events)
        return true;
    ready_known = false;
    uint32_t events = event_count();
    int16_t first = 1;
    auto carrier = [] { return (inportb(uint16_t(base + MSR)) & MSR_DCD) != 0; };
    outportb(uint16_t(base + MCR), uint8_t(inportb(uint16_t(base + MCR)) | MCR_DTR_RTS_OUT2));
    if (tx_rts) {
        while (!(inportb(uint16_t(base + MSR)) & MSR_CTS)) {
            if (!carrier() || tx_purge) return false;
            HeldLinePass(first);
        }
    }
    if (tx_xon) {
        while (tx_xonoff && (inportb(uint16_t(base + MSR)) & MSR_DCD)) {
            if (tx_purge) return false;
            HeldLinePass(first);
        }
    }
    while (!(inportb(uint16_t(base + LSR)) & LSR_THRE)) {
        if (!carrier() || tx_purge) return false;
        HeldLinePass(first);
    }
    ready_known = true;
    ready_events = events;
    return true;
}

void Transmit(uint8_t c) {
    disable();
    outportb(uint16_t(base + THR), c);
    enable();
}

} // namespace

void TDCommPutch8250(int16_t c) {
    if (!port_open || tx_purge) return;
    if (TransmitReady()) Transmit(uint8_t(c));
}

size_t TDCommPutRun8250(const uint8_t* s, size_t n) {
    if (n == 0) return 0;
    if (!port_open || tx_purge) return n;
    if (!TransmitReady()) return 1;
    // The holding register is empty; with the FIFO on (IIR bits 6 and 7) the
    // whole transmit FIFO is. While nothing comes in (the event count stands
    // still) CTS, XOFF and carrier are as they were just tested, so the
    // bytes that fit go out without asking again, and each next FIFO's worth
    // needs only the holding register empty again (LSR), as a driver filling
    // its FIFO on each THRE does. Anything that comes in ends the run after
    // the byte it came with (enable() delivers it, which moves the count),
    // and the next byte is tested in full, as a byte on its own would be.
    uint32_t events = event_count();
    size_t room = (inportb(uint16_t(base + IIR)) & 0xC0) == 0xC0 ? 16 : 1;
    size_t sent = 0;
    for (;;) {
        size_t chunk = n - sent < room ? n - sent : room;
        disable();
        size_t took = outportsb(uint16_t(base + THR), s + sent, chunk);
        enable();
        sent += took;
        if (took < chunk || sent == n) break;
        if (!(inportb(uint16_t(base + LSR)) & LSR_THRE) || event_count() != events) break;
    }
    return sent;
}
