// A caller's line named by descriptor: the machine puts a host line on it
// behind a COM port, which the door then opens as any other. Asked of the
// machine by software interrupt (pc/services.h), as is what the line knows
// of the caller's terminal.
#include "comm/tdcomm.h"

#include "pc/hw.h"
#include "pc/services.h"

int16_t TDCommAttachHandle(int32_t handle, int16_t telnet) {
    if (handle < 0) return 0;
    REGS r{};
    r.x.ax = pc::kServiceAttachHandle;
    r.x.bx = uint16_t(uint32_t(handle) & 0xFFFF);
    r.x.dx = uint16_t(uint32_t(handle) >> 16);
    r.h.cl = telnet ? 1 : 0;
    int86(pc::kServiceVector, &r, &r);
    if (r.x.ax == pc::kServiceAttachHandle) return -1; // no machine service: no port to give
    return int16_t(r.x.ax);
}

void TDCommTerminal(int16_t port, char* out, size_t size) {
    if (size == 0) return;
    out[0] = 0;
    // The machine writes the text into conventional memory, which DOS gives.
    constexpr uint16_t kParagraphs = 8;
    REGS r{};
    r.h.ah = 0x48;
    r.x.bx = kParagraphs;
    int86(0x21, &r, &r);
    if (r.x.cflag) return;
    uint16_t segment = r.x.ax;
    REGS q{};
    SREGS s{};
    q.x.ax = pc::kServiceCallerTerminal;
    q.x.dx = uint16_t(port);
    q.x.cx = kParagraphs * 16;
    q.x.di = 0;
    s.es = segment;
    int86x(pc::kServiceVector, &q, &q, &s);
    if (q.x.ax == 0) {
        const uint8_t* text = MK_FP(segment, 0);
        size_t i = 0;
        for (; i + 1 < size && i < kParagraphs * 16u && text[i]; ++i) out[i] = char(text[i]);
        out[i] = 0;
    }
    REGS f{};
    SREGS fs{};
    f.h.ah = 0x49;
    fs.es = segment;
    int86x(0x21, &f, &f, &fs);
}
