// A fresh door for each test: a test machine with a manual clock, an empty
// scratch directory as the current directory, and the door's state reset.
#pragma once

#include "bbsdata/tbsfiles.h"
#include "contest/contest.h"
#include "door/td.h"
#include "pc/crt.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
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
    EncodeTicketHeader(TicketHeader{winner, count}, b);
    return Bytes(b, b + 6);
}

inline Bytes EntryBytes(int16_t record, int32_t date) {
    uint8_t b[6];
    EncodeTicketEntry(TicketEntry{record, date}, b);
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
    EncodeCallerRecord(r, b);
    return Bytes(b, b + kCallerRecordSize);
}

inline CallerRecord CallerAt(const Bytes& file, long recno) {
    CallerRecord r{};
    DecodeCallerRecord(file.data() + (recno - 1) * kCallerRecordSize, r);
    return r;
}

inline TicketHeader HeaderOf(const Bytes& file) {
    TicketHeader h{};
    DecodeTicketHeader(file.data(), h);
    return h;
}

inline TicketEntry EntryOf(const Bytes& file, long number) {
    TicketEntry e{};
    DecodeTicketEntry(file.data() + number * kTicketRecordSize, e);
    return e;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Local midnight of a date, as the door computes it.
inline int32_t Midnight(int y, int m, int d) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_isdst = -1;
    return dos::mktime(&tm);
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

class ContestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/contest_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(::getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
        pc::install_test_machine();
        ResetContestState();
        IsShare = 0;
        TBLeaveLocked = 0;
        SetToday(2024, 3, 13); // a Wednesday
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
        if (!old_cwd_[0] || ::chdir(old_cwd_) != 0) std::abort();
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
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

    std::string dir_;
    char old_cwd_[4096] = {};
    std::string console_;
};

} // namespace contest_test
