#include "harness.h"

#include "contest/contest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace acceptance {

Scratch::Scratch() {
    char tmpl[] = "/tmp/raffleton-accept-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
}

Scratch::~Scratch() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", dir_.c_str());
}

void Scratch::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

Bytes Scratch::read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Scratch::exists(const std::string& name) const {
    return ::access(path(name).c_str(), F_OK) == 0;
}

void Scratch::copy_in(const std::string& from, const std::string& name) const {
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + from);
    std::ostringstream s;
    s << in.rdbuf();
    write(name, s.str());
}

std::string Config(const std::string& bbs_type, const std::string& drop_dir,
                   const std::string& keywords) {
    return bbs_type + "\n" + drop_dir + "\nTest BBS\nThe Sysop\n0\n" + keywords;
}

std::string DoorSys::text() const {
    std::string out;
    for (int n = 1; n <= 36; ++n) {
        switch (n) {
        case 1: out += port; break;
        case 2: out += rate; break;
        case 10: out += name; break;
        case 11: out += city; break;
        case 12: out += phone; break;
        case 15: out += security; break;
        case 19: out += minutes; break;
        case 20: out += graphics; break;
        case 36: out += alias; break;
        default: out += "0"; break;
        }
        out += "\r\n";
    }
    return out;
}

int32_t LocalMidnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return int32_t(std::mktime(&tm));
}

int32_t TodayMidnight() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return LocalMidnight(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

Bytes CallerRecordBytes(const Caller& c) {
    CallerRecord r{};
    CopyBounded(r.name, c.name.c_str(), sizeof r.name);
    CopyBounded(r.address1, c.address1.c_str(), sizeof r.address1);
    CopyBounded(r.address2, c.address2.c_str(), sizeof r.address2);
    CopyBounded(r.city_state, c.city_state.c_str(), sizeof r.city_state);
    CopyBounded(r.zip, c.zip.c_str(), sizeof r.zip);
    CopyBounded(r.phone, c.phone.c_str(), sizeof r.phone);
    r.last_date = c.last_date;
    r.day_count = c.day;
    r.week_count = c.week;
    r.month_count = c.month;
    r.contest_count = c.total;
    uint8_t b[kCallerRecordSize];
    TBEncode(r, b);
    return Bytes(reinterpret_cast<char*>(b), sizeof b);
}

Caller Alice(int32_t last_date, int16_t day, int16_t week, int16_t month, int16_t total) {
    return Caller{"ALICE SMITH", "1 Main Street", "Apt 2",   "Springfield, IL",
                  "12345",       "555-0100",      last_date, day,
                  week,          month,           total};
}

Caller CallerRecordAt(const Bytes& file, int recno) {
    Caller c;
    size_t at = size_t(recno - 1) * kCallerRecordSize;
    if (at + kCallerRecordSize > file.size()) return c;
    CallerRecord r{};
    TBDecode(r, reinterpret_cast<const uint8_t*>(file.data() + at));
    c = Caller{r.name,      r.address1,  r.address2,   r.city_state,  r.zip,          r.phone,
               r.last_date, r.day_count, r.week_count, r.month_count, r.contest_count};
    return c;
}

Bytes TicketHeaderBytes(int16_t winner, int32_t count) {
    uint8_t b[kTicketRecordSize];
    TBEncode(TicketHeader{winner, count}, b);
    return Bytes(reinterpret_cast<char*>(b), sizeof b);
}

Bytes TicketEntryBytes(int16_t record, int32_t date) {
    uint8_t b[kTicketRecordSize];
    TBEncode(TicketEntry{record, date}, b);
    return Bytes(reinterpret_cast<char*>(b), sizeof b);
}

TicketFile ParseTickets(const Bytes& file) {
    TicketFile t;
    if (file.size() < size_t(kTicketRecordSize)) return t;
    const auto* p = reinterpret_cast<const uint8_t*>(file.data());
    TicketHeader h{};
    TBDecode(h, p);
    t.winner = h.winner;
    t.count = h.count;
    for (size_t at = kTicketRecordSize; at + kTicketRecordSize <= file.size();
         at += kTicketRecordSize) {
        TicketEntry e{};
        TBDecode(e, p + at);
        t.entries.emplace_back(e.record, e.date);
    }
    return t;
}

int Count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// ---------------------------------------------------------------- the door

Door::Door(const Scratch& dir, const Start& start) : dir_(dir) {
    using testsupport::CallerLine;
    std::vector<std::string> argv{RAFFLETON_BINARY};
    std::string com = "--com" + std::to_string(start.com) + "=";
    if (start.line == Start::Line::Pty) {
        caller_ = std::make_unique<CallerLine>(CallerLine::Kind::Pty);
        argv.push_back(com + caller_->door_path());
    } else if (start.line == Start::Line::Socket) {
        // A door in tmux cannot inherit the test's socket: it connects to one.
        caller_ = std::make_unique<CallerLine>(
            start.terminal ? CallerLine::Kind::Tcp : CallerLine::Kind::Socket, start.terminal_kind);
        argv.push_back(com + start.socket_kind + "fd:3" + start.socket_suffix);
    }
    if (start.fossil) argv.push_back("--fossil");
    argv.push_back(start.terminal ? "--console=tty" : "--console=none");
    for (const std::string& o : start.extra_options) argv.push_back(o);
    for (const std::string& a : start.args) argv.push_back(a);
    for (const std::string& a : argv) command_ += (command_.empty() ? "" : " ") + a;

    if (start.terminal) {
        std::string settings;
        for (const std::string& e : start.env) {
            settings += "'";
            for (char c : e) settings += c == '\'' ? std::string("'\\''") : std::string(1, c);
            settings += "' ";
        }
        std::string run = settings.empty() ? command_ : "env " + settings + command_;
        // bash connects the door's descriptor 3 to the caller's socket (and
        // leaves the settings alone by passing them on to env).
        if (start.line == Start::Line::Socket)
            run = "bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(caller_->port()) +
                  " && exec \"$@\"' bash " + run;
        tmux_ = std::make_unique<testsupport::TmuxSession>(run, dir.dir());
        if (caller_ && !caller_->accept_door(10s))
            std::fprintf(stderr, "the door did not connect to the caller's socket\n");
        return;
    }
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // The door's environment: the test's own with the settings of `env` over it.
    std::vector<std::string> environment = start.env;
    for (char** e = environ; *e; ++e) {
        std::string name(*e, std::strcspn(*e, "="));
        bool overridden = false;
        for (const std::string& s : start.env) overridden |= s.rfind(name + "=", 0) == 0;
        if (!overridden) environment.push_back(*e);
    }
    std::vector<char*> cenv;
    for (std::string& e : environment) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    std::string log = dir.path("console.log");
    int door_fd = caller_ ? caller_->door_fd() : -1;
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        if (::chdir(dir.dir().c_str()) != 0) _exit(127);
        int null = ::open("/dev/null", O_RDWR);
        int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || err < 0) _exit(127);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        if (door_fd >= 0) {
            if (door_fd == 3) {
                int flags = fcntl(3, F_GETFD);
                fcntl(3, F_SETFD, flags & ~FD_CLOEXEC);
            } else {
                dup2(door_fd, 3);
            }
        }
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    if (caller_) caller_->release_door_end();
}

Door::~Door() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
    }
    tmux_.reset(); // ends the tmux server and with it a door still running
}

int Door::wait_exit(std::chrono::milliseconds timeout) {
    if (tmux_) return tmux_->wait_exit(timeout);
    if (status_) return *status_;
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return *status_;
        }
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
            status_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string Door::console_log() const {
    return dir_.read("console.log");
}

} // namespace acceptance
