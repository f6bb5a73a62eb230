// What the paged display and chat tests share: a local door started now with
// an hour to go, and reading the local screen and playing the sysop's
// keyboard from a poller (outside any fixture).
#pragma once

#include "door_fixture.h"

#include "pc/crt.h"
#include "pc/hw.h"

#include <string>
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

// Local keys: codes below 256 are characters, the rest 256 + scan code.
inline void push_keys(const std::vector<uint16_t>& keys) {
    for (uint16_t k : keys) {
        if (k < 256)
            pc::machine().keys().push_char(uint8_t(k));
        else
            pc::machine().keys().push_extended(k);
    }
}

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
