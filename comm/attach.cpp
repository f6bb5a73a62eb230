// A caller's line named by descriptor: the machine puts a host line on it
// behind a COM port, which the door then opens as any other.
#include "comm/tdcomm.h"

#include "pc/hostline.h"
#include "pc/machine.h"

int16_t TDCommAttachHandle(int32_t handle, int16_t telnet) {
    if (handle < 0) return 0;
    return int16_t(pc::attach_handle_line(pc::machine(), int(handle), telnet != 0));
}
