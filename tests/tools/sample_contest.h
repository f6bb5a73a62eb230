// Contest files for the tools' tests, written and read back byte by byte
// here (not with the door's encoders), so that what the tools show can be
// held against the files themselves.
#pragma once

#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tools_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string SlurpText(const std::string& path) {
    Bytes b = Slurp(path);
    return std::string(b.begin(), b.end());
}

inline void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline void Put16(Bytes& b, size_t at, int v) {
    b[at] = uint8_t(v & 0xFF);
    b[at + 1] = uint8_t((v >> 8) & 0xFF);
}

inline void Put32(Bytes& b, size_t at, int64_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t((uint64_t(v) >> (8 * i)) & 0xFF);
}

inline int Get16(const Bytes& b, size_t at) {
    return int16_t(uint16_t(b[at] | (b[at + 1] << 8)));
}

inline int32_t Get32(const Bytes& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24);
}

// Local midnight of a date, as the door keeps its days.
inline int64_t Midnight(int y, int m, int d) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_isdst = -1;
    return int64_t(std::mktime(&tm));
}

// "MM/DD/YYYY" of a calendar time, in local time.
inline std::string DateText(int64_t t) {
    time_t tt = time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    return buf;
}

struct SampleCaller {
    std::string name;
    std::string address; // every address field and the zip hold this
    std::string phone;
};

struct SampleTicket {
    int holder; // record number, from 1
    int64_t date;
};

// A 288-byte caller record: name, two address lines, city and state, zip,
// phone, last date and four counts, all little-endian.
inline Bytes CallerRecordBytes(const SampleCaller& c, int64_t last, int contest_count) {
    Bytes b(288, 0);
    auto text = [&](size_t at, size_t size, const std::string& s) {
        for (size_t i = 0; i < s.size() && i + 1 < size; ++i) b[at + i] = uint8_t(s[i]);
    };
    text(0, 81, c.name);
    text(81, 51, c.address);
    text(132, 51, c.address);
    text(183, 51, c.address);
    text(234, 21, c.address.substr(0, 20));
    text(255, 21, c.phone);
    Put32(b, 276, last);
    Put16(b, 280, 1);
    Put16(b, 282, 1);
    Put16(b, 284, contest_count);
    Put16(b, 286, contest_count);
    return b;
}

// Writes RTUSER.DAT and RTTICKET.DAT into `dir`. Each caller's counts are
// the tickets that name them. `winner` 0 leaves the contest undrawn; else the
// header names that record and the day of its first ticket.
inline void WriteSampleContest(const std::string& dir, const std::vector<SampleCaller>& callers,
                               const std::vector<SampleTicket>& tickets, int winner = 0) {
    std::string users;
    for (size_t r = 1; r <= callers.size(); ++r) {
        int held = 0;
        int64_t last = Midnight(2024, 1, 1);
        for (const SampleTicket& t : tickets)
            if (t.holder == int(r)) {
                ++held;
                last = t.date;
            }
        Bytes rec = CallerRecordBytes(callers[r - 1], last, held);
        users.append(rec.begin(), rec.end());
    }
    Bytes tick(6 + 6 * tickets.size(), 0);
    if (winner == 0) {
        Put16(tick, 0, -32768);
        Put32(tick, 2, int64_t(tickets.size()));
    } else {
        Put16(tick, 0, winner);
        for (const SampleTicket& t : tickets)
            if (t.holder == winner) {
                Put32(tick, 2, t.date);
                break;
            }
    }
    for (size_t i = 0; i < tickets.size(); ++i) {
        Put16(tick, 6 + 6 * i, tickets[i].holder);
        Put32(tick, 8 + 6 * i, tickets[i].date);
    }
    Spit(dir + "/RTUSER.DAT", users);
    Spit(dir + "/RTTICKET.DAT", std::string(tick.begin(), tick.end()));
}

// What the files of `dir` hold, read here: the names, the tickets each
// record holds, and the tickets of each day ("MM/DD/YYYY").
struct FileFacts {
    std::vector<std::string> names; // from record 1
    std::vector<int> held;          // index 0 for record 1
    std::map<std::string, int> per_day;
    long tickets = 0;
    int winner = -32768;
};

inline FileFacts ReadFacts(const std::string& dir) {
    FileFacts f;
    Bytes users = Slurp(dir + "/RTUSER.DAT"), tick = Slurp(dir + "/RTTICKET.DAT");
    for (size_t at = 0; at + 288 <= users.size(); at += 288)
        f.names.emplace_back(reinterpret_cast<const char*>(users.data() + at));
    f.held.assign(f.names.size(), 0);
    f.winner = Get16(tick, 0);
    long entries = long(tick.size() / 6) - 1;
    f.tickets = f.winner == -32768 ? std::min<long>(Get32(tick, 2), entries) : entries;
    for (long i = 1; i <= f.tickets; ++i) {
        int holder = Get16(tick, size_t(6 * i));
        if (holder >= 1 && holder <= int(f.names.size())) ++f.held[size_t(holder - 1)];
        ++f.per_day[DateText(Get32(tick, size_t(6 * i + 2)))];
    }
    return f;
}

// A configuration file for the door: the five header lines, then keywords.
inline std::string SampleConfig(const std::string& bbs_name, const std::string& keywords) {
    return "GAP\r\nC:\\BBS\r\n" + bbs_name + "\r\nThe Sysop\r\n0\r\n" + keywords;
}

// Runs a shell command; its standard output in `out` (standard error too
// when `with_stderr`). Returns the exit status, or -1.
inline int RunTool(const std::string& command, std::string& out, bool with_stderr = true) {
    FILE* p = popen((command + (with_stderr ? " 2>&1" : "")).c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    out.clear();
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Tool(const std::string& name) {
    return std::string(RAFFLETON_BUILD_DIR) + "/" + name;
}

// A scratch directory, removed at the end of the test.
class ScratchTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    testsupport::ScratchDir scratch_;
    std::string dir_ = scratch_.path();
};

// The callers of the sample contest: plain names, one with HTML in it, one
// with ANSI sequences (clear the screen, set the terminal's title, ring the
// bell), each with an address and a phone number that must never be shown.
inline std::vector<SampleCaller> SampleCallers() {
    return {
        {"CAROL BROWN", "12 Elm Street ADDRMARK", "217-555-0134"},
        {"<b>Jack</b> & \"Jill\" <script>x</script>", "400 Oak Avenue ADDRMARK", "937-555-0188"},
        {"EVE \x1b[2J\x1b]0;pwned\x07 BLACK", "7 Harbor Road ADDRMARK", "207-555-0102"},
        {"NEW CALLER", "1 New Road ADDRMARK", "555-555-0100"},
    };
}

// Tickets in January 2024: CAROL 4, the HTML name 2, EVE 3, NEW CALLER none.
inline std::vector<SampleTicket> SampleTickets() {
    return {{1, Midnight(2024, 1, 3)}, {2, Midnight(2024, 1, 3)}, {3, Midnight(2024, 1, 4)},
            {1, Midnight(2024, 1, 6)}, {3, Midnight(2024, 1, 6)}, {1, Midnight(2024, 1, 6)},
            {2, Midnight(2024, 1, 6)}, {3, Midnight(2024, 1, 9)}, {1, Midnight(2024, 1, 10)}};
}

} // namespace tools_test
