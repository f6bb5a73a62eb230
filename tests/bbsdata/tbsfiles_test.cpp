#include "bbsdata/tbsfiles.h"

#include "pc/crt.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TbsText, PathNames) {
    struct Case {
        const char* dir;
        const char* name;
        const char* want;
    } cases[] = {
        {"C:\\BBS", "SYSDAT1.DAT", "C:\\BBS\\SYSDAT1.DAT"},
        {"C:\\BBS\\", "SYSDAT1.DAT", "C:\\BBS\\SYSDAT1.DAT"},
        {"", "SYSDAT1.DAT", "\\SYSDAT1.DAT"},
        {"C:\\BBS/", "X", "C:\\BBS/\\X"},
    };
    for (const Case& c : cases) {
        char dest[82];
        EXPECT_EQ(TBMakePathName(dest, c.dir, c.name), dest);
        EXPECT_STREQ(dest, c.want) << c.dir << " + " << c.name;
    }
}

TEST(TbsText, LongPathIsCutToFitThePathField) {
    std::string dir(70, 'D');
    char dest[82];
    std::memset(dest, 0x55, sizeof dest);
    TBMakePathName(dest, dir.c_str(), "LONGNAME.DAT");
    EXPECT_EQ(std::strlen(dest), 80u);
    EXPECT_EQ(std::string(dest), dir + "\\LONGNAME.");
    EXPECT_EQ(uint8_t(dest[81]), 0x55);
}

TEST(TbsText, StripAndCapitalise) {
    struct Case {
        char* (*fn)(char*);
        const char* in;
        const char* want;
    } cases[] = {
        {TBStripNewline, "", ""},
        {TBStripNewline, "abc\r\n", "abc\r"},
        {TBStripNewline, "abc\n\n", "abc\n"},
        {TBStripSpaces, "    ", ""},
        {TBStripSpaces, " a b ", "a b"},
        {TBStripSpaces, "\tx \t ", "\tx \t"},
        {TBStripSpaces, "", ""},
        {TBInitialCaps, "mARY  ann", "Mary  Ann"},
        {TBInitialCaps, "jOHN o'NEIL-smith", "John O'neil-smith"},
        {TBInitialCaps, "1st \x82TAT x", "1st \x82tat X"},
    };
    for (const Case& c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        EXPECT_EQ(c.fn(buf), buf);
        EXPECT_STREQ(buf, c.want) << '"' << c.in << '"';
    }
}

TEST(TbsText, ZeroBitsClearsFromTheFirstBitToTheEnd) {
    uint8_t one[1] = {0xFF};
    ZeroBits(one, 2, 1);
    EXPECT_EQ(one[0], 0x03);

    uint8_t ten[11];
    std::memset(ten, 0xFF, sizeof ten);
    ZeroBits(ten, 19, 10);
    EXPECT_EQ(ten[0], 0xFF);
    EXPECT_EQ(ten[1], 0xFF);
    EXPECT_EQ(ten[2], 0x07);
    for (int i = 3; i < 10; ++i) EXPECT_EQ(ten[i], 0) << i;
    EXPECT_EQ(ten[10], 0xFF); // past the array

    uint8_t two[2] = {0xFF, 0xFF};
    ZeroBits(two, 16, 2);
    ZeroBits(two, 40, 2);
    EXPECT_EQ(two[0], 0xFF);
    EXPECT_EQ(two[1], 0xFF);
}

TEST(TbsShare, ProbeSetsIsShareFromTheMultiplexAnswer) {
    pc::install_test_machine().probes().share_installed = false;
    TBCheckForShareExe();
    EXPECT_EQ(IsShare, 0);
    pc::install_test_machine();
    TBCheckForShareExe();
    EXPECT_EQ(IsShare, 1);
    IsShare = 0;
}

TEST(TbsErrorRoutine, DefaultPrintsOnTheConsoleAndExitsWithOne) {
    EXPECT_EXIT(
        {
            pc::install_test_machine().console_echo = [](uint8_t c) { std::fputc(c, stderr); };
            TBErrorRoutine("Cannot open %s (%d)", "USERS.DAT", 7);
        },
        ::testing::ExitedWithCode(1), "Cannot open USERS.DAT \\(7\\)");
}

} // namespace
