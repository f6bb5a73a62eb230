// What the paged display and chat tests share: a local door started now with
// an hour to go, and reading the local screen and playing the sysop's
// keyboard from a poller (outside any fixture).
#pragma once

#include "tests/door/door_fixture.h"

#include "pc/crt.h"
#include "pc/hw.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace doortest {

inline const uint8_t* cell(int row, int col) {
    return MK_FP(0xB800, uint16_t((row - 1) * 160 + (col - 1) * 2));
}

inline std::string row_text(int row) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += char(cell(row, c)[0]);
    return s;
}

inline bool window_shows(const std::string& text) {
    for (int r = 1; r <= 23; ++r)
        if (row_text(r).find(text) != std::string::npos) return true;
    return false;
}

inline std::vector<uint8_t> screen_copy() {
    return {cell(1, 1), cell(1, 1) + 4000};
}

// A row of a copy of the screen, and a cell's attribute there.
inline std::string row_of(const std::vector<uint8_t>& screen, int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(screen[(row - 1) * 160 + 2 * c]);
    return s;
}

inline uint8_t attr_of(const std::vector<uint8_t>& screen, int row, int col) {
    return screen[(row - 1) * 160 + (col - 1) * 2 + 1];
}

// A row's text padded with blanks to 80 columns.
inline std::string padded(const std::string& s) {
    return s + std::string(80 - s.size(), ' ');
}

// Local keys: codes below 256 are characters, the rest 256 + scan code.
inline void push_keys(const std::vector<uint16_t>& keys) {
    for (uint16_t k : keys) {
        if (k < 256)
            pc::machine().keys().push_char(uint8_t(k));
        else
            pc::machine().keys().push_extended(k);
    }
}

// Plays both keyboards during chat: whenever the door goes idle with nothing
// waiting, it takes a copy of the screen and the cursor, then pushes the next
// group of local keys and feeds the group's caller bytes. A door that spins
// without giving up the processor never goes idle; then the keys are pushed
// after many polls and `spun` tells.
class IdleScript : public pc::Poller {
  public:
    struct Group {
        Group(std::vector<uint16_t> k, std::string c = "")
            : keys(std::move(k)), caller(std::move(c)) {}
        std::vector<uint16_t> keys;
        std::string caller; // bytes from the caller's side
    };
    std::deque<Group> groups;
    std::vector<std::vector<uint8_t>> screens; // the screen before each group
    std::vector<std::pair<int, int>> cursors;
    bool spun = false;
    // Set by tests with a caller: feeds the line, and tells whether the door
    // has taken every byte fed so far.
    std::function<void(const std::string&)> feed_caller;
    std::function<bool()> caller_idle;

    void reset() { *this = IdleScript(); }
    void before_wait() override { next(); }
    void poll(int64_t) override {
        if (++polls_ > 200000) {
            spun = true;
            next();
        }
    }

  private:
    void next() {
        polls_ = 0;
        if (groups.empty() || !pc::machine().keys().empty()) return;
        if (caller_idle && !caller_idle()) return;
        const pc::VideoState& v = pc::machine().video();
        screens.push_back(screen_copy());
        cursors.push_back({v.cursor_row + 1, v.cursor_col + 1});
        push_keys(groups.front().keys);
        if (!groups.front().caller.empty()) feed_caller(groups.front().caller);
        groups.pop_front();
    }
    int polls_ = 0;
};

// A local door with ANSI on, started now on the manual clock, an hour to go.
class ScreenTest : public DoorTest {
  protected:
    void SetUp() override {
        DoorTest::SetUp();
        m().manual_clock()->set_local(2024, 3, 5, 10, 0, 0);
        timeonh = 10;
        timeonm = 0;
        timeons = 0;
        TDAnsiColor = 1;
        TDBaudRate = 0;
        TDMinutesLeft = 60;
    }
    void expect_cursor(int row, int col) {
        EXPECT_EQ(CursorRow(), row);
        EXPECT_EQ(CursorCol(), col);
    }
};

} // namespace doortest
