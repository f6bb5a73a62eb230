// Multitasker detection and time-slice release. The door's input wait calls
// timeslice_for() on every pass with the time to its next deadline; under a
// multitasker it hands the rest of the slice back the way that multitasker
// expects, and with none found it blocks on the machine's descriptors until a
// key, a received byte, a hang-up or that deadline, so an idle door costs next
// to nothing and still wakes at once.
#include "comm/slice.h"

#include "pc/hw.h"

namespace {

int16_t tasker;

// How long a pass of timeslice() gives up the processor when no multitasker
// was found and the caller gives no time of its own: a key or a byte ends
// the wait at once anyway.
constexpr int32_t kIdleWaitMs = 20;
int32_t wait_ms;

bool detect_desqview() {
    REGS r{};
    r.x.ax = 0x2B01;
    r.x.cx = 0x4445;
    r.x.dx = 0x5351;
    int86(0x21, &r, &r);
    return r.h.al != 0xFF;
}

bool detect_windows() {
    REGS r{};
    r.x.ax = 0x1600;
    int86(0x2F, &r, &r);
    uint8_t al = r.h.al;
    return !(al == 0x00 || al == 0x01 || al == 0x02 || al == 0x80);
}

void dos_version(uint8_t& major, uint8_t& minor) {
    REGS r{};
    r.h.ah = 0x30;
    int86(0x21, &r, &r);
    major = r.h.al;
    minor = r.h.ah;
}

bool detect_os2_20() {
    uint8_t major, minor;
    dos_version(major, minor);
    return major >= 20 && minor < 10;
}

bool detect_os2_21() {
    uint8_t major, minor;
    dos_version(major, minor);
    return major >= 20 && minor >= 10;
}

void release_none() {
    event_wait(uint32_t(wait_ms > 0 ? wait_ms : 1) * 1000u);
}

void release_desqview() {
    REGS r{};
    r.x.ax = 0x101A;
    int86(0x15, &r, &r);
    r.x.ax = 0x1000;
    int86(0x15, &r, &r);
    r.x.ax = 0x1025;
    int86(0x15, &r, &r);
}

void release_multiplex() {
    REGS r{};
    r.x.ax = 0x1680;
    int86(0x2F, &r, &r);
}

void release_os2() {
    os2_idle_halt();
}

bool (*const detectors[])() = {nullptr, detect_desqview, detect_windows, detect_os2_20,
                               detect_os2_21};
void (*const releasers[])() = {release_none, release_desqview, release_multiplex, release_multiplex,
                               release_os2};

} // namespace

void ResetSliceState() {
    tasker = 0;
    wait_ms = kIdleWaitMs;
}

int16_t detect_multitasker() {
    tasker = 0;
    for (int16_t t = 1; t <= 4; ++t) {
        if (detectors[t]()) {
            tasker = t;
            break;
        }
    }
    return tasker;
}

void timeslice() {
    timeslice_for(kIdleWaitMs);
}

void timeslice_for(int32_t ms) {
    wait_ms = ms;
    releasers[tasker]();
}
