// The FOSSIL path: the driver found by its signature behind interrupt 14h,
// and the FOSSIL form of each TDComm operation that has one, through the
// driver's functions for the door's port.
#include "comm/fossil.h"
#include "comm/serial.h"
#include "comm/tdcomm.h"

#include "pc/hw.h"

#include <cstring>

uint16_t fossil_block_segment; // 0 from TDCommResetState

namespace {

// One FOSSIL call for the door's port (numbered from 0 by the driver).
REGS Fossil(uint8_t function, uint8_t al = 0, uint16_t port = uint16_t(TDSerialPort - 1)) {
    REGS r{};
    r.h.ah = function;
    r.h.al = al;
    r.x.dx = port;
    int86(0x14, &r, &r);
    return r;
}

// A block write's buffer: 1 KiB, a stretch of the door's output at a time.
constexpr uint16_t kBlockParagraphs = 64;
constexpr size_t kBlockBytes = kBlockParagraphs * 16;

void TakeBlockBuffer(uint8_t driver_top_function) {
    if (fossil_block_segment || driver_top_function < 0x19) return;
    REGS r{};
    r.h.ah = 0x48;
    r.x.bx = kBlockParagraphs;
    int86(0x21, &r, &r);
    if (!r.x.cflag) fossil_block_segment = r.x.ax;
}

void ReleaseBlockBuffer() {
    if (!fossil_block_segment) return;
    REGS r{};
    SREGS s{};
    r.h.ah = 0x49;
    s.es = fossil_block_segment;
    int86x(0x21, &r, &r, &s);
    fossil_block_segment = 0;
}

struct RateCode {
    int32_t rate;
    uint8_t code;
};
constexpr RateCode kFossilRates[] = {{300, 0x43},  {1200, 0x83},  {2400, 0xA3}, {4800, 0xC3},
                                     {9600, 0xE3}, {19200, 0x03}, {38400, 0x23}};

} // namespace

int16_t TDDetectFOSSIL() {
    pc::FarAddr entry = getvect(0x14);
    const uint8_t* p = MK_FP(entry.seg, uint16_t(entry.off + 6));
    uint16_t signature = uint16_t(p[0] | p[1] << 8);
    TDFOSSIL = signature == 0x1954 ? 1 : 0;
    return TDFOSSIL;
}

void FossilOpen(int16_t port) {
    if (port_open || port < 1 || port > 4) return;
    REGS r{};
    r.h.ah = 0x04;
    r.x.bx = 0;
    r.x.dx = uint16_t(port - 1);
    int86(0x14, &r, &r);
    uint8_t top_function = r.x.ax == 0x1954 ? r.h.bl : 0;
    Fossil(0x0F, 0x03, uint16_t(port - 1));
    TakeBlockBuffer(top_function);
    tx_purge = 0;
    port_open = 1;
}

void FossilClose() {
    if (!port_open) return;
    port_open = 0;
    Fossil(0x05);
    ReleaseBlockBuffer();
}

void FossilSetBaudRate(int32_t rate) {
    if (rate == 0) return;
    for (const RateCode& rc : kFossilRates)
        if (rc.rate == rate) {
            Fossil(0x00, rc.code);
            return;
        }
}

int16_t FossilKeyPressed() {
    return (Fossil(0x03).h.ah & 0x01) ? 1 : 0;
}

int16_t FossilGetch() {
    REGS r = Fossil(0x02);
    if (r.h.ah & 0x80) return 0;
    return r.h.al;
}

void FossilPutch(int16_t c) {
    // The driver's transmit without waiting; while its buffer is full the
    // wait is ours, so that the door keeps its limits and the processor is
    // given up until the line moves.
    if (tx_purge || Fossil(0x0B, uint8_t(c)).x.ax) return;
    int16_t first = 1;
    do {
        if (!(Fossil(0x03).h.al & 0x80)) return; // carrier gone: the byte with it
        HeldLinePass(first);
        if (tx_purge) return;
    } while (!Fossil(0x0B, uint8_t(c)).x.ax);
}

size_t FossilPutRun(const uint8_t* s, size_t n) {
    if (!fossil_block_segment) {
        uint32_t events = TDCommEvents();
        size_t sent = 0;
        do {
            FossilPutch(s[sent++]);
        } while (sent < n && TDCommEvents() == events);
        return sent;
    }
    if (tx_purge) return n;
    // The driver takes what its buffer has room for, as function 0Bh takes
    // each byte in turn; when it takes none the first byte goes as
    // FossilPutch sends it, waiting with the door's limits.
    size_t len = n < kBlockBytes ? n : kBlockBytes;
    std::memcpy(MK_FP(fossil_block_segment, 0), s, len);
    REGS r{};
    SREGS segs{};
    r.h.ah = 0x19;
    r.x.cx = uint16_t(len);
    r.x.dx = uint16_t(TDSerialPort - 1);
    r.x.di = 0;
    segs.es = fossil_block_segment;
    int86x(0x14, &r, &r, &segs);
    if (r.x.ax > 0) return r.x.ax < len ? r.x.ax : len;
    FossilPutch(s[0]);
    return 1;
}

void FossilPurge() {
    Fossil(0x09);
}

int16_t FossilIsCarrier() {
    return (Fossil(0x03).h.al & 0x80) ? 1 : 0;
}
