// The built door as a caller sees it, on a socket line on the UART path and
// under the FOSSIL driver: a 3 MB introduction shown non-stop to a caller who
// reads as fast as the socket goes (also with a sysop's terminal as the
// console), the door's peak resident size after it, the door idle at a
// prompt, the echo of keys typed there, a held line (Ctrl-S, and a caller
// who stops reading), and the sysop in chat with nobody typing. Each output
// figure is the median of five visits, printed with the lowest and highest.
// The door's processor time comes from /proc/PID/schedstat (nanoseconds on a
// processor), its wake-ups from the context switches and its peak resident
// size from /proc/PID/status. Baselines from the same run: write(2) of 4 KiB
// blocks to a socket pair whose far end reads as fast as it can; a C
// poll/read/write echo loop (echo_loop, built beside this program) for the
// key echo and the resident size of a C program; and a process asleep in
// poll() for as long as the door idles.
//
//   caller_run DOOR-BINARY [SECONDS]     (idle SECONDS, each hold and chat SECONDS/3;
//                                         default 30)
//
// Every figure is printed as "name: value" for bench/run.
#include "door_child.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Nanoseconds process `pid` has spent on a processor.
double CpuNs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns;
}

// The peak resident size of `pid` in KiB (VmHWM).
long PeakKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Voluntary and involuntary context switches of `pid`: its wake-ups.
long Switches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long n = 0;
    while (std::getline(in, line))
        if (line.find("ctxt_switches:") != std::string::npos)
            n += std::atol(line.c_str() + line.find(':') + 1);
    return n;
}

// The share of a core (in %) and the wake-ups a second of process `pid`
// over `seconds` from now.
struct Share {
    double core, wakeups;
};
Share Measure(pid_t pid, double seconds) {
    double cpu0 = CpuNs(pid);
    long sw0 = Switches(pid);
    double wall0 = Now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double wall = Now() - wall0;
    return Share{100 * (CpuNs(pid) - cpu0) / 1e9 / wall, double(Switches(pid) - sw0) / wall};
}

struct Door {
    pid_t pid = -1;
    int caller = -1;
    std::string got;

    // Reads until `text` has come (false after 60 s or at the end).
    bool read_to(const std::string& text) {
        size_t looked = got.size();
        double end = Now() + 60;
        for (;;) {
            size_t at = got.find(text, looked >= text.size() ? looked - text.size() : 0);
            if (at != std::string::npos) {
                got.erase(0, at + text.size());
                return true;
            }
            // Not found: only the last text.size() - 1 bytes can still hold
            // the start of it, so a long text is cut here, where the place
            // looked at is known, not as it comes in.
            if (got.size() > (1u << 20)) got.erase(0, got.size() - 4096);
            looked = got.size();
            if (Now() > end || !read_some(1000)) return false;
        }
    }
    bool read_some(int ms) {
        pollfd p{caller, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return ms == 0 ? false : true;
        char buf[65536];
        ssize_t n = read(caller, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, size_t(n));
        return true;
    }
    void read_until_quiet(int ms) {
        for (;;) {
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0) return;
            char buf[65536];
            if (read(caller, buf, sizeof buf) <= 0) return;
        }
    }
    void type(const char* s) {
        if (write(caller, s, std::strlen(s)) < 0) std::exit(2);
    }
    void end() {
        if (caller >= 0) close(caller);
        caller = -1;
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

// `console`: the --console option's value.
Door Start(const std::string& binary, const std::string& dir, bool fossil,
           const std::string& console = "none") {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(2);
    std::string console_option = "--console=" + console;
    Door d;
    d.pid = fork();
    if (d.pid == 0) {
        std::vector<const char*> argv = {binary.c_str(), "--com1=fd:3", console_option.c_str()};
        if (fossil) argv.push_back("--fossil");
        argv.push_back("RAFFLE.CFG");
        argv.push_back(nullptr);
        ExecDoorChild(sv[1], sv[0], dir.c_str(), argv);
    }
    close(sv[1]);
    d.caller = sv[0];
    return d;
}

// Starts a visit and answers N at the introduction's first page prompt.
Door StartNonstop(const std::string& binary, const std::string& dir, bool fossil,
                  const std::string& console = "none") {
    Door d = Start(binary, dir, fossil, console);
    if (!d.read_to("for more? ")) {
        std::fprintf(stderr, "no page prompt: %s\n", d.got.c_str());
        std::exit(1);
    }
    return d;
}

// Each output figure is the median of this many visits: the door's processor
// time for one 3 MB text scatters by a factor of two on a shared machine.
constexpr int kOutputRuns = 5;

// The door's processor time per byte of the introduction shown non-stop,
// from a visit at its first page prompt; the visit is left at the address
// prompt.
double OutputNs(Door& d, size_t intro_bytes) {
    double cpu0 = CpuNs(d.pid);
    d.type("N");
    if (!d.read_to("Enter address line one: ")) std::exit(1);
    return (CpuNs(d.pid) - cpu0) / double(intro_bytes);
}

// Prints the median of `runs` as `name`, and their spread.
void PrintMedian(const std::string& name, std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    std::printf("%s: %.2f\n", name.c_str(), runs[runs.size() / 2]);
    std::printf("%s lowest: %.2f\n", name.c_str(), runs.front());
    std::printf("%s highest: %.2f\n", name.c_str(), runs.back());
}

// A pseudo-terminal as the sysop's terminal, its far end read as fast as it
// goes (what the door shows there is not looked at).
struct SysopTerminal {
    int master = -1;
    std::string slave;
    std::thread drain;
    SysopTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::exit(2);
        slave = ptsname(master);
        drain = std::thread([m = master] {
            char buf[65536];
            while (read(m, buf, sizeof buf) > 0) {
            }
        });
    }
    void key(const char* s) {
        if (write(master, s, std::strlen(s)) < 0) std::exit(2);
    }
    ~SysopTerminal() {
        close(master); // the drain's read ends
        drain.join();
    }
};

// The output figure again with a sysop's terminal beside the caller.
void OutputWithTerminal(const std::string& binary, const std::string& dir, bool fossil,
                        size_t intro_bytes) {
    std::vector<double> runs;
    for (int i = 0; i < kOutputRuns; ++i) {
        SysopTerminal sysop;
        Door d = StartNonstop(binary, dir, fossil, sysop.slave);
        runs.push_back(OutputNs(d, intro_bytes));
        d.end();
    }
    PrintMedian(std::string(fossil ? "fossil" : "uart") + " output with a terminal ns/byte", runs);
}

// The sysop chats (F10 on the sysop's terminal) and nobody types.
void ChatIdle(const std::string& binary, const std::string& dir, double seconds) {
    SysopTerminal sysop;
    Door d = StartNonstop(binary, dir, false, sysop.slave);
    d.type("S");
    if (!d.read_to("Enter address line one: ")) std::exit(1);
    sysop.key("\x1b[21~");
    if (!d.read_to("Chat Mode")) std::exit(1);
    d.read_until_quiet(300);
    Share chat = Measure(d.pid, seconds);
    std::printf("chat idle %%core: %.5f\n", chat.core);
    std::printf("chat idle wakeups/s: %.3f\n", chat.wakeups);
    d.end();
}

// Key echo, the door against the C echo loop in the same stretch of time:
// keys typed one at a time to each in turn (door then loop, then loop then
// door, so neither always goes first), each once the one before has come
// back, 10 ms apart (each sees a key every 20 ms), so that a change in the
// machine's load falls on both alike. The first pairs warm both up and are not counted.
// Prints for each the median time from a key to its echo and its processor
// time a key over the counted keys. The door's prompt takes 50 characters:
// every 40 keys they are rubbed out again, between two pairs.
constexpr int kEchoWarmUp = 10;
constexpr int kEchoKeys = 200;
constexpr int kEchoField = 40;
constexpr auto kEchoGap = std::chrono::milliseconds(10);

double EchoOnce(Door& d, int i) {
    char key[2] = {char('a' + i % 26), 0};
    double t0 = Now();
    d.type(key);
    if (!d.read_to(key)) std::exit(1);
    return (Now() - t0) * 1e6;
}

// The processors of this program's affinity set.
std::vector<int> Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

void Pin(pid_t pid, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(pid, sizeof set, &set);
}

void Unpin(pid_t pid, const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    sched_setaffinity(pid, sizeof set, &set);
}

void EchoKeys(Door& door, Door& loop, const std::string& name) {
    // The door and the loop share one processor and the typist has another
    // for the stretch, so that a key wakes either on the same processor in
    // the same state: left to the scheduler, the two land on processors
    // whose idle states differ, and that moves one median against the other
    // by more than the door's own cost.
    std::vector<int> cpus = Processors();
    bool pinned = cpus.size() >= 2;
    if (pinned) {
        Pin(door.pid, cpus.back());
        Pin(loop.pid, cpus.back());
        Pin(0, cpus[cpus.size() - 2]);
    }
    std::vector<double> door_us, loop_us;
    double door_cpu = 0, loop_cpu = 0;
    for (int i = 0; i < kEchoWarmUp + kEchoKeys; ++i) {
        if (i > 0 && i % kEchoField == 0) {
            std::string rub(kEchoField, '\b'), echoed;
            for (int k = 0; k < kEchoField; ++k) echoed += "\b \b";
            door.type(rub.c_str());
            if (!door.read_to(echoed)) std::exit(1);
        }
        double door0 = CpuNs(door.pid), loop0 = CpuNs(loop.pid);
        double a, b;
        if (i % 2 == 0) {
            a = EchoOnce(door, i);
            std::this_thread::sleep_for(kEchoGap);
            b = EchoOnce(loop, i);
        } else {
            b = EchoOnce(loop, i);
            std::this_thread::sleep_for(kEchoGap);
            a = EchoOnce(door, i);
        }
        if (i >= kEchoWarmUp) {
            door_us.push_back(a);
            loop_us.push_back(b);
            door_cpu += CpuNs(door.pid) - door0;
            loop_cpu += CpuNs(loop.pid) - loop0;
        }
        std::this_thread::sleep_for(kEchoGap);
    }
    if (pinned) {
        Unpin(door.pid, cpus);
        Unpin(0, cpus);
    }
    std::sort(door_us.begin(), door_us.end());
    std::sort(loop_us.begin(), loop_us.end());
    std::printf("%s key echo us: %.1f\n", name.c_str(), door_us[door_us.size() / 2]);
    std::printf("%s cpu ns/key: %.0f\n", name.c_str(), door_cpu / kEchoKeys);
    std::printf("%s echo loop key echo us: %.1f\n", name.c_str(), loop_us[loop_us.size() / 2]);
    std::printf("%s echo loop cpu ns/key: %.0f\n", name.c_str(), loop_cpu / kEchoKeys);
}

// The echo baseline, a C poll/read/write loop (echo_loop, built beside this
// program) started as the door is.
Door StartEchoLoop(const std::string& echo_loop) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(2);
    Door d;
    d.pid = fork();
    if (d.pid == 0) ExecDoorChild(sv[1], sv[0], "/", {echo_loop.c_str(), nullptr});
    close(sv[1]);
    d.caller = sv[0];
    return d;
}

void Path(const std::string& binary, const std::string& dir, const std::string& echo_loop,
          bool fossil, size_t intro_bytes, double seconds) {
    const char* name = fossil ? "fossil" : "uart";

    // Output: the whole introduction, non-stop; the last visit goes on.
    std::vector<double> runs;
    Door d;
    for (int i = 0; i < kOutputRuns; ++i) {
        if (i > 0) d.end();
        d = StartNonstop(binary, dir, fossil);
        runs.push_back(OutputNs(d, intro_bytes));
    }
    PrintMedian(std::string(name) + " output ns/byte", runs);
    std::printf("%s peak rss KiB: %ld\n", name, PeakKiB(d.pid));

    // Idle at the prompt, then the echo of keys beside the C loop's; the
    // loop's peak resident size is a C program's.
    Share idle = Measure(d.pid, seconds);
    std::printf("%s idle %%core: %.5f\n", name, idle.core);
    std::printf("%s idle wakeups/s: %.3f\n", name, idle.wakeups);
    Door loop = StartEchoLoop(echo_loop);
    EchoKeys(d, loop, name);
    std::printf("%s echo loop peak rss KiB: %ld\n", name, PeakKiB(loop.pid));
    loop.end();
    d.end();

    // Held by Ctrl-S in the middle of the text.
    double hold = seconds / 3;
    d = StartNonstop(binary, dir, fossil);
    d.type("N");
    d.read_to("line 010000");
    d.type("\x13");
    d.read_until_quiet(300);
    std::printf("%s held ctrl-s %%core: %.5f\n", name, Measure(d.pid, hold).core);
    d.end();

    // A caller who stops reading: the door fills every buffer and waits.
    d = StartNonstop(binary, dir, fossil);
    d.type("N");
    d.read_to("line 001000");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("%s held not reading %%core: %.5f\n", name, Measure(d.pid, hold).core);
    d.end();
}

// write(2) of 4 KiB blocks to a socket pair read as fast as it goes: the
// writer's processor time per byte.
void WriteBaseline() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(2);
    pid_t reader = fork();
    if (reader == 0) {
        close(sv[0]);
        char buf[65536];
        while (read(sv[1], buf, sizeof buf) > 0) {
        }
        _exit(0);
    }
    close(sv[1]);
    char block[4096];
    std::memset(block, 'x', sizeof block);
    const size_t total = size_t(256) << 20;
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    for (size_t done = 0; done < total; done += sizeof block)
        if (write(sv[0], block, sizeof block) != ssize_t(sizeof block)) std::exit(2);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    close(sv[0]);
    waitpid(reader, nullptr, 0);
    double ns = double(b.tv_sec - a.tv_sec) * 1e9 + double(b.tv_nsec - a.tv_nsec);
    std::printf("write(2) 4 KiB ns/byte: %.3f\n", ns / double(total));
}

// A process asleep in poll() on a socket, measured as the door is.
void SleepBaseline(double seconds) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(2);
    pid_t pid = fork();
    if (pid == 0) {
        close(sv[0]);
        pollfd p{sv[1], POLLIN, 0};
        poll(&p, 1, -1);
        _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Share asleep = Measure(pid, seconds);
    close(sv[0]);
    waitpid(pid, nullptr, 0);
    close(sv[1]);
    std::printf("asleep in poll %%core: %.5f\n", asleep.core);
    std::printf("asleep in poll wakeups/s: %.3f\n", asleep.wakeups);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: caller_run DOOR-BINARY [SECONDS]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string binary = fs::absolute(argv[1]).string();
    double seconds = argc > 2 ? std::atof(argv[2]) : 30;

    char tmpl[] = "/tmp/raffleton-caller-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    {
        std::ofstream sys(dir + "/DOOR.SYS", std::ios::binary);
        for (int n = 1; n <= 36; ++n) {
            const char* v = n == 1    ? "COM1:"
                            : n == 2  ? "38400"
                            : n == 10 ? "JANE DOE"
                            : n == 19 ? "45"
                            : n == 20 ? "GR"
                            : n == 36 ? "Jane"
                                      : "0";
            sys << v << "\r\n";
        }
        std::ofstream(dir + "/RAFFLE.CFG", std::ios::binary)
            << "GAP\n"
            << dir << "\nBench BBS\nSysop\n0\nSTART=1/1/2000\nEND=12/31/2037\nINTRO=INTRO.TXT\n";
    }
    // 3 MB of numbered lines of 79 characters.
    size_t intro_bytes = 0;
    {
        std::ofstream intro(dir + "/INTRO.TXT", std::ios::binary);
        std::string tail(68, '.');
        char line[96];
        for (int i = 0; intro_bytes < (size_t(3) << 20); ++i) {
            int n = std::snprintf(line, sizeof line, "line %06d %s\n", i, tail.c_str());
            intro << line;
            intro_bytes += size_t(n);
        }
    }

    WriteBaseline();
    std::string echo_loop = (fs::absolute(argv[0]).parent_path() / "echo_loop").string();
    Path(binary, dir, echo_loop, false, intro_bytes, seconds);
    Path(binary, dir, echo_loop, true, intro_bytes, seconds);
    OutputWithTerminal(binary, dir, false, intro_bytes);
    OutputWithTerminal(binary, dir, true, intro_bytes);
    ChatIdle(binary, dir, seconds / 3);
    SleepBaseline(seconds);
    fs::remove_all(dir);
    return 0;
}
