// A fresh door for each test: a test machine with a manual clock, an empty
// scratch directory as the current directory, and the door's state reset.
#pragma once

#include "bbsdata/tbsfiles.h"
#include "contest/checker.h"
#include "contest/contest.h"
#include "door/internal.h"
#include "door/td.h"
#include "pc/crt.h"
#include "pc/machine.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace contest_test {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool Exists(const std::string& name) {
    return ::access(name.c_str(), F_OK) == 0;
}

inline Bytes HeaderBytes(int16_t winner, int32_t count) {
    uint8_t b[6];
    TBEncode(TicketHeader{winner, count}, b);
    return Bytes(b, b + 6);
}

inline Bytes EntryBytes(int16_t record, int32_t date) {
    uint8_t b[6];
    TBEncode(TicketEntry{record, date}, b);
    return Bytes(b, b + 6);
}

inline Bytes CallerBytes(const char* name, int32_t last_date = 0, int16_t day = 0, int16_t week = 0,
                         int16_t month = 0, int16_t total = 0, const char* address1 = "") {
    CallerRecord r{};
    CopyBounded(r.name, name, sizeof r.name);
    CopyBounded(r.address1, address1, sizeof r.address1);
    r.last_date = last_date;
    r.day_count = day;
    r.week_count = week;
    r.month_count = month;
    r.contest_count = total;
    uint8_t b[kCallerRecordSize];
    TBEncode(r, b);
    return Bytes(b, b + kCallerRecordSize);
}

inline CallerRecord CallerAt(const Bytes& file, long recno) {
    CallerRecord r{};
    TBDecode(r, file.data() + (recno - 1) * kCallerRecordSize);
    return r;
}

inline TicketHeader HeaderOf(const Bytes& file) {
    TicketHeader h{};
    TBDecode(h, file.data());
    return h;
}

inline TicketEntry EntryOf(const Bytes& file, long number) {
    TicketEntry e{};
    TBDecode(e, file.data() + number * kTicketRecordSize);
    return e;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Local midnight of a date, as the door computes it (64-bit; a file's day
// field keeps its low 32 bits).
inline int64_t Midnight(int y, int m, int d) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    return LocalTime(tm);
}

// The text on the local screen, rows joined by newlines, trailing blanks cut.
inline std::string ScreenText() {
    std::string out;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int col = 0; col < 80; ++col)
            line += char(*pc::machine().mem(0xB8000 + 2 * (row * 80 + col)));
        while (!line.empty() && (line.back() == ' ' || line.back() == 0)) line.pop_back();
        out += line + "\n";
    }
    return out;
}

// A manual clock whose waits take a little real time, so that a node waiting
// for a lock lets the others run; each wait still counts in full.
class NodeClock : public pc::ManualClock {
  public:
    void wait_us(int64_t us, const std::vector<int>& fds) override {
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(us / 20, 2000)));
        pc::ManualClock::wait_us(us, fds);
    }
};

// Runs a shell command; its output (with standard error) in `out`. Returns
// the exit status, or -1 when it did not exit.
inline int RunCommand(const std::string& command, std::string& out) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    out.clear();
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The checker's verdict on the contest files of the current directory; the
// lines it printed in `out`.
inline int CheckHere(CheckMode mode, std::string& out) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    int rc = CheckContestFiles(".", mode, f);
    std::fclose(f);
    out.assign(buf, len);
    std::free(buf);
    return rc;
}

// Keeps the last local screen that holds anything: the door's exit routine
// clears the screen before the test can look at it.
struct ScreenKeeper : pc::Poller {
    std::string last;
    void poll(int64_t) override {
        std::string now = ScreenText();
        if (now.find_first_not_of("\n") != std::string::npos) last = now;
    }
};

// Stands in for the operating system's random source: the 32-bit values
// given, in turn (each as four little-endian bytes), then a fixed generator's
// values, so that every drawing of a test is the same on each run. `fail`
// makes the source fail once the values are used up.
inline void FixRandom(std::vector<uint32_t> values = {}, bool fail = false) {
    auto queue = std::make_shared<std::deque<uint32_t>>(values.begin(), values.end());
    auto rng = std::make_shared<std::mt19937>(20240313u);
    dos::set_random_source([=](void* buf, size_t size) {
        auto* out = static_cast<uint8_t*>(buf);
        for (size_t i = 0; i < size; i += 4) {
            if (queue->empty() && fail) return false;
            uint32_t v = queue->empty() ? uint32_t((*rng)()) : queue->front();
            if (!queue->empty()) queue->pop_front();
            for (size_t b = 0; b < 4 && i + b < size; ++b) out[i + b] = uint8_t(v >> (8 * b));
        }
        return true;
    });
}

class ContestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ASSERT_EQ(::getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
        pc::install_test_machine();
        ResetContestState();
        IsShare = 0;
        TBLeaveLocked = 0;
        SetToday(2024, 3, 13); // a Wednesday
        FixRandom();
        std::memset(TDUserName, 0, sizeof TDUserName);
        std::strcpy(TDUserName, "JOHN SMITH");
        std::strcpy(TDAlias, "Johnny");
        console_.clear();
        // DOS CON writes a line feed as CR LF; the capture keeps the LF.
        pc::machine().console_echo = [this](uint8_t c) {
            if (c != '\r') console_ += char(c);
        };
    }
    void TearDown() override {
        CloseContestFiles();
        dos::set_random_source({});
        if (!old_cwd_[0] || ::chdir(old_cwd_) != 0) std::abort();
    }

    // Sets the clock to noon of a local date and recomputes today.
    void SetToday(int y, int m, int d) {
        pc::machine().manual_clock()->set_local(y, m, d, 12, 0, 0);
        ComputeToday();
    }

    // Keys typed on the local keyboard; "\r" is Enter.
    void Type(const std::string& keys) {
        for (char c : keys) pc::machine().keys().push_char(uint8_t(c));
    }

    // Opens the contest files and finds or registers the caller.
    int16_t Visit(const char* name) {
        std::strcpy(TDUserName, name);
        OpenContestFiles();
        int16_t rec = FindOrAddCaller();
        return rec;
    }

    // Runs one visit in a child: `keys` typed at the local keyboard, and
    // `in_child` run in the child just before the door starts. Returns the
    // exit code; the local screen's text and the console's output of the
    // child are kept in screen_ and console_.
    int RunVisit(const std::string& keys, std::vector<std::string> args = {"RAFFLE.CFG", "LOCAL"},
                 const std::function<void()>& in_child = {}) {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            TDResetForTest();
            ResetContestState();
            Type(keys);
            std::vector<char*> argv{const_cast<char*>("raffleton")};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            // The child's screen and console go back to the test when it ends.
            static int out;
            static std::string* console;
            static ScreenKeeper keeper;
            out = fds[1];
            console = &console_;
            pc::machine().add_poller(&keeper);
            std::atexit([] {
                keeper.poll(0);
                std::string all = keeper.last + '\f' + *console;
                if (::write(out, all.data(), all.size()) < 0) _exit(99);
            });
            if (in_child) in_child();
            // A visit ends in exit; a check run returns its exit code.
            std::exit(dos_main(int(argv.size() - 1), argv.data()));
        }
        ::close(fds[1]);
        std::string all;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, size_t(n));
        ::close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        size_t ff = all.find('\f');
        screen_ = all.substr(0, ff);
        console_ = ff == std::string::npos ? "" : all.substr(ff + 1);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool OnScreen(const std::string& text) const { return screen_.find(text) != std::string::npos; }
    bool OnConsole(const std::string& text) const {
        return console_.find(text) != std::string::npos;
    }

    testsupport::ScratchDir scratch_;
    std::string dir_;
    char old_cwd_[4096] = {};
    std::string console_;
    std::string screen_;
};

} // namespace contest_test
