// What an idle door costs: the processor time TDGetch uses while it waits for
// a key on the host clock, from getrusage, beside a busy loop measured the
// same way in the same run. The target is under 0.05% of one core.
//
//   bench_door_idle [SECONDS]      (default 10)
#include "console/ui.h"
#include "door/internal.h"
#include "door/td.h"
#include "pc/machine.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Presses a key once the host clock has passed a moment.
class KeyLater : public pc::Poller {
  public:
    KeyLater(pc::Machine& m, int64_t at_us) : m_(m), at_(at_us) {}
    void poll(int64_t now_us) override {
        if (!done_ && now_us >= at_) {
            m_.keys().push_char('k');
            done_ = true;
        }
    }

  private:
    pc::Machine& m_;
    int64_t at_;
    bool done_ = false;
};

struct Figures {
    double wall, cpu;
    double share() const { return cpu / wall; }
};

Figures Measure(void (*body)(double), double seconds) {
    double wall0 = WallSeconds(), cpu0 = CpuSeconds();
    body(seconds);
    return Figures{WallSeconds() - wall0, CpuSeconds() - cpu0};
}

void WaitForKey(double seconds) {
    pc::Machine& m = pc::machine();
    KeyLater key(m, m.clock().now_us() + int64_t(seconds * 1e6));
    m.add_poller(&key);
    int16_t k = TDGetch();
    m.remove_poller(&key);
    if (k != 'k') std::fprintf(stderr, "unexpected key %d\n", k);
}

volatile uint64_t sink;
void BusyLoop(double seconds) {
    double end = WallSeconds() + seconds;
    uint64_t n = 0;
    while (WallSeconds() < end) n = n * 6364136223846793005u + 1;
    sink = n;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    pc::install(
        std::make_unique<pc::Machine>(pc::MachineConfig{}, std::make_unique<pc::HostClock>()));
    TDResetState();
    UIInitialize();
    TDMinutesLeft = 32767;            // no time limit while measuring
    if (seconds > 170) seconds = 170; // stay inside the idle limit

    Figures idle = Measure(WaitForKey, seconds);
    Figures busy = Measure(BusyLoop, 1.0);
    std::printf("TDGetch waiting: %.2f s wall, %.4f s CPU = %.3f%% of one core\n", idle.wall,
                idle.cpu, 100 * idle.share());
    std::printf("busy loop:       %.2f s wall, %.4f s CPU = %.1f%% of one core\n", busy.wall,
                busy.cpu, 100 * busy.share());
    std::printf("target: waiting under 0.05%% of one core: %s\n",
                idle.share() < 0.0005 ? "met" : "NOT met");
    return 0;
}
