// The acceptance visits' harness: contest records for the tests, and the
// built door started on a caller's line, in tmux or through DoorProcess.
#include "tests/acceptance/harness.h"

#include "contest/contest.h"

#include <cstdio>
#include <ctime>

namespace acceptance {

std::string Config(const std::string& bbs_type, const std::string& drop_dir,
                   const std::string& keywords) {
    // The keywords are appended as they stand, so each of their lines must bring its own newline.
    return bbs_type + "\n" + drop_dir + "\nTest BBS\nThe Sysop\n0\n" + keywords;
}

std::string DoorSys::text() const {
    return testsupport::DoorSys({{1, port},
                                 {2, rate},
                                 {10, name},
                                 {11, city},
                                 {12, phone},
                                 {15, security},
                                 {19, minutes},
                                 {20, graphics},
                                 {36, alias}});
}

int32_t LocalMidnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // A negative value lets mktime work out whether daylight saving holds on that date; with 0, a
    // summer midnight could come out an hour off.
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
    // The length is passed because the record may hold zero bytes, where a plain C string would
    // end.
    return Bytes(reinterpret_cast<char*>(b), sizeof b);
}

Caller Alice(int32_t last_date, int16_t day, int16_t week, int16_t month, int16_t total) {
    // The values are positional, in the order Caller declares its members; swapping two of the
    // counts would still compile.
    return Caller{"ALICE SMITH", "1 Main Street", "Apt 2",   "Springfield, IL",
                  "12345",       "555-0100",      last_date, day,
                  week,          month,           total};
}

Caller CallerRecordAt(const Bytes& file, int recno) {
    Caller c;
    // Records count from 1 and lie end to end: record 1 starts at offset 0, record 3 at two record
    // sizes. recno must be at least 1.
    size_t at = size_t(recno - 1) * kCallerRecordSize;
    // A record that is absent or cut short gives an empty Caller with zero counts, so a test sees
    // a mismatch instead of a failed read.
    if (at + kCallerRecordSize > file.size()) return c;
    CallerRecord r{};
    TBDecode(r, reinterpret_cast<const uint8_t*>(file.data() + at));
    c = Caller{r.name,      r.address1,  r.address2,   r.city_state,  r.zip,          r.phone,
               r.last_date, r.day_count, r.week_count, r.month_count, r.contest_count};
    return c;
}

Bytes TicketHeaderBytes(int16_t winner, int32_t count) {
    uint8_t b[kTicketRecordSize];
    // Header and entries share one record size, so a ticket file is this header's bytes followed
    // by those of each entry.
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
    // This is the count the header claims, kept apart from entries.size() so that a test can
    // compare the two.
    t.count = h.count;
    // The first slot is the header. A partial record at the end is ignored: three record sizes
    // plus one byte give two entries.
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
    // The search moves on by one character, so overlapping matches count: "aa" occurs twice in
    // "aaa".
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
        // Descriptor 3 is the door's end both in tmux and under DoorProcess. COM 1 with "telnetd:"
        // and ",utf8" gives --com1=telnetd:fd:3,utf8.
        argv.push_back(com + start.socket_kind + "fd:3" + start.socket_suffix);
    }
    if (start.fossil) argv.push_back("--fossil");
    argv.push_back(start.terminal ? "--console=tty" : "--console=none");
    for (const std::string& o : start.extra_options) argv.push_back(o);
    for (const std::string& a : start.args) argv.push_back(a);
    // The words are joined without quoting, and the tmux branch runs this text as a command, so it
    // relies on options and arguments that hold no spaces or shell characters.
    for (const std::string& a : argv) command_ += (command_.empty() ? "" : " ") + a;

    if (start.terminal) {
        std::string settings;
        for (const std::string& e : start.env) {
            settings += "'";
            // A single quote cannot stand inside single quotes, so each one closes the string,
            // adds an escaped quote and opens it again: A=it's becomes 'A=it'\''s'.
            for (char c : e) settings += c == '\'' ? std::string("'\\''") : std::string(1, c);
            settings += "' ";
        }
        // For a socket this command becomes the arguments of a bash script. The extra word "bash"
        // after the script fills $0, so "$@" starts at the real command, and exec puts that
        // command in the shell's place.
        std::string run = settings.empty() ? command_ : "env " + settings + command_;
        // bash connects the door's descriptor 3 to the caller's socket (and
        // leaves the settings alone by passing them on to env).
        if (start.line == Start::Line::Socket)
            run = "bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(caller_->port()) +
                  " && exec \"$@\"' bash " + run;
        tmux_ = std::make_unique<testsupport::TmuxSession>(run, dir.path());
        // The door connects by itself, so it must be started before the accept. A failure is only
        // printed here; the test notices it when the caller's screen stays empty.
        if (caller_ && !caller_->accept_door(10s))
            std::fprintf(stderr, "the door did not connect to the caller's socket\n");
        // door_ stays null from here on, so pid() gives -1 for a tmux run, and type_ahead is not
        // sent.
        return;
    }
    testsupport::DoorProcess::Options o = testsupport::BuiltDoor(dir.path());
    o.err_path = dir / "console.log";
    o.out_path = "/dev/null";
    o.env = start.env;
    if (caller_ && caller_->door_fd() >= 0) {
        o.caller_fd = 3;
        o.given_fd = caller_->door_fd();
    }
    // Removed only after command_ was built, so command() still shows the whole line.
    argv.erase(argv.begin()); // the binary
    if (caller_ && !start.type_ahead.empty()) caller_->type(start.type_ahead);
    door_ = std::make_unique<testsupport::DoorProcess>(argv, o);
    // This has to follow the start, since the door is given that end when it is launched.
    if (caller_) caller_->release_door_end();
}

Door::~Door() {
    // caller_ is destroyed after this body, so the caller's line outlasts the door.
    door_.reset(); // kills a door still running
    tmux_.reset(); // ends the tmux server and with it a door still running
}

int Door::wait_exit(std::chrono::milliseconds timeout) {
    if (tmux_) return tmux_->wait_exit(timeout);
    // The first result is kept, and later calls return it whatever their timeout: once a short
    // wait has killed the door, the answer stays -1.
    if (!status_) status_ = door_->finish_or_kill(timeout);
    return *status_;
}

std::string Door::console_log() const {
    return dir_.read("console.log");
}

} // namespace acceptance
