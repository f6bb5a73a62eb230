// Doors killed at random moments. Node processes take tickets without end on
// one pair of contest files, each a door with its own machine running the
// contest routines of a visit (open the files, find or register the caller,
// issue a ticket, close); the test kills one with SIGKILL after a random
// wait, starts another in its place, and so on. Nearly all of a node's time
// goes to the file work of its visits, so the kills land all through it.
//
// A node acknowledges a ticket on a pipe where the door would show its
// number to the caller, that is only after IssueTicket returned it with no
// problem reported. Every few kills all nodes are stopped (SIGSTOP: each is
// frozen between two system calls, as a killed one is) and the files are
// checked in the checker's after-crash mode, together with every ticket
// acknowledged so far: it is in the file, held by the caller it was shown
// to, and no number was given twice. At the end every node is killed and
// the same checks run once more.
//
// RAFFLETON_CRASH_KILLS (default 1000) and RAFFLETON_CRASH_NODES (default 6)
// set the size of the run.
#include "contest/checker.h"
#include "tests/contest/fixture.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <random>
#include <sys/wait.h>

namespace contest_test {
namespace {

int EnvOr(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

constexpr int kRegulars = 24;
constexpr unsigned kNewCallerOneIn = 150;

// One node: visits until it is killed.
[[noreturn]] void RunNode(int node, int ack, unsigned seed) {
    auto clock = std::make_unique<NodeClock>();
    clock->set_local(2024, 3, 13, 12, 0, 0);
    pc::install(std::make_unique<pc::Machine>(pc::MachineConfig{}, std::move(clock)));
    std::mt19937 rng(seed);
    for (long visit = 0;; ++visit) {
        ResetContestState();
        DayLimit = WeekLimit = MonthLimit = ContestLimit = 32767;
        ComputeToday();
        std::string name = rng() % kNewCallerOneIn == 0
                               ? "NEW " + std::to_string(node) + "-" + std::to_string(visit)
                               : "CALLER " + std::to_string(rng() % kRegulars);
        std::memset(TDUserName, 0, sizeof TDUserName);
        std::strcpy(TDUserName, name.c_str());
        pc::machine().keys().clear();
        for (int i = 0; i < 5; ++i) pc::machine().keys().push_char('\r');
        OpenContestFiles();
        if (DoorOk) CallerRecNo = FindOrAddCaller();
        int32_t ticket = DoorOk ? IssueTicket() : 0;
        if (DoorOk && ticket != 0) {
            std::string line = name + "\t" + std::to_string(ticket) + "\n";
            if (::write(ack, line.data(), line.size()) != ssize_t(line.size())) _exit(97);
        }
        CloseContestFiles();
    }
}

class KillTest : public ContestTest {
  protected:
    void StartNode(int node) {
        pid_t pid = fork();
        if (pid == 0) {
            ::close(ack_[0]);
            RunNode(node, ack_[1], unsigned(node) * 7919u + 17u);
        }
        ASSERT_GT(pid, 0);
        nodes_[node] = pid;
    }

    // Takes the acknowledgements that have arrived, waiting up to `wait_us`
    // for more.
    void Drain(int64_t wait_us) {
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(wait_us);
        for (;;) {
            char buf[65536];
            ssize_t n;
            while ((n = ::read(ack_[0], buf, sizeof buf)) > 0) pending_.append(buf, size_t(n));
            for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                size_t tab = line.find('\t');
                int32_t ticket = std::atoi(line.c_str() + tab + 1);
                auto [it, fresh] = acked_.emplace(ticket, line.substr(0, tab));
                EXPECT_TRUE(fresh) << "ticket " << ticket << " shown to " << it->second
                                   << " and to " << line.substr(0, tab);
            }
            auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return;
            struct timespec ts {
                0, long(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count())
            };
            struct pollfd p {
                ack_[0], POLLIN, 0
            };
            if (::ppoll(&p, 1, &ts, nullptr) <= 0) return;
        }
    }

    // The files and every acknowledged ticket, with no node running. Returns
    // the number of tolerated states the checker noted.
    int CheckFiles() {
        ContestSnapshot snap;
        char error[256];
        if (!LoadContestSnapshot(".", snap, error, sizeof error)) {
            ADD_FAILURE() << error;
            return 0;
        }
        char* text = nullptr;
        size_t len = 0;
        FILE* out = open_memstream(&text, &len);
        int violations = CheckContestSnapshot(snap, kCheckAfterCrash, out);
        std::fclose(out);
        std::string lines(text, len);
        std::free(text);
        EXPECT_EQ(violations, 0) << lines;
        ++checks_;
        if (violations) return 0;
        long tickets = TicketsInDrawing(snap);
        for (const auto& [ticket, name] : acked_) {
            if (ticket < 1 || ticket > tickets) {
                ADD_FAILURE() << "ticket " << ticket << " shown to " << name << " is lost ("
                              << tickets << " in the file)";
                continue;
            }
            int16_t holder = snap.entries[size_t(ticket - 1)].record;
            EXPECT_STREQ(snap.callers[size_t(holder - 1)].name, name.c_str())
                << "ticket " << ticket;
        }
        int notes = 0;
        for (size_t at = 0; (at = lines.find("tolerated: ", at)) != std::string::npos; ++at)
            ++notes;
        return notes;
    }

    // Stops every node, checks, lets them go on.
    int CheckWithNodesStopped() {
        for (auto& [node, pid] : nodes_) ::kill(pid, SIGSTOP);
        for (auto& [node, pid] : nodes_) {
            int status = 0;
            EXPECT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            EXPECT_TRUE(WIFSTOPPED(status)) << "node " << node << " status " << status;
        }
        Drain(0);
        int notes = CheckFiles();
        for (auto& [node, pid] : nodes_) ::kill(pid, SIGCONT);
        return notes;
    }

    void Kill(int node) {
        pid_t pid = nodes_[node];
        ::kill(pid, SIGKILL);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "node " << node << " ended by itself, status " << status;
        nodes_.erase(node);
        ++kills_;
    }

    int ack_[2] = {-1, -1};
    std::map<int, pid_t> nodes_;
    std::string pending_;
    std::map<int32_t, std::string> acked_;
    int kills_ = 0, checks_ = 0;
};

TEST_F(KillTest, KilledDoorsLoseNoShownTicketAndLeaveNoCorruptFile) {
    const int kKills = EnvOr("RAFFLETON_CRASH_KILLS", 1000);
    const int kNodes = EnvOr("RAFFLETON_CRASH_NODES", 6);
    const int kCheckEvery = 10;
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(pipe2(ack_, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(ack_[0], F_SETFL, O_NONBLOCK), 0);

    std::mt19937 rng(20240313);
    int next_node = 0;
    for (int i = 0; i < kNodes; ++i) StartNode(next_node++);
    int max_notes = 0;
    // Until the last few, each kill makes way for a new node; the last
    // kNodes kills end the run.
    while (kills_ < kKills - kNodes) {
        // Most waits are short, so that nodes are also killed right after
        // they start (while they make the files, early on); some let a node
        // run through many visits.
        int64_t wait = rng() % 4 == 0 ? int64_t(rng() % 20000) : int64_t(rng() % 3000);
        Drain(wait);
        auto victim = std::next(nodes_.begin(), long(rng() % nodes_.size()));
        Kill(victim->first);
        StartNode(next_node++);
        if (kills_ % kCheckEvery == 0) max_notes = std::max(max_notes, CheckWithNodesStopped());
        if (HasFailure()) break;
    }
    while (!nodes_.empty()) {
        Drain(int64_t(rng() % 3000));
        Kill(nodes_.begin()->first);
    }
    ::close(ack_[1]);
    Drain(0);
    ::close(ack_[0]);
    int notes = CheckFiles();
    max_notes = std::max(max_notes, notes);

    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ContestSnapshot snap;
    char error[256];
    ASSERT_TRUE(LoadContestSnapshot(".", snap, error, sizeof error)) << error;
    std::printf("%d kills, %d checks, %zu tickets shown, %ld in the file, %zu callers, "
                "%d tolerated at the end (at most %d), %.1f s\n",
                kills_, checks_, acked_.size(), TicketsInDrawing(snap), snap.callers.size(), notes,
                max_notes, seconds);
    RecordProperty("kills", kills_);
    EXPECT_GE(kills_, kKills);
    EXPECT_GT(acked_.size(), size_t(kKills)); // the nodes got work done between kills
}

} // namespace
} // namespace contest_test
