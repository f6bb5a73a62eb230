// TriBBS data files shared between nodes: record locks and their waits, the
// whole-file lock of a line read, and opening under another node's sharing.
#include "bbsdata/tbsfiles.h"

#include "pc/crt.h"
#include "pc/machine.h"
#include "tests/support/other_node.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testnode::OtherNode;
using testnode::ScratchDir;

// A data file of three 288-byte records, a second handle on it (another
// node's view in this process) and the manual clock to see retries.
class TbsLocking : public ::testing::Test {
  protected:
    void SetUp() override {
        m = &pc::install_test_machine();
        clock = m->manual_clock();
        // 864 bytes with no newline in them: the records start at 0, 288 and 576.
        std::ofstream(dir / "users.dat", std::ios::binary) << std::string(3 * 288, 'u');
        std::ofstream(dir / "empty.txt", std::ios::binary);
        f = fsopen(name("users.dat").c_str(), "r+b", dos::SH_DENYNO);
        // Opened and locked through the dos calls directly, so the tests can hold a range without
        // going through the layer's own locking and retries.
        other = dos::fsopen(name("users.dat").c_str(), "r+b", dos::SH_DENYNO);
        ASSERT_TRUE(f && other);
        TBCheckForShareExe();
        ASSERT_EQ(IsShare, 1);
    }
    // Both globals would leak into the next test. The handles are tested for null because one test
    // closes them itself.
    void TearDown() override {
        if (f) dos::fclose(f);
        if (other) dos::fclose(other);
        IsShare = 0;
        TBLeaveLocked = 0;
    }
    std::string name(const std::string& file) { return "C:" + (dir / file); }
    int64_t seconds() { return clock->now_us() / 1000000; }
    // Whether the other handle could lock the range (it unlocks at once).
    bool other_can_lock(long off, long len) {
        // A successful probe must unlock again, or the question itself would block the next
        // transfer on f.
        if (dos::lock(dos::fileno(other), off, len) != 0) return false;
        dos::unlock(dos::fileno(other), off, len);
        return true;
    }

    ScratchDir dir;
    pc::Machine* m = nullptr;
    pc::ManualClock* clock = nullptr;
    FILE* f = nullptr;
    FILE* other = nullptr;
};

TEST_F(TbsLocking, TransfersLockTheirRangeAndWaitAMinuteForIt) {
    uint8_t rec[288];
    // Ten bytes inside the second record (288 to 575) are enough to block a transfer of the whole
    // record.
    ASSERT_EQ(dos::lock(dos::fileno(other), 300, 10), 0);
    std::fseek(f, 288, SEEK_SET);
    int64_t t0 = seconds();
    EXPECT_EQ(fsread(rec, 288, 1, f), 0u);
    EXPECT_EQ(seconds() - t0, 59); // 60 attempts, a second between them
    // A refused read leaves the position alone, so the caller can try again without seeking.
    EXPECT_EQ(std::ftell(f), 288);
    EXPECT_EQ(fswrite(rec, 288, 1, f), 0u);
    // Neighbouring ranges are free, and the locks are given back after.
    std::fseek(f, 0, SEEK_SET);
    // The refused write has used up another minute, so the start time is taken afresh.
    t0 = seconds();
    EXPECT_EQ(fsread(rec, 288, 1, f), 1u);
    // 2 * 6 = 12 bytes from 288 end at 299, just short of the lock at 300. The write follows a
    // read with no seek between them, which plain C streams do not allow, so fswrite has to cope
    // with the switch.
    EXPECT_EQ(fswrite(rec, 2, 6, f), 6u); // bytes 288..299
    EXPECT_EQ(seconds(), t0);
    EXPECT_TRUE(other_can_lock(0, 300));

    // Without the sharing service nothing locks, and zero-length transfers
    // never lock.
    std::fseek(f, 300, SEEK_SET);
    // The position is on the locked bytes, so if a zero-length transfer asked for a lock, the
    // clock would show it.
    EXPECT_EQ(fsread(rec, 0, 5, f), 0u);
    EXPECT_EQ(fswrite(rec, 10, 0, f), 0u);
    EXPECT_EQ(seconds(), t0);
    // The next read covers exactly the locked bytes 300 to 309 and still succeeds at once.
    IsShare = 0;
    EXPECT_EQ(fsread(rec, 10, 1, f), 1u);
    EXPECT_EQ(seconds(), t0);
}

TEST_F(TbsLocking, LeaveLockedHoldsTheRecordFromReadToWrite) {
    uint8_t rec[288];
    std::fseek(f, 288, SEEK_SET);
    // With the flag set, the read keeps its lock. The write of the same range then goes ahead
    // under that lock, releases it and clears the flag, so no other node can change the record in
    // between.
    TBLeaveLocked = 1;
    ASSERT_EQ(fsread(rec, 288, 1, f), 1u);
    EXPECT_FALSE(other_can_lock(288, 288));
    EXPECT_EQ(TBLeaveLocked, 1);
    rec[0] = 'X';
    // The read left the position at 576; the write has to cover the same range that was locked.
    std::fseek(f, 288, SEEK_SET);
    int64_t t0 = seconds();
    ASSERT_EQ(fswrite(rec, 288, 1, f), 1u);
    EXPECT_EQ(seconds(), t0);
    EXPECT_EQ(TBLeaveLocked, 0);
    EXPECT_TRUE(other_can_lock(0, 3 * 288));
    std::fseek(other, 288, SEEK_SET);
    // Data still sitting in the stream buffer when the lock goes would let another node read the
    // old record.
    EXPECT_EQ(std::fgetc(other), 'X'); // in the file before the unlock
}

TEST_F(TbsLocking, AGuardGivesItsRangeBackOnEveryPathUnlessItHandsItOn) {
    {
        TBRANGELOCK lock;
        ASSERT_TRUE(lock.Take(f, 288, 288));
        EXPECT_TRUE(lock.Held());
        EXPECT_FALSE(other_can_lock(300, 1));
        EXPECT_TRUE(other_can_lock(0, 288));
    } // an early return: the guard goes
    EXPECT_TRUE(other_can_lock(0, 3 * 288));

    // Held elsewhere: a minute of asking, then false, and nothing to give back.
    ASSERT_EQ(dos::lock(dos::fileno(other), 0, 1), 0);
    int64_t before = seconds();
    {
        TBRANGELOCK lock;
        EXPECT_FALSE(lock.Take(f, 0, 288));
        EXPECT_FALSE(lock.Held());
    }
    // Waits fall between the attempts, so there is at least one fewer of them than
    // TB_LOCK_ATTEMPTS.
    EXPECT_GE(seconds() - before, TB_LOCK_ATTEMPTS - 1);
    ASSERT_EQ(dos::unlock(dos::fileno(other), 0, 1), 0);

    // Kept: the range outlives the guard, and a guard that adopts it gives
    // it back.
    {
        TBRANGELOCK lock;
        ASSERT_TRUE(lock.Take(f, 0, 288));
        // After Keep the guard's end no longer unlocks; somebody else must release the range, or
        // it stays closed to other nodes.
        lock.Keep();
    }
    EXPECT_FALSE(other_can_lock(0, 288));
    {
        TBRANGELOCK lock;
        // The adopting guard is given the same file, offset and length that were taken; its own
        // end then releases them.
        lock.Adopt(f, 0, 288);
    }
    EXPECT_TRUE(other_can_lock(0, 3 * 288));
}

TEST_F(TbsLocking, ReadUnderLockSeesWhatAnotherNodeWroteAfterTheReadAhead) {
    // Reading record 1 lets the stream read ahead into record 2; another node
    // then rewrites record 2. The next read, straight on from record 1 with
    // no seek, must see the new bytes, not what the stream held from before.
    uint8_t rec[288];
    std::fseek(f, 0, SEEK_SET);
    ASSERT_EQ(fsread(rec, 288, 1, f), 1u);
    std::memset(rec, 'Y', sizeof rec);
    std::fseek(other, 288, SEEK_SET);
    ASSERT_EQ(fswrite(rec, 288, 1, other), 1u);
    // The stream's buffer may already hold these bytes as 'u'. The read must drop that read-ahead
    // once it has the lock, not before, or a write could still slip in between.
    ASSERT_EQ(fsread(rec, 288, 1, f), 1u);
    EXPECT_EQ(rec[0], 'Y');
    EXPECT_EQ(rec[287], 'Y');
}

TEST_F(TbsLocking, LinesAreReadUnderAWholeFileLock) {
    FILE* empty = fsopen(name("empty.txt").c_str(), "rt", dos::SH_DENYWR);
    ASSERT_TRUE(empty);
    FILE* empty2 = dos::fsopen(name("empty.txt").c_str(), "rb", dos::SH_DENYNO);
    // The held range would cost a minute if fsgets asked for a lock; an empty file has no bytes to
    // lock, so it returns null at once.
    ASSERT_EQ(dos::lock(dos::fileno(empty2), 0, 100), 0);
    char line[16] = "unchanged";
    int64_t t0 = seconds();
    EXPECT_EQ(fsgets(line, sizeof line, empty), nullptr); // no lock asked for
    EXPECT_EQ(seconds(), t0);
    dos::fclose(empty2);
    dos::fclose(empty);

    // Byte 800 is far behind the first line, yet it blocks the read, because the lock spans the
    // whole file and not just the line.
    ASSERT_EQ(dos::lock(dos::fileno(other), 800, 1), 0);
    EXPECT_EQ(fsgets(line, sizeof line, f), nullptr);
    EXPECT_EQ(seconds() - t0, 59);
    // A refused lock leaves the caller's buffer as it was.
    EXPECT_STREQ(line, "unchanged");
    ASSERT_EQ(dos::unlock(dos::fileno(other), 800, 1), 0);
    // A size of 4 leaves room for three characters and the NUL; the position must follow the
    // characters handed out, not the amount buffered.
    ASSERT_EQ(fsgets(line, 4, f), line);
    EXPECT_STREQ(line, "uuu");
    EXPECT_EQ(std::ftell(f), 3);
    EXPECT_TRUE(other_can_lock(0, 3 * 288));
}

TEST_F(TbsLocking, OpeningWaitsForAnotherNodesSharingModeButNotForAMissingFile) {
    int64_t t0 = seconds();
    // Cleared so that a value left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(fsopen(name("nodir/users.dat").c_str(), "r+b", dos::SH_DENYNO), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(seconds(), t0);

    // Another node holds the file deny-write: a writing open waits its 60
    // attempts and fails, a reading one gets in at once.
    dos::fclose(f);
    dos::fclose(other);
    f = other = nullptr;
    std::string path = name("users.dat");
    OtherNode node([&](OtherNode& self) {
        FILE* held = fsopen(path.c_str(), "rb", dos::SH_DENYWR);
        if (!held) return 1;
        self.step();
        return 0;
    });
    ASSERT_TRUE(node.ready());
    errno = 0;
    EXPECT_EQ(fsopen(path.c_str(), "r+b", dos::SH_DENYNO), nullptr);
    EXPECT_EQ(errno, EACCES);
    // One second more than a refused lock takes: here the clock moves on by 60 seconds for the 60
    // attempts, not 59.
    EXPECT_EQ(seconds() - t0, 60);
    // The holder only reads and denies only writing, so a reader that denies nothing is compatible
    // with it.
    FILE* reader = fsopen(path.c_str(), "rb", dos::SH_DENYNO);
    EXPECT_TRUE(reader);
    EXPECT_EQ(seconds() - t0, 60);
    if (reader) dos::fclose(reader);
    EXPECT_EQ(node.join(), 0);
}

// Only a sharing conflict is waited for. A directory, a file whose
// permissions refuse the access and a read-only file system fail at once,
// as a missing file does. Permissions are tried as an ordinary user (root
// passes them), in a child.
TEST_F(TbsLocking, OpensThatCannotComeRightFailAtOnce) {
    std::filesystem::create_directories(dir / "ADIR.DAT");
    int64_t t0 = seconds();
    EXPECT_EQ(fsopen(name("ADIR.DAT").c_str(), "r+b", dos::SH_DENYNO), nullptr);
    // The same errno as a sharing conflict, so errno alone cannot tell a directory from a file
    // worth waiting for.
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(fsopen(name("ADIR.DAT").c_str(), "rb", dos::SH_DENYWR), nullptr);
    EXPECT_EQ(seconds(), t0);

    std::ofstream(dir / "ro.dat") << "x";
    std::ofstream(dir / "none.dat") << "x";
    std::filesystem::permissions(dir / "ro.dat", std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
    std::filesystem::permissions(dir / "none.dat", std::filesystem::perms::none);
    // The child's ordinary user must be able to reach the files, so that a refusal comes from the
    // file's own permissions.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, since after setuid the process may no longer change it. Giving up
        // root cannot be undone, which is why this runs in a child; each exit code names the check
        // that failed.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(10);
        int64_t start = seconds();
        if (fsopen(name("ro.dat").c_str(), "r+b", dos::SH_DENYNO)) _exit(1);
        if (fsopen(name("ro.dat").c_str(), "wb", dos::SH_DENYNO)) _exit(2);
        if (fsopen(name("none.dat").c_str(), "rb", dos::SH_DENYNO)) _exit(3);
        if (seconds() != start) _exit(4);
        // A permitted read must still work, which shows that the refusals above did not come from
        // an unreachable path.
        FILE* f = fsopen(name("ro.dat").c_str(), "rb", dos::SH_DENYNO);
        if (!f) _exit(5);
        dos::fclose(f);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // A read-only file system, where the machine lets a test mount one.
    pid = fork();
    if (pid == 0) {
        std::string ro = dir / "rofs";
        std::filesystem::create_directories(ro);
        // A private mount namespace keeps the mount out of the rest of the system and lets it
        // vanish with the child. Without the rights for this, 77 reports that the check could not
        // be run.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", ro.c_str(), "tmpfs", 0, nullptr) != 0)
            _exit(77);
        // The file has to be created before the remount makes the file system read-only.
        std::ofstream(ro + "/users.dat") << "x";
        if (::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(77);
        int64_t start = seconds();
        if (fsopen(name("rofs/users.dat").c_str(), "r+b", dos::SH_DENYNO)) _exit(1);
        if (errno != EROFS) _exit(2);
        if (seconds() != start) _exit(3);
        _exit(0);
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no read-only file system to be had here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TbsText, PathNames) {
    // Only a trailing backslash counts as a separator already there: a slash still gets one added,
    // and an empty directory gives a path from the root.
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
    // 70 + 1 + 12 = 83 characters are cut to 80, which leaves nine of the name. The NUL goes to
    // index 80 and index 81 stays untouched.
    TBMakePathName(dest, dir.c_str(), "LONGNAME.DAT");
    EXPECT_EQ(std::strlen(dest), 80u);
    EXPECT_EQ(std::string(dest), dir + "\\LONGNAME.");
    EXPECT_EQ(uint8_t(dest[81]), 0x55);
}

TEST(TbsText, StripAndCapitalise) {
    // One call removes one newline, and spaces are stripped at both ends but tabs are not. A
    // capital follows only a space, so the letters after a digit, apostrophe or hyphen are made
    // small, and 0x82 is left alone.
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
        // The functions change the text in place and return the same pointer, so each literal is
        // copied to a writable buffer first.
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
    // Bits count from the lowest bit of the first byte: 19 = 2 * 8 + 3 keeps two whole bytes and
    // the low three bits of the third, 0x07. The size is in bytes.
    ZeroBits(ten, 19, 10);
    EXPECT_EQ(ten[0], 0xFF);
    EXPECT_EQ(ten[1], 0xFF);
    EXPECT_EQ(ten[2], 0x07);
    for (int i = 3; i < 10; ++i) EXPECT_EQ(ten[i], 0) << i;
    EXPECT_EQ(ten[10], 0xFF); // past the array

    uint8_t two[2] = {0xFF, 0xFF};
    // Two bytes hold bits 0 to 15, so a first bit of 16 or 40 lies past the end and nothing may
    // change.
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
    // No fixture cleans up here, so the global is reset by hand.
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
