// A user-index lookup on a full-size index (65521 slots of 65 bytes) that
// finds the name in its first slot: one hashed slot read through the record
// file, with the sharing service loaded. Target: under 20 us. Baselines in
// the same run: the hash alone, and a plain seek and read of one slot.
#include "bbsdata/fixture.h"
#include "bbsdata/msgbase.h"
#include "bbsdata/tbhash.h"
#include "bbsdata/tbsfiles.h"
#include "bbsdata/tribbs.h"
#include "pc/crt.h"
#include "pc/machine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char kName[] = "John Smith";

// A full-size fixture, made once for all benchmarks.
const std::string& fixture_dir() {
    static std::string dir = [] {
        pc::install_test_machine();
        char tmpl[] = "/tmp/tbbenchXXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        static const TBFIXTUREUSER users[] = {{kName, "Johnny"}, {"Mary Ann", nullptr}};
        TBFIXTURE fx{"Sysop", 3, 1, users, 2, TB_INDEX_SLOTS};
        if (TBMakeFixture(tmpl, &fx) != 0) std::abort();
        std::atexit([] { std::filesystem::remove_all(fixture_dir()); });
        return std::string(tmpl);
    }();
    return dir;
}

void start_layer() {
    pc::install_test_machine();
    std::snprintf(TBNode1sMainDirectory, sizeof TBNode1sMainDirectory, "%s", fixture_dir().c_str());
    TBInitialize();
}

void BM_SearchIndicesFirstSlot(benchmark::State& state) {
    start_layer();
    if (TBUsers_Idx.Length() != TB_INDEX_SLOTS || TBSearchIndices(kName) != 1) {
        state.SkipWithError("fixture not as expected");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(TBSearchIndices(kName));
    state.counters["IsShare"] = IsShare;
    TBCloseDataFiles();
}
BENCHMARK(BM_SearchIndicesFirstSlot);

void BM_Baseline_HashOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(TBHashIt(kName));
}
BENCHMARK(BM_Baseline_HashOnly);

// The same slot read with a plain host stream, no DOS layer and no locks.
void BM_Baseline_PlainSlotRead(benchmark::State& state) {
    std::string path = fixture_dir() + "/MWORK/USERS.IDX";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        state.SkipWithError("no index");
        return;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    long offset = long(TBHashIt(kName)) * 65;
    char slot[65];
    for (auto _ : state) {
        std::fseek(f, offset, SEEK_SET);
        benchmark::DoNotOptimize(std::fread(slot, 65, 1, f));
    }
    std::fclose(f);
}
BENCHMARK(BM_Baseline_PlainSlotRead);

} // namespace

BENCHMARK_MAIN();
