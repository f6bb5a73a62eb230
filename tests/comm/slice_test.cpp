// Multitasker detection from the probe answers, and the release it selects.
#include "comm/slice.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

namespace {

// One set of probe answers and the type they must give. In the table win_al 0, 1, 2 and 0x80 mean
// no Windows, and DOS major 20 gives type 3 with minor 0 but type 4 with minor 10 or 30.
struct Case {
    const char* name;
    bool desqview;
    uint8_t win_al, major, minor;
    int16_t type;
};

TEST(Multitasker, DetectionTableAndRelease) {
    const Case cases[] = {
        {"plain DOS 6.22", false, 0x00, 6, 22, 0},
        {"Windows AL=3", false, 0x03, 6, 22, 2},
        {"Windows AL=4", false, 0x04, 6, 22, 2},
        {"Windows AL=FF", false, 0xFF, 6, 22, 2},
        {"AL=1 is not Windows", false, 0x01, 6, 22, 0},
        {"AL=2 is not Windows", false, 0x02, 6, 22, 0},
        {"AL=80 is not Windows", false, 0x80, 6, 22, 0},
        {"OS/2 20.00", false, 0x00, 20, 0, 3},
        {"OS/2 20.30", false, 0x00, 20, 30, 4},
        {"OS/2 20.10", false, 0x00, 20, 10, 4},
        {"DOS 10.x", false, 0x00, 10, 20, 0},
        {"DESQview", true, 0x00, 6, 22, 1},
        {"DESQview beats Windows", true, 0x03, 6, 22, 1},
        {"Windows beats OS/2", false, 0x03, 20, 30, 2},
    };
    for (const Case& c : cases) {
        pc::MachineConfig cfg;
        cfg.probes.desqview = c.desqview;
        cfg.probes.windows_1600_al = c.win_al;
        cfg.probes.dos_major = c.major;
        cfg.probes.dos_minor = c.minor;
        // A new machine for each case, since the release counters below are compared with exact
        // counts.
        pc::Machine& m = pc::install_test_machine(cfg);
        EXPECT_EQ(detect_multitasker(), c.type) << c.name;
        // Read after detection, so that only timeslice() can account for the clock moving.
        int64_t before = m.clock().now_us();
        timeslice();
        const pc::Probes& p = m.probes();
        // All three counters are checked in every case, so a release that also goes out by a
        // second route fails. Types 2 and 3 share the multiplex call.
        EXPECT_EQ(p.desqview_releases, c.type == 1 ? 1 : 0) << c.name;
        EXPECT_EQ(p.multiplex_1680_releases, c.type == 2 || c.type == 3 ? 1 : 0) << c.name;
        EXPECT_EQ(p.os2_idle_calls, c.type == 4 ? 1 : 0) << c.name;
        // Every release, plain DOS included, gives up the processor for a while.
        EXPECT_GT(m.clock().now_us(), before) << c.name;
    }
    // The last case gave type 2, so a 0 here shows that it was replaced.
    pc::install_test_machine();
    EXPECT_EQ(detect_multitasker(), 0); // the type is set afresh each time
}

} // namespace
