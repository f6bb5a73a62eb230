// Several nodes on the same contest files at once: child processes started
// together, each a door with its own machine, then the files checked.
#include "tests/contest/fixture.h"

#include <algorithm>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace contest_test {
namespace {

// Uses real processes because the door keeps its state in globals: after fork each node has its
// own copy, and the contest files are what they share.
class ConcurrencyTest : public ContestTest {
  protected:
    // Starts `n` nodes that each run `node(i)` and write what it returns back
    // to the test; they all start at one moment. Returns each node's text.
    std::vector<std::string> RunNodes(int n, const std::function<std::string(int)>& node) {
        // The starting gate. Nothing is ever written to it: a child blocks reading it until the
        // last write end is closed, and the end of file then releases all the children together.
        // Each child must therefore close its own copy of gate[1], or no read would end.
        int gate[2];
        EXPECT_EQ(pipe(gate), 0);
        std::vector<std::pair<pid_t, int>> kids;
        for (int i = 0; i < n; ++i) {
            int out[2];
            EXPECT_EQ(pipe(out), 0);
            pid_t pid = fork();
            if (pid == 0) {
                ::close(gate[1]);
                ::close(out[0]);
                // Each node's clock is set i seconds past noon, so the nodes do not share one
                // time.
                auto clock = std::make_unique<NodeClock>();
                clock->set_local(2024, 3, 13, 12, 0, i);
                pc::install(std::make_unique<pc::Machine>(pc::MachineConfig{}, std::move(clock)));
                // The fork copied the parent's door state, so it is reset once the node's own
                // machine is installed; ComputeToday then works from the new clock.
                ResetContestState();
                console_.clear();
                // Screen text goes to this child's copy of console_, which the parent cannot see.
                // A node that wants it checked has to return it as its result.
                pc::machine().console_echo = [this](uint8_t c) {
                    if (c != '\r') console_ += char(c);
                };
                ComputeToday();
                char go;
                // A return of 0, end of file, is the signal to go; only a negative value is a
                // failure.
                if (::read(gate[0], &go, 1) < 0) _exit(97);
                std::string result = node(i);
                if (::write(out[1], result.data(), result.size()) < 0) _exit(99);
                // _exit ends the child without returning into the test runner, which would
                // otherwise carry on with the tests in every child. The status tells the parent
                // whether the door was still in order.
                _exit(DoorOk ? 0 : 1);
            }
            ::close(out[1]);
            // Kept in starting order, so results[i] is the text of node i whichever finishes
            // first.
            kids.push_back({pid, out[0]});
        }
        ::close(gate[0]);
        ::close(gate[1]); // every node goes
        std::vector<std::string> results;
        for (auto [pid, fd] : kids) {
            std::string all;
            char buf[4096];
            // Reads until the child ends and its end of the pipe closes. Reading comes before
            // waitpid, since a child with more text than the pipe holds would block and never
            // exit.
            for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, size_t(r));
            ::close(fd);
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "node " << pid;
            results.push_back(all);
        }
        return results;
    }
};

TEST_F(ConcurrencyTest, SixteenNodesTakeTicketsForDistinctAndSharedCallers) {
    // Nodes 0-7 are callers of their own; nodes 8-15 are four callers on two
    // nodes each, all of them new and registering at the same moment.
    auto name_of = [](int node) {
        // Nodes 8 and 12 are both PAIR 0, 9 and 13 both PAIR 1, and so on.
        return node < 8 ? "SOLO " + std::to_string(node) : "PAIR " + std::to_string(node % 4);
    };
    const int kVisits = 12;
    auto results = RunNodes(16, [&](int node) {
        // A PAIR caller takes 2 * 12 = 24 tickets in one day, so the limits are raised well out of
        // the way.
        DayLimit = WeekLimit = MonthLimit = ContestLimit = 1000;
        std::string numbers;
        for (int v = 0; v < kVisits; ++v) {
            // Enter keys are queued before every visit, because a PAIR node cannot know whether it
            // or its twin will be the one to register.
            Type("\r\r\r\r\r");
            CallerRecNo = Visit(name_of(node).c_str());
            if (DoorOk) {
                int32_t t = IssueTicket();
                numbers += std::to_string(t) + " ";
            }
            CloseContestFiles();
        }
        return numbers;
    });

    Bytes users = ReadFile("RTUSER.DAT");
    Bytes tickets = ReadFile("RTTICKET.DAT");
    ASSERT_EQ(users.size() % 288, 0u);
    long records = long(users.size() / 288);
    std::map<std::string, long> record_of;
    // Maps each name to its record number. A name met twice means two nodes each added a record
    // for the same new caller.
    for (long r = 1; r <= records; ++r) {
        std::string name = CallerAt(users, r).name;
        EXPECT_EQ(record_of.count(name), 0u) << name << " registered twice";
        record_of[name] = r;
    }
    EXPECT_EQ(records, 12); // eight solo callers and four pairs: none lost

    // 16 * 12 = 192 tickets, so the file must be 6 + 6 * 192 = 1158 bytes. A lost update to the
    // header or an overwritten entry would break one of these.
    const int total = 16 * kVisits;
    ASSERT_EQ(HeaderOf(tickets).winner, kNoWinner);
    ASSERT_EQ(HeaderOf(tickets).count, total);
    ASSERT_EQ(tickets.size(), size_t(6 + 6 * total));
    // Numbers that are distinct, lie in 1 to 192 and come to 12 for each of 16 nodes leave no
    // ticket number unissued.
    std::set<int32_t> seen;
    for (int node = 0; node < 16; ++node) {
        std::istringstream in(results[size_t(node)]);
        int count = 0;
        for (int32_t t; in >> t; ++count) {
            EXPECT_TRUE(seen.insert(t).second) << "ticket " << t << " issued twice";
            ASSERT_GE(t, 1);
            ASSERT_LE(t, total);
            EXPECT_EQ(EntryOf(tickets, t).record, record_of[name_of(node)]) << "ticket " << t;
        }
        EXPECT_EQ(count, kVisits) << "node " << node;
    }
    // Counts the holders again from the entries and compares them with the callers' own records:
    // 12 for a SOLO caller, 24 for a PAIR. A count overwritten by the twin node would fall short.
    std::map<long, int> held;
    for (int t = 1; t <= total; ++t) {
        long holder = EntryOf(tickets, t).record;
        ASSERT_GE(holder, 1);
        ASSERT_LE(holder, records);
        ++held[holder];
    }
    for (long r = 1; r <= records; ++r) EXPECT_EQ(CallerAt(users, r).contest_count, held[r]) << r;
}

// The limit holds only if reading the day's count and raising it are one step to the other nodes.
// Were two nodes to read 4 together, both would issue and the total would pass 5.
TEST_F(ConcurrencyTest, OneCallerOnSixteenNodesCannotPassTheDayLimit) {
    WriteFile("RTUSER.DAT", CallerBytes("JOHN SMITH"));
    WriteFile("RTTICKET.DAT", HeaderBytes(kNoWinner, 0));
    auto results = RunNodes(16, [&](int) {
        DayLimit = 5;
        CallerRecNo = Visit("JOHN SMITH");
        int32_t t = IssueTicket();
        CloseContestFiles();
        return std::to_string(t);
    });
    int issued = 0;
    // IssueTicket gives 0 for a refusal, so 11 of the 16 texts are "0". RunNodes still expects
    // those nodes to exit with 0: reaching a limit is not a door error.
    for (const std::string& r : results) issued += r != "0";
    EXPECT_EQ(issued, 5);
    CallerRecord rec = CallerAt(ReadFile("RTUSER.DAT"), 1);
    EXPECT_EQ(rec.day_count, 5);
    EXPECT_EQ(rec.contest_count, 5);
    EXPECT_EQ(HeaderOf(ReadFile("RTTICKET.DAT")).count, 5);
}

TEST_F(ConcurrencyTest, EightNodesDrawingAtOnceRecordOneWinnerAndAllShowIt) {
    Bytes users, tickets = HeaderBytes(kNoWinner, 40);
    for (int i = 1; i <= 8; ++i) {
        // The address starts with the record number, so the line shown on screen tells which
        // caller a node announced.
        std::string name = "CALLER " + std::to_string(i);
        std::string addr = std::to_string(i) + " Main St";
        Bytes rec = CallerBytes(name.c_str(), 0, 0, 0, 0, 5, addr.c_str());
        users.insert(users.end(), rec.begin(), rec.end());
    }
    for (int t = 0; t < 40; ++t) {
        // Holders go round 1 to 8, five tickets each, which agrees with the count of 5 in every
        // caller record.
        Bytes e = EntryBytes(int16_t(t % 8 + 1), Midnight(2024, 2, 1));
        tickets.insert(tickets.end(), e.begin(), e.end());
    }
    WriteFile("RTUSER.DAT", users);
    WriteFile("RTTICKET.DAT", tickets);
    // Each node's clock is a second apart, so each would pick a ticket of its
    // own.
    auto results = RunNodes(8, [&](int) {
        OpenContestFiles();
        DrawWinner();
        CloseContestFiles();
        size_t at = console_.find("  Address 1: ");
        // The label is 13 characters, "3 Main St" is 9 and the line end 1, which makes the 23
        // taken here. "none" cannot match the expected line, so a node that showed no winner
        // fails.
        return at == std::string::npos ? std::string("none") : console_.substr(at, 23);
    });
    Bytes after = ReadFile("RTTICKET.DAT");
    int16_t winner = HeaderOf(after).winner;
    ASSERT_GE(winner, 1);
    ASSERT_LE(winner, 8);
    // The draw may change only the 6-byte header; the entries must be as they were.
    EXPECT_EQ(Bytes(after.begin() + 6, after.end()), Bytes(tickets.begin() + 6, tickets.end()));
    std::string shown = "  Address 1: " + std::to_string(winner) + " Main St\n";
    // Each node is compared with the winner in the file, so one that picked a ticket but was not
    // first must show the recorded winner, not its own pick.
    for (const std::string& r : results) EXPECT_EQ(r.substr(0, shown.size()), shown);
}

} // namespace
} // namespace contest_test
