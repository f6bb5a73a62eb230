// The record-file template, the file classes and TBInitialize.
#include "tests/bbsdata/tribbs_env.h"

namespace {

using tbtest::TriBBSTest;
using ::testing::ExitedWithCode;

class DataFileTest : public TriBBSTest {};

TEST_F(DataFileTest, LengthCountsWholeRecordsOnly) {
    USERS_DAT users;
    EXPECT_EQ(users.Length(), 0); // not open
    EXPECT_EQ(users.Close(), 0);
    struct Case {
        size_t bytes;
        int32_t records;
    } cases[] = {{0, 0}, {1023, 0}, {1024, 1}, {1025, 1}, {3 * 1024 + 500, 3}};
    for (const Case& c : cases) {
        tbtest::spit(path("F.DAT"), std::vector<uint8_t>(c.bytes, 1));
        TBOpenPath(users, path("F.DAT").c_str());
        EXPECT_EQ(users.Length(), c.records) << c.bytes << " bytes";
    }
    users.Close();
}

TEST_F(DataFileTest, OpenCreatesMissingFileAndNamesItAsWritten) {
    std::filesystem::create_directories(path("MWORK"));
    TBMconf_Dat.Open();
    ASSERT_EQ(TBMconf_Dat.IsOpen, 1);
    EXPECT_TRUE(std::filesystem::exists(path("MWORK/MCONF.DAT")));
    // Named as the directory was written, with slashes for a host path.
    EXPECT_STREQ(TBMconf_Dat.FileName, (dir + "/MWORK/MCONF.DAT").c_str());
    EXPECT_EQ(TBMconf_Dat.Length(), 0);

    // Appending record Length() + 1 and reading it back.
    TBMconf_Dat.Data.HighMessage = 99;
    TBMconf_Dat.Data.Flags[0] = 0xFF;
    TBMconf_Dat.Data.Flags[1] = 0xFF; // reserved: cleared on write
    TBMconf_Dat.Write(TBMconf_Dat.Length() + 1);
    EXPECT_EQ(TBMconf_Dat.Length(), 1);
    TBMconf_Dat.Data = MCONFDATA{};
    EXPECT_EQ(TBMconf_Dat.Read(1), 1);
    EXPECT_EQ(TBMconf_Dat.Data.HighMessage, 99);
    EXPECT_EQ(TBMconf_Dat.Data.Flags[0], 0xFF);
    EXPECT_EQ(TBMconf_Dat.Data.Flags[1], 0);
    TBMconf_Dat.Close();
    EXPECT_EQ(TBMconf_Dat.IsOpen, 0);
    EXPECT_EQ(std::filesystem::file_size(path("MWORK/MCONF.DAT")), 1024u);

    // A second Open is harmless; USERS_IDX::Open with another value does
    // nothing; MNNNN_HDR::Open(7) names M0007.HDR.
    TBMconf_Dat.Open();
    TBMconf_Dat.Open();
    EXPECT_EQ(TBMconf_Dat.Length(), 1);
    TBUsers_Idx.Open(2);
    EXPECT_EQ(TBUsers_Idx.IsOpen, 0);
    EXPECT_STREQ(TBUsers_Idx.FileName, "");
    TBMnnnn_Hdr.Open(7);
    EXPECT_TRUE(std::filesystem::exists(path("MWORK/M0007.HDR")));
}

// Each bad case ends the program through the default error routine with
// exit status 1 and its message.
TEST_F(DataFileTest, FatalCasesEndWithStatus1) {
    EXPECT_EXIT(
        {
            TBOpenPath(TBUsers_Dat, (dir + "/NODIR/USERS.DAT").c_str());
            std::exit(0);
        },
        ExitedWithCode(1), "Unable to open: " + dir + "/NODIR/USERS.DAT");

    make();
    EXPECT_EXIT(
        {
            TBUsers_Dat.Open();
            TBUsers_Dat.Read(0);
            std::exit(0);
        },
        ExitedWithCode(1), "Possibly Corrupted Data File: .*USERS.DAT");
    EXPECT_EXIT(
        {
            TBUsers_Dat.Open();
            TBUsers_Dat.Write(0);
            std::exit(0);
        },
        ExitedWithCode(1), "Possibly Corrupted Data File: .*USERS.DAT");
    EXPECT_EXIT(
        {
            TBUsers_Dat.Open();
            TBUsers_Dat.Read(4); // three users
            std::exit(0);
        },
        ExitedWithCode(1), "Possibly Corrupted Data File: .*USERS.DAT");
    EXPECT_EXIT(
        {
            TBUsers_Spm.Open();
            TBUsers_Spm.CheckIt(10); // nine records
            std::exit(0);
        },
        ExitedWithCode(1), "Possibly Corrupted Data File: .*USERS.SPM");
    // A directory longer than a record file can keep is refused, not cut.
    std::string deep(90, 'D');
    EXPECT_EXIT(
        {
            std::snprintf(TBNode1sMainDirectory, sizeof TBNode1sMainDirectory, "%s",
                          (dir + "/" + deep).c_str());
            TBSysDat1_Dat.Open();
            std::exit(0);
        },
        ExitedWithCode(1), "Unable to open: ");
}

// With a routine that returns, the bounded failures come back to the caller.
std::vector<std::string> reports;
void record_report(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    reports.push_back(buf);
}

TEST_F(DataFileTest, BoundedFailuresReturnWithAReplacedRoutine) {
    make();
    reports.clear();
    auto saved = TBErrorRoutine;
    TBErrorRoutine = record_report;
    TBUsers_Dat.Open();
    TBUsers_Dat.Data.MessagesPosted = 5;
    EXPECT_EQ(TBUsers_Dat.Read(9), 0);
    EXPECT_EQ(TBUsers_Dat.Data.MessagesPosted, 5); // unchanged
    EXPECT_EQ(TBUsers_Dat.Write(-3), 0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("Possibly Corrupted Data File: "), std::string::npos);
    EXPECT_EQ(TBUsers_Dat.Length(), 3);

    // An object that failed to open stays closed and does nothing.
    TBOpenPath(TBUsers_Spf, (dir + "/NODIR/X.DAT").c_str());
    EXPECT_EQ(TBUsers_Spf.IsOpen, 0);
    EXPECT_EQ(TBUsers_Spf.Read(1), 0);
    EXPECT_EQ(TBUsers_Spf.Length(), 0);
    TBUsers_Spf.CheckIt(1);
    EXPECT_EQ(reports.size(), 3u);
    TBErrorRoutine = saved;
}

TEST_F(DataFileTest, InitializeCountsAndOpens) {
    make(0, 3);
    // MCONF.DAT of 3 whole records and part of a fourth: 3 conferences.
    std::vector<uint8_t> mconf = tbtest::slurp(path("MWORK/MCONF.DAT"));
    mconf.resize(mconf.size() + 600, 0);
    tbtest::spit(path("MWORK/MCONF.DAT"), mconf);
    // SYSDAT1.DAT of two records: only the first is read.
    std::vector<uint8_t> sys = tbtest::slurp(path("SYSDAT1.DAT"));
    sys.resize(8192, 'x');
    tbtest::spit(path("SYSDAT1.DAT"), sys);
    // A trailing backslash names the same files.
    for (std::string d : {dir, dir + "\\"}) {
        std::snprintf(TBNode1sMainDirectory, sizeof TBNode1sMainDirectory, "%s", d.c_str());
        TBInitialize();
        EXPECT_EQ(IsShare, 1);
        EXPECT_STREQ(TBSysDat1_Dat.Data.SysopName, "Sysop Sam");
        EXPECT_EQ(TBSysDat1_Dat.IsOpen, 0);
        EXPECT_EQ(TBMconf_Dat.IsOpen, 0);
        EXPECT_EQ(TBFarea_Dat.IsOpen, 0);
        EXPECT_EQ(TBNumberOfMessageAreas, 3);
        EXPECT_EQ(TBNumberOfFileAreas, 2);
        for (auto* f : {&TBUsers_Idx, &TBAlias_Idx}) EXPECT_EQ(f->IsOpen, 1);
        EXPECT_EQ(TBUsers_Dat.IsOpen, 1);
        EXPECT_EQ(TBUsers_Spm.IsOpen, 1);
        EXPECT_EQ(TBUsers_Spf.IsOpen, 1);
        EXPECT_NE(std::strstr(TBUsers_Dat.FileName, "/MWORK/USERS.DAT"), nullptr);
        EXPECT_EQ(std::strstr(TBUsers_Dat.FileName, "//"), nullptr);
    }
    TBCloseDataFiles();
    EXPECT_EQ(TBUsers_Dat.IsOpen, 0);
}

TEST_F(DataFileTest, InitializeRefusesShortOrMissingSystemFile) {
    EXPECT_EXIT(
        {
            std::snprintf(TBNode1sMainDirectory, sizeof TBNode1sMainDirectory, "%s",
                          (dir + "/missing").c_str());
            TBInitialize();
            std::exit(0);
        },
        ExitedWithCode(1), "Unable to open: .*/missing/SYSDAT1.DAT");
    // In an empty directory SYSDAT1.DAT is created empty, then refused.
    EXPECT_EXIT(
        {
            TBInitialize();
            std::exit(0);
        },
        ExitedWithCode(1), "Possibly Corrupted Data File: .*SYSDAT1.DAT");
    EXPECT_TRUE(std::filesystem::exists(path("SYSDAT1.DAT")));
    make();
    tbtest::spit(path("SYSDAT1.DAT"), std::vector<uint8_t>(4095, 0));
    EXPECT_EXIT(
        {
            TBInitialize();
            std::exit(0);
        },
        ExitedWithCode(1), "Possibly Corrupted Data File: .*SYSDAT1.DAT");
}

} // namespace
