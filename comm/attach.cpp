// A caller's line named by descriptor: the machine puts a host line on it
// behind a COM port, which the door then opens as any other. Asked of the
// machine by software interrupt (pc/services.h).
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
