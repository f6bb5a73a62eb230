// The text attribute helpers: PC attributes to ANSI sequences and back.
#include "console/ttasm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(Ttasm, IbmToAnsi) {
    struct Case {
        uint16_t attr;
        const char* want;
    };
    // PC attributes have red in bit 2 and blue in bit 0, ANSI the other way round, so 0x1E
    // (background 1, bright foreground 6) becomes 1;33;44. 0x107 shows that the high byte is
    // ignored.
    const Case cases[] = {
        {0x07, "\x1b[0;37;40m"},     {0x0F, "\x1b[0;1;37;40m"},   {0xF0, "\x1b[0;5;30;47m"},
        {0x1E, "\x1b[0;1;33;44m"},   {0x8C, "\x1b[0;5;1;31;40m"}, {0x107, "\x1b[0;37;40m"},
        {0xFF, "\x1b[0;5;1;37;47m"},
    };
    for (const Case& c : cases) {
        // Just enough for the longest sequence: with blink and bright it has 14 characters, and
        // the terminator makes 15.
        char out[15];
        EXPECT_EQ(ibmtoansi(c.attr, out), out);
        EXPECT_STREQ(out, c.want) << "attribute " << c.attr;
    }
}

TEST(Ttasm, SetTextAttribute) {
    struct Case {
        uint16_t attr, code, want;
    };
    // A colour code replaces only its own field: 31 on 0x0F keeps the bright bit and gives 0x0C.
    // Codes 7, 22, 49 and 0xFFFF change nothing.
    const Case cases[] = {
        {0x1E, 0, 0x07},  {0x07, 1, 0x0F},  {0x0F, 31, 0x0C},     {0x0F, 44, 0x1F},
        {0x8F, 42, 0xAF}, {0x07, 7, 0x07},  {0x07, 5, 0x87},      {0x70, 36, 0x73},
        {0x07, 22, 0x07}, {0x07, 49, 0x07}, {0x07, 0xFFFF, 0x07},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetTextAttribute(c.attr, c.code), c.want) << c.attr << " code " << c.code;
}

// Applying the parameters of each sequence, in order and from any start,
// gives back the attribute it was made from.
TEST(Ttasm, EverySequenceConvertsBack) {
    for (int a = 0; a < 256; ++a) {
        char seq[15];
        ibmtoansi(uint16_t(a), seq);
        ASSERT_EQ(seq[0], 27);
        ASSERT_EQ(seq[1], '[');
        for (uint16_t start : {0x00, 0x07, 0xFF, 0x5A}) {
            uint16_t attr = start;
            char* p = seq + 2;
            while (*p != 'm') {
                char* end;
                // The leading 0 resets to 0x07, so the start value drops out. For 0x1E the steps
                // are 0x07, 0x0F, 0x0E, 0x1E.
                attr = SetTextAttribute(attr, uint16_t(std::strtol(p, &end, 10)));
                p = *end == ';' ? end + 1 : end;
            }
            ASSERT_EQ(attr, a) << "sequence of " << a << " from " << start;
        }
    }
}

TEST(Ttasm, StrCharAppends) {
    char s[8] = "";
    EXPECT_EQ(StrChar(s, 'x'), s);
    EXPECT_STREQ(s, "x");
    StrChar(s, 'y');
    EXPECT_STREQ(s, "xy");
}

TEST(Ttasm, BinDigit) {
    for (char c : {'0', '5', '9'}) EXPECT_EQ(bindigit(c), 1) << c;
    // -208 has the low byte 0x30, which is '0', so a check of the low byte alone would wrongly
    // accept it.
    for (int c : {int('/'), int(':'), int('a'), -1, -208, 0})
        EXPECT_EQ(bindigit(int16_t(c)), 0) << c;
}

} // namespace
