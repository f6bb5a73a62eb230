// Start-up to the first byte on the caller's line: how long a caller waits
// between the BBS starting the door and the door's first output. The built
// door is started as a BBS starts it (a DOOR.SYS in a node directory, the
// caller's connection on an inherited socket) and timed to the first byte
// read on the caller's side. The baseline, measured in the same run and in
// turn with the door (alternating which goes first, warm-ups not counted), is a C program that
// writes one byte to the same socket (one_byte, built beside this program), started and timed the
// same way.
//
//   startup_latency [DOOR-BINARY [RUNS [DOOR.SYS]]]
//
// The drop file defaults to the sample one (COM2 at 38400, ANSI) under
// examples/dropfiles, for a run from the top of the source tree.
#include "door_child.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds from fork to the first byte on the caller's end of the socket,
// for `argv` run in `dir` with the door's end of the socket as descriptor 3.
double first_byte_ms(const std::vector<const char*>& argv, const std::string& dir) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(2);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) ExecDoorChild(sv[1], sv[0], dir.c_str(), argv);
    close(sv[1]);
    pollfd p{sv[0], POLLIN, 0};
    double ms = -1;
    if (poll(&p, 1, 10000) == 1) {
        char c;
        if (read(sv[0], &c, 1) == 1)
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    close(sv[0]); // the caller hangs up; the door ends at its next wait
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    std::string door = argc > 1 ? argv[1] : "build/raffleton";
    int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    door = std::filesystem::absolute(door).string();

    char tmpl[] = "/tmp/raffleton-startup-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::ofstream(dir + "/RAFFLE.CFG") << "GAP\n" << dir << "\nBench BBS\nSysop\n0\n";
    std::string sample = argc > 3 ? argv[3] : "examples/dropfiles/DOOR.SYS";
    std::error_code ec;
    std::filesystem::copy_file(sample, dir + "/DOOR.SYS", ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy %s: %s\n", sample.c_str(), ec.message().c_str());
        return 1;
    }

    std::string one_byte = (std::filesystem::absolute(argv[0]).parent_path() / "one_byte").string();
    // The door and the C program in turn, door first in one pair and second
    // in the next, so that a change in the machine's load falls on both
    // alike; the first pairs warm up the page cache and are not counted.
    const int warm_up = 5;
    std::vector<double> door_ms, base_ms;
    for (int i = 0; i < warm_up + runs; ++i) {
        auto door_run = [&] {
            return first_byte_ms(
                {door.c_str(), "--com2=fd:3", "--console=none", "RAFFLE.CFG", nullptr}, dir);
        };
        auto base_run = [&] { return first_byte_ms({one_byte.c_str(), nullptr}, dir); };
        double ms, base;
        if (i % 2 == 0) {
            ms = door_run();
            base = base_run();
        } else {
            base = base_run();
            ms = door_run();
        }
        if (ms < 0 || base < 0) {
            std::fprintf(stderr, "%s sent nothing within 10 s\n", ms < 0 ? "the door" : "one_byte");
            return 1;
        }
        if (i < warm_up) continue;
        door_ms.push_back(ms);
        base_ms.push_back(base);
    }
    std::filesystem::remove_all(dir);
    double d = median(door_ms), b = median(base_ms);
    std::printf("start-up to first byte: %.2f ms (median of %d)\n", d, runs);
    std::printf("one-byte C program: %.2f ms (median of %d, same run)\n", b, runs);
    std::printf("ratio: %.2fx the one-byte C program\n", d / b);
    return 0;
}
