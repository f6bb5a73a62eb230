// A fresh door on a fresh test machine for each test: manual clock, VGA,
// the profile and the layer's module state back at their start-up values,
// the whole screen blank in attribute 7 and the cursor at (1, 1).
#pragma once

#include "comm/tdcomm.h"
#include "console/ui.h"
#include "door/internal.h"
#include "door/td.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

class DoorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_ = &pc::install_test_machine();
        TDResetState();
        UIInitialize();
        UIFill(1, 1, 25, 80, ' ', 7);
        UICursorMove(1, 1);
    }

    pc::Machine& m() { return *machine_; }

    uint8_t Char(int row, int col) { return Cell(row, col)[0]; }
    uint8_t Attr(int row, int col) { return Cell(row, col)[1]; }
    // `n` characters of a row from column `col`.
    std::string Text(int row, int col, int n) {
        std::string s;
        for (int c = col; c < col + n; ++c) s += char(Char(row, c));
        return s;
    }
    // A whole row without its trailing blanks.
    std::string Row(int row) {
        std::string s = Text(row, 1, 80);
        return s.erase(s.find_last_not_of(' ') + 1);
    }
    // Keys for the local keyboard: codes below 256 are characters, the rest
    // keys without one (256 + scan code).
    void Keys(std::initializer_list<int> codes) {
        for (int k : codes) {
            if (k < 256)
                m().keys().push_char(uint8_t(k));
            else
                m().keys().push_extended(uint16_t(k));
        }
    }
    void Keys(const std::string& s) {
        for (char c : s) m().keys().push_char(uint8_t(c));
    }
    void At(int row, int col) { UICursorMove(int16_t(row), int16_t(col)); }
    int CursorRow() { return UICursorRow(); }
    int CursorCol() { return UICursorColumn(); }
    int64_t Seconds() { return m().clock().now_us() / 1000000; }

  private:
    uint8_t* Cell(int row, int col) {
        return m().mem(0xB8000u + uint32_t((row - 1) * 160 + (col - 1) * 2));
    }
    pc::Machine* machine_ = nullptr;
};

// Key codes of the local keys without a character.
constexpr int kAltD = 288, kF6 = 320, kF7 = 321, kF9 = 323, kF10 = 324, kHome = 327, kUp = 328;
