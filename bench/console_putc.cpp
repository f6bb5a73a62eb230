// Teletype output to the local screen: a door sends megabytes through
// UIPutc, each character with a BIOS cursor read and move. The target is
// well under 100 ns a character.
#include "console/ui.h"
#include "pc/machine.h"

#include <benchmark/benchmark.h>

namespace {

void BM_UIPutcText(benchmark::State& state) {
    pc::install_test_machine();
    UIResetState();
    UIInitialize();
    const char text[] = "The quick brown fox jumps over the lazy dog. 0123456789\r\n";
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(UIPutc(text[i]));
        if (++i == sizeof text - 1) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UIPutcText);

} // namespace

BENCHMARK_MAIN();
