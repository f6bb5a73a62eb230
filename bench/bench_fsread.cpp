// fsread of one 288-byte record (the size of a caller record), with and
// without the sharing service, against a plain fread of the same record.
#include "bbsdata/tbsfiles.h"

#include "pc/crt.h"
#include "pc/machine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr long kRecord = 288;
constexpr long kRecords = 1000;

std::string data_file() {
    static std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "raffleton-bench.dat").string();
        std::ofstream(p, std::ios::binary) << std::string(kRecord * kRecords, 'r');
        return p;
    }();
    return path;
}

// Reads the file record after record, going back to the start at its end
// (the seek and the refill of the stream's buffer are part of the figure).
void read_records(benchmark::State& state, FILE* f, bool locked_layer) {
    uint8_t rec[kRecord];
    long n = 0;
    for (auto _ : state) {
        if (n++ % kRecords == 0) std::fseek(f, 0, SEEK_SET);
        size_t got = locked_layer ? fsread(rec, kRecord, 1, f) : std::fread(rec, kRecord, 1, f);
        if (got != 1) state.SkipWithError("short read");
        benchmark::DoNotOptimize(rec);
    }
}

void BM_FsreadShared(benchmark::State& state) {
    pc::install_test_machine();
    TBCheckForShareExe();
    FILE* f = fsopen(data_file().c_str(), "r+b", dos::SH_DENYNO);
    read_records(state, f, true);
    dos::fclose(f);
    IsShare = 0;
}

void BM_FsreadUnshared(benchmark::State& state) {
    pc::install_test_machine();
    IsShare = 0;
    FILE* f = fsopen(data_file().c_str(), "r+b", dos::SH_DENYNO);
    read_records(state, f, true);
    dos::fclose(f);
}

void BM_PlainFread(benchmark::State& state) {
    FILE* f = std::fopen(data_file().c_str(), "r+b");
    read_records(state, f, false);
    std::fclose(f);
}

} // namespace

BENCHMARK(BM_FsreadShared);
BENCHMARK(BM_FsreadUnshared);
BENCHMARK(BM_PlainFread);
BENCHMARK_MAIN();
