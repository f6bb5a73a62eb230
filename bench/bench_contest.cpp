// The contest door's file work on a big contest: finding a caller at the end
// of RTUSER.DAT, issuing a ticket with a million tickets out, and the drawing,
// whose reads do not grow with the number of tickets.
#include "bbsdata/tbsfiles.h"
#include "contest/contest.h"
#include "door/td.h"
#include "pc/crt.h"
#include "pc/machine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string ScratchDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/bench_contest_XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return dir;
}

void Put(std::ofstream& out, const uint8_t* b, size_t n) {
    out.write(reinterpret_cast<const char*>(b), std::streamsize(n));
}

// RTUSER.DAT of `callers` records named CALLER n; RTTICKET.DAT of `tickets`
// entries spread over the first 32767 callers.
void MakeContest(long callers, long tickets) {
    std::ofstream users("RTUSER.DAT", std::ios::binary | std::ios::trunc);
    for (long i = 1; i <= callers; ++i) {
        CallerRecord r{};
        std::string name = "CALLER " + std::to_string(i);
        CopyBounded(r.name, name.c_str(), sizeof r.name);
        r.contest_count = 1;
        uint8_t b[kCallerRecordSize];
        TBEncode(r, b);
        Put(users, b, sizeof b);
    }
    std::ofstream out("RTTICKET.DAT", std::ios::binary | std::ios::trunc);
    uint8_t b[kTicketRecordSize];
    TBEncode(TicketHeader{kNoWinner, int32_t(tickets)}, b);
    Put(out, b, sizeof b);
    std::vector<uint8_t> block;
    for (long t = 1; t <= tickets; ++t) {
        TBEncode(TicketEntry{int16_t(t % 32767 + 1), 0}, b);
        block.insert(block.end(), b, b + sizeof b);
    }
    Put(out, block.data(), block.size());
}

void Setup(long callers, long tickets) {
    static long made_callers = -1, made_tickets = -1;
    if (::chdir(ScratchDir().c_str()) != 0) std::abort();
    pc::install_test_machine();
    pc::machine().manual_clock()->set_local(2024, 3, 13, 12);
    if (made_callers != callers || made_tickets != tickets) {
        MakeContest(callers, tickets);
        made_callers = callers;
        made_tickets = tickets;
    }
    ResetContestState();
    ComputeToday();
    DayLimit = WeekLimit = MonthLimit = ContestLimit = 32767;
}

// A count of /proc/self/io (read calls "syscr:", bytes read "rchar:").
long long IoCount(const char* name) {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == name) return value;
    return 0;
}

// A visit's file work at the format's limit: the caller is the last of
// 32,767 records (ticket holders are numbered in 16 bits), and a ticket is
// issued on top of a million. The bytes the visit reads are counted against
// RTUSER.DAT's size.
void BM_VisitFileWork(benchmark::State& state) {
    const long callers = 32767, tickets = 1000000;
    Setup(callers, tickets);
    OpenContestFiles();
    long issued = 0;
    long long read = 0;
    for (auto _ : state) {
        long long before = IoCount("rchar:");
        std::strcpy(TDUserName, "CALLER 32767");
        CallerRecNo = FindOrAddCaller();
        if (CallerRecNo != callers || IssueTicket() == 0) state.SkipWithError("no ticket");
        read += IoCount("rchar:") - before;
        ++issued;
    }
    CloseContestFiles();
    MakeContest(callers, tickets); // back to a million for the next run
    state.counters["records_scanned"] = double(callers);
    state.counters["ns_per_record"] =
        benchmark::Counter(double(callers) * double(issued),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_read_per_file_byte"] =
        double(read) / double(issued) / double(callers * kCallerRecordSize);
}
BENCHMARK(BM_VisitFileWork)->Unit(benchmark::kMillisecond);

// The search alone, per caller record scanned.
void BM_FindLastCaller(benchmark::State& state) {
    const long callers = state.range(0);
    Setup(callers, 0);
    OpenContestFiles();
    std::string name = "CALLER " + std::to_string(callers);
    std::strcpy(TDUserName, name.c_str());
    for (auto _ : state) {
        DoorOk = true;
        benchmark::DoNotOptimize(FindOrAddCaller());
    }
    CloseContestFiles();
    state.SetItemsProcessed(int64_t(state.iterations()) * callers);
}
BENCHMARK(BM_FindLastCaller)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);

// The drawing: header, winning entry and winner's record, whatever the count.
void BM_DrawWinner(benchmark::State& state) {
    const long tickets = state.range(0);
    Setup(32767, tickets);
    uint8_t open_header[kTicketRecordSize];
    TBEncode(TicketHeader{kNoWinner, int32_t(tickets)}, open_header);
    long long reads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::fstream f("RTTICKET.DAT", std::ios::binary | std::ios::in | std::ios::out);
            f.write(reinterpret_cast<const char*>(open_header), sizeof open_header);
        }
        OpenContestFiles();
        long long before = IoCount("syscr:");
        state.ResumeTiming();
        DrawWinner();
        state.PauseTiming();
        reads += IoCount("syscr:") - before;
        CloseContestFiles();
        state.ResumeTiming();
    }
    state.counters["read_calls_per_draw"] = double(reads) / double(state.iterations());
}
BENCHMARK(BM_DrawWinner)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
