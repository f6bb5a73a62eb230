// Door output on a local run: TDPuts of a megabyte of text, through the local
// ANSI emulator into video memory, scrolling included. The target is under
// 100 ns a byte. A plain copy of the same megabyte runs beside it as the
// floor of what moving a byte costs on this host.
#include "console/ui.h"
#include "door/internal.h"
#include "door/td.h"
#include "pc/host.h"
#include "pc/machine.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kMegabyte = 1 << 20;

// A megabyte of door text: lines of 70 printable characters with a colour
// change now and then, each line ended by LF.
std::string DoorText() {
    const std::string line =
        "Welcome to the contest! Your newly selected ticket number is 12345.  ";
    std::string s;
    int n = 0;
    while (s.size() < kMegabyte) {
        if (++n % 16 == 0) s += "\x1b[0;1;33;40m";
        s += line;
        s += '\n';
    }
    s.resize(kMegabyte - 1);
    return s;
}

// The machine the built door runs on for a local run: the host clock, no
// terminal, the four serial ports unwired.
void HostMachine() {
    pc::MachineOptions opts;
    opts.console = "none";
    std::string error;
    pc::install(pc::build_host_machine(opts, error));
}

void LocalDoor(bool host = false) {
    if (host)
        HostMachine();
    else
        pc::install_test_machine();
    TDResetState();
    UIInitialize();
    UIFill(1, 1, 25, 80, ' ', 7);
    UICursorMove(1, 1);
    PaintStatusLine();
}

void PutsMegabyte(benchmark::State& state, bool host) {
    LocalDoor(host);
    std::string text = DoorText();
    for (auto _ : state) TDPuts(text.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["ns_per_byte"] =
        benchmark::Counter(double(text.size()) * double(state.iterations()) / 1e9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// On a test machine, and on the machine of the built door.
void BM_TDPutsMegabyteLocal(benchmark::State& state) {
    PutsMegabyte(state, false);
}
BENCHMARK(BM_TDPutsMegabyteLocal)->Unit(benchmark::kMillisecond);
void BM_TDPutsMegabyteLocalHost(benchmark::State& state) {
    PutsMegabyte(state, true);
}
BENCHMARK(BM_TDPutsMegabyteLocalHost)->Unit(benchmark::kMillisecond);

void BM_CopyMegabyte(benchmark::State& state) {
    std::string text = DoorText();
    std::vector<char> dest(text.size() + 1);
    for (auto _ : state) {
        std::memcpy(dest.data(), text.c_str(), text.size() + 1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["ns_per_byte"] =
        benchmark::Counter(double(text.size()) * double(state.iterations()) / 1e9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyMegabyte)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
