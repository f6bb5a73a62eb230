// The write rule: checked write, flush and close, on a full disk and a
// failing device as well as a sound one; fswrite and DATAFILE::Write keep it.
#include "bbsdata/tbwrite.h"
#include "pc/dosfile.h"
#include "tests/bbsdata/tribbs_env.h"

#include <cerrno>

namespace {

using tbtest::TriBBSTest;

class WriteRuleTest : public TriBBSTest {
  protected:
    FILE* OpenNew(const char* rel) { return dos::fsopen(path(rel).c_str(), "w+b", dos::SH_DENYNO); }
};

TEST_F(WriteRuleTest, AWriteCountsOnlyWhenEveryByteIsInTheFile) {
    const char data[] = "0123456789";
    for (int error : {ENOSPC, EIO}) {
        for (int64_t budget : {0, 4}) {
            SCOPED_TRACE(std::to_string(error) + " after " + std::to_string(budget));
            FILE* f = OpenNew("W.DAT");
            ASSERT_NE(f, nullptr);
            {
                pc::ScopedWriteFault fault(error, budget);
                EXPECT_FALSE(TBWriteChecked(f, data, 10));
            }
            // The stream's error does not count against the next write.
            EXPECT_TRUE(TBWriteChecked(f, data, 10));
            EXPECT_TRUE(TBFlushChecked(f));
            EXPECT_TRUE(TBCloseChecked(f));
        }
    }
    EXPECT_FALSE(TBCloseChecked(nullptr));
    FILE* f = OpenNew("Z.DAT");
    EXPECT_TRUE(TBWriteChecked(f, data, 0));
    EXPECT_TRUE(TBCloseChecked(f));
}

TEST_F(WriteRuleTest, AFailedAppendIsCutBackAndAFailedOverwriteKeepsTheLength) {
    FILE* f = OpenNew("A.DAT");
    ASSERT_TRUE(TBWriteAtChecked(f, 0, "abcdef", 6));
    {
        pc::ScopedWriteFault fault(ENOSPC, 3);
        EXPECT_FALSE(TBWriteAtChecked(f, 6, "ghijkl", 6)); // three bytes went in
    }
    EXPECT_EQ(TBFileLength(f), 6);
    {
        pc::ScopedWriteFault fault(EIO, 2);
        EXPECT_FALSE(TBWriteAtChecked(f, 2, "XYZ", 3));
    }
    EXPECT_EQ(TBFileLength(f), 6);
    EXPECT_FALSE(TBWriteAtChecked(f, -1, "X", 1));
    // The close counts a failure that the stream still shows.
    EXPECT_TRUE(std::ferror(f));
    FILE* g = dos::fsopen(path("A.DAT").c_str(), "rb", dos::SH_DENYNO);
    std::clearerr(f);
    EXPECT_TRUE(TBCloseChecked(f));
    f = g;
    std::fputc('x', f); // a read-only stream: the write fails, unchecked
    EXPECT_FALSE(TBCloseChecked(f));
    std::vector<uint8_t> bytes = tbtest::slurp(path("A.DAT"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abXYef");
}

TEST_F(WriteRuleTest, FswriteReportsAFullDiskAsNothingWritten) {
    FILE* f = OpenNew("S.DAT");
    for (int16_t share : {0, 1}) {
        IsShare = share;
        {
            pc::ScopedWriteFault fault(ENOSPC, 0);
            EXPECT_EQ(fswrite("abcd", 2, 2, f), 0u);
            EXPECT_TRUE(std::ferror(f));
        }
        EXPECT_EQ(fswrite("abcd", 2, 2, f), 2u);
    }
    IsShare = 0;
    EXPECT_TRUE(TBCloseChecked(f));
}

TEST_F(WriteRuleTest, DataFileWriteReturnsAFailureAtOnceAndCutsAnAppendBack) {
    std::filesystem::create_directories(path("MWORK"));
    TBMconf_Dat.Open();
    TBMconf_Dat.Data.HighMessage = 7;
    ASSERT_EQ(TBMconf_Dat.Write(1), 1);
    for (int error : {ENOSPC, EIO}) {
        pc::ScopedWriteFault fault(error, 100);
        TBMconf_Dat.Data.HighMessage = 8;
        EXPECT_EQ(TBMconf_Dat.Write(2), 0); // an append: cut back
        EXPECT_EQ(TBMconf_Dat.Length(), 1);
        EXPECT_EQ(std::filesystem::file_size(path("MWORK/MCONF.DAT")), 1024u);
    }
    TBMconf_Dat.Close();
}

} // namespace
