// Processor time per byte sent to a caller on a socket pair: the UART path,
// the FOSSIL path, the door's output call with its local mirroring on each,
// and, for scale, a plain buffered write of the same bytes.
// A thread on the far side reads everything; its time is not counted (the
// CPU column is the sending thread's).
#include "comm/slice.h"
#include "comm/tdcomm.h"
#include "door/td.h"
#include "pc/fossil.h"
#include "pc/hostline.h"
#include "pc/hw.h"
#include "pc/machine.h"
#include "pc/uart16550.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A socket pair whose far side is read to the end by a thread.
struct Caller {
    int sv[2] = {-1, -1};
    std::thread reader;
    std::atomic<size_t> received{0};
    Caller() {
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        reader = std::thread([this] {
            char buf[65536];
            ssize_t n;
            while ((n = ::read(sv[1], buf, sizeof buf)) > 0) received += size_t(n);
        });
    }
    ~Caller() {
        shutdown(sv[0], SHUT_RDWR);
        reader.join();
        close(sv[0]);
        close(sv[1]);
    }
};

// A machine on the host clock with COM1 on the socket pair, the port open at
// 38400 8N1 on the chosen path.
struct Door {
    Caller caller;
    explicit Door(bool fossil) {
        pc::install(
            std::make_unique<pc::Machine>(pc::MachineConfig{}, std::make_unique<pc::HostClock>()));
        pc::Machine& m = pc::machine();
        auto& line = m.own<pc::HostLine>("COM1", caller.sv[0], caller.sv[0]);
        m.add_poller(&line);
        m.uart(0).attach_line(&line);
        if (fossil) pc::install_fossil(m);
        TDDetectFOSSIL();
        TDBaudRate = 38400;
        TDSerialPort = 1;
        TDCommOpen(1);
        TDCommSetPort(38400, 8, 0, 1);
    }
    ~Door() {
        TDCommClose();
        pc::machine().wait_us(0);
        pc::install_test_machine();
    }
};

const char kText[] = "\x1b[0;1;33;40mThe drawing is held on the last day of the contest.\r\n";

// Sends kText over and over, one byte per iteration, through `put`.
template <class Put> void run_output(benchmark::State& state, bool fossil, Put put) {
    Door door(fossil);
    size_t i = 0;
    for (auto _ : state) {
        put(uint8_t(kText[i]));
        if (++i == sizeof kText - 1) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_UartPath(benchmark::State& state) {
    run_output(state, false, TDCommPutch);
}
void BM_FossilPath(benchmark::State& state) {
    run_output(state, true, TDCommPutch);
}
// The door's own output call: the byte on the local screen through the ANSI
// emulator, the carrier test, then the serial path (LF goes out as LF CR).
void BM_DoorPutchUart(benchmark::State& state) {
    run_output(state, false, TDPutch);
}
void BM_DoorPutchFossil(benchmark::State& state) {
    run_output(state, true, TDPutch);
}

// A connected door waiting for a key that does not come: the input wait's
// pass (carrier, caller key, time slice) for one second. The counter is the
// processor time used, in per cent of the wall time.
void BM_IdleWait(benchmark::State& state) {
    Door door(false);
    detect_multitasker();
    for (auto _ : state) {
        timespec c0{}, c1{}, w0{}, w1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
        clock_gettime(CLOCK_MONOTONIC, &w0);
        do {
            if (!TDCommIsCarrier() || TDCommKeyPressed()) state.SkipWithError("woke");
            timeslice();
            clock_gettime(CLOCK_MONOTONIC, &w1);
        } while ((w1.tv_sec - w0.tv_sec) * 1000000000L + (w1.tv_nsec - w0.tv_nsec) < 1000000000L);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
        double cpu = double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) / 1e9;
        double wall = double(w1.tv_sec - w0.tv_sec) + double(w1.tv_nsec - w0.tv_nsec) / 1e9;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
    }
}

void BM_PlainBufferedWrite(benchmark::State& state) {
    Caller caller;
    FILE* f = fdopen(dup(caller.sv[0]), "w");
    setvbuf(f, nullptr, _IOFBF, pc::HostLine::kFlushThreshold);
    size_t i = 0;
    for (auto _ : state) {
        std::fputc(kText[i], f);
        if (++i == sizeof kText - 1) i = 0;
    }
    std::fclose(f);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_UartPath);
BENCHMARK(BM_FossilPath);
BENCHMARK(BM_DoorPutchUart);
BENCHMARK(BM_DoorPutchFossil);
BENCHMARK(BM_PlainBufferedWrite);
BENCHMARK(BM_IdleWait)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
