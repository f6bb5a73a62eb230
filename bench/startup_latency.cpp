// Start-up to the first byte on the caller's line: how long a caller waits
// between the BBS starting the door and the door's first output. The built
// door is started as a BBS starts it (a DOOR.SYS in a node directory, the
// caller's connection on an inherited socket) and timed to the first byte
// read on the caller's side. The baseline, measured in the same run, is
// starting and reaping /bin/true: the cost of a process start on this host.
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

// Milliseconds from fork to the first byte on the caller's end of the socket.
double door_to_first_byte(const std::string& door, const std::string& dir) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(2);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0)
        ExecDoorChild(sv[1], sv[0], dir.c_str(),
                      {door.c_str(), "--com2=fd:3", "--console=none", "RAFFLE.CFG", nullptr});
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

double process_start() {
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/true", "true", static_cast<char*>(nullptr));
        _exit(127);
    }
    waitpid(pid, nullptr, 0);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

    std::vector<double> door_ms, base_ms;
    for (int i = 0; i < runs; ++i) {
        double ms = door_to_first_byte(door, dir);
        if (ms < 0) {
            std::fprintf(stderr, "the door sent nothing within 10 s\n");
            return 1;
        }
        door_ms.push_back(ms);
        base_ms.push_back(process_start());
    }
    std::filesystem::remove_all(dir);
    double d = median(door_ms), b = median(base_ms);
    std::printf("start-up to first byte: %.2f ms (median of %d)\n", d, runs);
    std::printf("process start baseline: %.2f ms (/bin/true, same run)\n", b);
    std::printf("ratio: %.1fx the bare process start\n", d / b);
    return 0;
}
