// What the door tests share: a fresh local door on a test machine, and reading
// the local screen and playing the sysop's keyboard.
#pragma once

#include "console/ui.h"
#include "door/internal.h"
#include "door/td.h"
#include "pc/crt.h"
#include "pc/hw.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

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

inline void push_text(const std::string& s) {
    for (char c : s) pc::machine().keys().push_char(uint8_t(c));
}

// A local door with ANSI on, started now on a manual clock, an hour to go.
class DoorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m = &pc::install_test_machine();
        m->manual_clock()->set_local(2024, 3, 5, 10, 0, 0);
        UIResetForTest();
        TDResetForTest();
        UIInitialize();
        TDAnsiColor = 1;
        TDBaudRate = 0;
        TDMinutesLeft = 60;
        struct dos::time t;
        dos::gettime(&t);
        timeonh = t.ti_hour;
        timeonm = t.ti_min;
        timeons = t.ti_sec;
    }
    void expect_cursor(int row, int col) {
        EXPECT_EQ(UICursorRow(), row);
        EXPECT_EQ(UICursorColumn(), col);
    }
    pc::Machine* m = nullptr;
};

} // namespace doortest
