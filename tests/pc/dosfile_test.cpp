// The DOS file layer on the host: names and drives, text mode, range locks,
// sharing modes between handles and processes, injected faults.
#include "pc/crt.h"
#include "pc/dosfile.h"
#include "pc/machine.h"
#include "tests/support/other_node.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using testnode::OtherNode;
using testnode::ScratchDir;

// Together with dos_name this turns a host path into the DOS spelling under test: /tmp/x/abc
// becomes C:\tmp\x\abc, and in capitals C:\TMP\X\ABC. The tests hand such names to the dos:: calls
// and then look at the result from the host's side, through file_bytes, std::filesystem or a
// second handle. Each works in a scratch directory on a newly installed machine, so drive mappings
// and locks do not carry over between tests.
std::string upper(std::string s) {
    // The cast keeps bytes from 0x80 up out of the negative range, for which toupper is undefined.
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}
std::string dos_name(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    // C: has no mapping in these tests and so stands for the host root, which lets an absolute
    // host path follow the drive letter directly.
    return "C:" + s;
}
// The file is complete on return, as the temporary stream closes at the end of the statement. An
// existing file is replaced.
void put_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
// Reads past the DOS layer in binary, so CR, LF and cut-off writes show as they are on disk.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class DosFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m = &pc::install_test_machine();
        char here[4096];
        ASSERT_TRUE(::getcwd(here, sizeof here));
        saved_cwd = here;
        ASSERT_FALSE(dir.path().empty());
    }
    // Some tests change the working directory of the whole process. It is put back before dir is
    // destroyed and before the next test starts.
    void TearDown() override { ASSERT_EQ(::chdir(saved_cwd.c_str()), 0); }
    pc::Machine* m = nullptr;
    ScratchDir dir;
    std::string saved_cwd;
};

TEST_F(DosFileTest, NamesAreFoundWithoutRegardToCaseAndExactMatchWins) {
    std::filesystem::create_directory(dir / "Sub");
    put_file(dir / "Sub/door.sys", "x");
    // Two files that differ only in case can exist together on the host, though no DOS disk could
    // hold both; the lookups below settle which one a name means.
    put_file(dir / "abc", "lower");
    put_file(dir / "ABC", "upper");

    // Every part of the path is in capitals here, the scratch directory's own parts included, so
    // each has to be matched against the names on disk.
    EXPECT_EQ(dos::host_path(upper(dos_name(dir / "Sub/door.sys")).c_str()), dir / "Sub/door.sys");
    EXPECT_EQ(dos::host_path(dos_name(dir / "abc").c_str()), dir / "abc");
    EXPECT_EQ(dos::host_path(dos_name(dir / "ABC").c_str()), dir / "ABC");
    EXPECT_EQ(dos::host_path(dos_name(dir / "aBc").c_str()), dir / "ABC"); // smallest of the two
    // Parts that do not exist are kept as written; '/' separates too.
    EXPECT_EQ(dos::host_path(("c:" + upper(dir / "SUB/NewDir/F.TXT")).c_str()),
              dir / "Sub/NEWDIR/F.TXT");

    // A new file keeps the name as written, in the directory found.
    FILE* f = dos::fopen(upper(dos_name(dir / "Sub")).append("\\New.Txt").c_str(), "wb");
    ASSERT_TRUE(f);
    dos::fclose(f);
    EXPECT_TRUE(std::filesystem::exists(dir / "Sub/New.Txt"));

    // A missing directory is ENOENT; so is a missing file.
    errno = 0;
    // Only the last part of a name may be new: "wb" creates a file but not the directory it would
    // go in.
    EXPECT_FALSE(dos::fopen(dos_name(dir / "nodir/x.dat").c_str(), "wb"));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(dos::fsopen(dos_name(dir / "none.dat").c_str(), "rb", dos::SH_DENYNO));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(dos::access(dos_name(dir / "SUB/DOOR.SYS").c_str(), 0), 0);
    EXPECT_EQ(dos::access(dos_name(dir / "SUB/NONE").c_str(), 0), -1);
    // Removing goes through the same lookup, so the name in capitals deletes the file in small
    // letters.
    EXPECT_EQ(dos::remove(dos_name(dir / "SUB/DOOR.SYS").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "Sub/door.sys"));
}

TEST_F(DosFileTest, DrivesMapToDirectoriesAndRelativeNamesUseTheWorkingDirectory) {
    std::filesystem::create_directory(dir / "bbs");
    put_file(dir / "bbs/users.dat", "u");
    m->config().drives['D'] = dir.path();
    EXPECT_EQ(dos::host_path("D:\\BBS\\USERS.DAT"), dir / "bbs/users.dat");
    EXPECT_EQ(dos::host_path("d:/bbs/Users.Dat"), dir / "bbs/users.dat");
    EXPECT_EQ(dos::host_path("D:BBS"), dir / "bbs"); // another drive: from its root
    EXPECT_EQ(dos::host_path("E:\\tmp"), "/tmp");    // unmapped: the host root

    ASSERT_EQ(dos::chdir(dos_name(dir / "BBS").c_str()), 0);
    // A relative name stays relative: only the case is corrected, and no directory is put in
    // front.
    EXPECT_EQ(dos::host_path("USERS.DAT"), "users.dat");
    FILE* f = dos::fopen("USERS.DAT", "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fgetc(f), 'u');
    dos::fclose(f);

    // The working directory round-trips through getcwd and chdir, on an
    // unmapped and on a mapped current drive.
    char saved[128];
    ASSERT_TRUE(dos::getcwd(saved, sizeof saved));
    EXPECT_STREQ(saved, dos_name(dir / "bbs").c_str());
    // Drives count from 0 for A:, so 3 is D: and 2 is C:. Changing the drive leaves the host's
    // working directory alone, and the same place now reads as D:\bbs because D: is mapped to its
    // parent.
    dos::setdisk(3);
    EXPECT_EQ(dos::getdisk(), 3);
    char mapped[128];
    ASSERT_TRUE(dos::getcwd(mapped, sizeof mapped));
    EXPECT_STREQ(mapped, "D:\\bbs");
    ASSERT_EQ(dos::chdir("\\"), 0); // the root of D:
    ASSERT_TRUE(dos::getcwd(mapped, sizeof mapped));
    EXPECT_STREQ(mapped, "D:\\");
    ASSERT_EQ(dos::chdir("C:\\TMP"), 0); // outside D: now
    ASSERT_TRUE(dos::getcwd(mapped, sizeof mapped));
    // The spelling of a directory outside the current drive's mapping is left open; what counts is
    // that the name leads back to the same place.
    EXPECT_EQ(dos::host_path(mapped), "/tmp");
    // The current drive is C: again before the comparison, since getcwd words its answer for the
    // current drive.
    dos::setdisk(2);
    ASSERT_EQ(dos::chdir(saved), 0);
    char again[128];
    ASSERT_TRUE(dos::getcwd(again, sizeof again));
    EXPECT_STREQ(again, saved);
    // Four bytes cannot hold the path, so the call fails and sets errno rather than cutting the
    // name.
    EXPECT_FALSE(dos::getcwd(again, 4));
    EXPECT_EQ(errno, ERANGE);
}

TEST_F(DosFileTest, TextModeTranslatesLineEndsAndStopsAtCtrlZ) {
    // The literal is split after \x1a because a hex escape takes every hex digit that follows, and
    // the "a" of "after" is one.
    put_file(dir / "t.txt", std::string("one\r\ntwo\rthree\n\r\nlast\x1a"
                                        "after\r\n"));
    FILE* f = dos::fopen(dos_name(dir / "t.txt").c_str(), "rt");
    ASSERT_TRUE(f);
    char line[64];
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "one\n");
    long after_one = std::ftell(f);
    // The line as read has 4 characters, but "one" CR LF takes 5 bytes on disk. Counting
    // translated characters would make the seek below land on the LF.
    EXPECT_EQ(after_one, 5); // a raw offset, as DOS reports it
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    // A CR without an LF after it is ordinary text, and an LF without a CR still ends a line.
    EXPECT_STREQ(line, "two\rthree\n");
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "\n");
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "last");
    // Ctrl-Z counts as the end of the file, so the bytes behind it are never returned. The seek
    // that follows clears this state, and reading goes on from the saved offset.
    EXPECT_FALSE(std::fgets(line, sizeof line, f));
    EXPECT_TRUE(std::feof(f));
    ASSERT_EQ(std::fseek(f, after_one, SEEK_SET), 0);
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "two\rthree\n");
    dos::fclose(f);

    // A CR LF split across the read-ahead still reads as LF.
    std::string big(4095, 'a');
    // The CR is byte 4096 and the LF byte 4097, so a reader that works in blocks of 4096 sees the
    // CR before it knows what follows.
    put_file(dir / "big.txt", big + "\r\nz");
    f = dos::fopen(dos_name(dir / "big.txt").c_str(), "rt");
    ASSERT_TRUE(f);
    std::string got;
    for (int c; (c = std::fgetc(f)) != EOF;) got += char(c);
    EXPECT_EQ(got, big + "\nz");
    dos::fclose(f);

    // Writing: LF goes out as CR LF in text mode, unchanged in binary.
    f = dos::fopen(dos_name(dir / "w.txt").c_str(), "wt");
    ASSERT_TRUE(f);
    std::fputs("a\nb", f);
    std::fputc('\n', f);
    dos::fclose(f);
    EXPECT_EQ(file_bytes(dir / "w.txt"), "a\r\nb\r\n");
    // Binary append adds the LF alone, so the file ends up with both kinds of line end.
    f = dos::fopen(dos_name(dir / "w.txt").c_str(), "ab");
    ASSERT_TRUE(f);
    std::fputs("c\n", f);
    dos::fclose(f);
    EXPECT_EQ(file_bytes(dir / "w.txt"), "a\r\nb\r\nc\n");
}

TEST_F(DosFileTest, BinaryStreamsSeeWhatAnotherHandleWroteAfterASeek) {
    put_file(dir / "r.dat", std::string(8192, 'o'));
    FILE* a = dos::fopen(dos_name(dir / "r.dat").c_str(), "r+b");
    FILE* b = dos::fopen(dos_name(dir / "r.dat").c_str(), "r+b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::fgetc(a), 'o'); // a has the start of the file buffered
    ASSERT_EQ(std::fseek(b, 100, SEEK_SET), 0);
    std::fputc('N', b);
    std::fflush(b);
    // The seek has to drop what a has buffered. Byte 100 was read in before b changed it, so a
    // seek that only moved within the buffer would return the old 'o'.
    ASSERT_EQ(std::fseek(a, 100, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(a), 'N');
    EXPECT_EQ(std::ftell(a), 101);
    dos::fclose(a);
    dos::fclose(b);
}

TEST_F(DosFileTest, RangeLocksFollowDosRulesBetweenHandles) {
    put_file(dir / "l.dat", std::string(1000, 0));
    FILE* a = dos::fsopen(dos_name(dir / "l.dat").c_str(), "rb", dos::SH_DENYNO);
    FILE* b = dos::fsopen(dos_name(dir / "l.dat").c_str(), "r+b", dos::SH_DENYNO);
    ASSERT_TRUE(a && b);
    int ha = dos::fileno(a), hb = dos::fileno(b);
    EXPECT_NE(ha, hb);

    // Locks bytes 100 to 149. An attempt at 149 therefore overlaps by one byte, while one at 150
    // starts just behind and is granted.
    ASSERT_EQ(dos::lock(ha, 100, 50), 0); // a read-only stream still locks
    EXPECT_EQ(dos::lock(hb, 149, 10), -1);
    EXPECT_EQ(dos::lock(hb, 150, 10), 0);
    EXPECT_EQ(dos::lock(ha, 120, 10), -1); // overlaps the handle's own lock

    // An unlock must match a locked range of that handle exactly.
    EXPECT_EQ(dos::unlock(ha, 100, 10), -1);
    // Neither a part of the range nor one byte more is accepted, and another handle cannot release
    // it even with the exact numbers.
    EXPECT_EQ(dos::unlock(ha, 100, 51), -1);
    EXPECT_EQ(dos::unlock(hb, 100, 50), -1);
    EXPECT_EQ(dos::lock(hb, 100, 1), -1); // nothing changed
    EXPECT_EQ(dos::unlock(ha, 100, 50), 0);
    EXPECT_EQ(dos::unlock(ha, 100, 50), -1);
    EXPECT_EQ(dos::lock(hb, 100, 50), 0);

    // A lock of no bytes is refused, and so is one whose second byte falls on 0x7FFFFFFF00000000.
    EXPECT_EQ(dos::lock(ha, 0, 0), -1);
    EXPECT_EQ(dos::lock(ha, 0x7FFFFFFF00000000 - 1, 2), -1); // the sharing bytes

    // Closing a handle gives its locks back.
    dos::fclose(b);
    // The range 100 to 159 covers both locks that b held, 100 to 149 and 150 to 159, so it is
    // granted only if the close released the two of them.
    EXPECT_EQ(dos::lock(ha, 100, 60), 0);
    dos::fclose(a);
}

TEST_F(DosFileTest, SharingModesRefuseConflictingOpens) {
    put_file(dir / "s.dat", "keep");
    std::string name = dos_name(dir / "s.dat");
    FILE* holder = dos::fsopen(name.c_str(), "rb", dos::SH_DENYWR);
    ASSERT_TRUE(holder);
    FILE* reader = dos::fsopen(name.c_str(), "rb", dos::SH_DENYNO);
    EXPECT_TRUE(reader);
    errno = 0;
    // The conflict has to be found before the file is truncated; otherwise a refused open would
    // still destroy the holder's data.
    EXPECT_FALSE(dos::fsopen(name.c_str(), "wb", dos::SH_DENYNO));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(file_bytes(dir / "s.dat"), "keep"); // the refused "w" truncated nothing
    // Update and append count as writing too, and a plain fopen, which names no sharing mode, is
    // held to the holder's mode as well.
    EXPECT_FALSE(dos::fsopen(name.c_str(), "r+b", dos::SH_DENYNO));
    EXPECT_FALSE(dos::fopen(name.c_str(), "ab"));
    // A deny-read open is refused while the file is open for reading.
    EXPECT_FALSE(dos::fsopen(name.c_str(), "rb", dos::SH_DENYRD));
    dos::fclose(reader);
    dos::fclose(holder);

    FILE* writer = dos::fsopen(name.c_str(), "r+b", dos::SH_DENYNO);
    ASSERT_TRUE(writer);
    // Sharing is checked both ways: a new open must respect the modes already held, and its own
    // mode must fit the access others already have.
    EXPECT_FALSE(dos::fsopen(name.c_str(), "rb", dos::SH_DENYWR)); // it is open for writing
    FILE* all = dos::fsopen(name.c_str(), "rb", dos::SH_DENYNO);
    EXPECT_TRUE(all);
    dos::fclose(all);
    dos::fclose(writer);

    FILE* exclusive = dos::fsopen(name.c_str(), "r+b", dos::SH_DENYRW);
    ASSERT_TRUE(exclusive);
    EXPECT_FALSE(dos::fsopen(name.c_str(), "rb", dos::SH_DENYNO));
    dos::fclose(exclusive);
    FILE* free_again = dos::fopen(name.c_str(), "r+b");
    EXPECT_TRUE(free_again);
    dos::fclose(free_again);
}

TEST_F(DosFileTest, AnotherProcessHonoursLocksAndSharingUntilItDies) {
    put_file(dir / "n.dat", std::string(600, 'x'));
    std::string name = dos_name(dir / "n.dat");
    FILE* mine = dos::fsopen(name.c_str(), "r+b", dos::SH_DENYNO);
    ASSERT_TRUE(mine);
    ASSERT_EQ(dos::lock(dos::fileno(mine), 288, 288), 0);

    // The body runs in a second process and takes turns with the test through step(). Its return
    // values 10 to 16 each name the check that failed.
    OtherNode other([&](OtherNode& self) {
        FILE* f = dos::fsopen(name.c_str(), "r+b", dos::SH_DENYNO);
        if (!f) return 10;
        int h = dos::fileno(f);
        // Byte 300 lies within the parent's lock on 288 to 575. The next lock, 0 to 287, ends
        // right before it and is granted.
        if (dos::lock(h, 300, 1) != -1) return 11; // held by the parent
        if (dos::lock(h, 0, 288) != 0) return 12;
        if (!self.step()) return 13;
        if (dos::lock(h, 288, 288) != 0) return 14; // released by now
        FILE* deny = dos::fsopen(name.c_str(), "rb", dos::SH_DENYWR);
        if (deny) return 15; // the parent has it open for writing
        dos::fclose(f);
        FILE* holder = dos::fsopen(dos_name(dir.path() + "/h.dat").c_str(), "w+b", dos::SH_DENYWR);
        if (!holder || dos::lock(dos::fileno(holder), 0, 10) != 0) return 16;
        self.step();
        // The child must end without closing h.dat, so that only its death can release the lock
        // and the sharing mode.
        pause(); // until killed
        return 0;
    });
    ASSERT_TRUE(other.ready());
    EXPECT_EQ(dos::lock(dos::fileno(mine), 0, 1), -1);
    // The unlock comes before the step because the child tries this same range as soon as it goes
    // on.
    ASSERT_EQ(dos::unlock(dos::fileno(mine), 288, 288), 0);
    ASSERT_TRUE(other.step());
    // The child holds h.dat deny-write with a lock; then it dies.
    EXPECT_FALSE(dos::fsopen(dos_name(dir / "h.dat").c_str(), "r+b", dos::SH_DENYNO));
    other.kill();
    EXPECT_EQ(other.join(), -1);
    FILE* h = dos::fsopen(dos_name(dir / "h.dat").c_str(), "r+b", dos::SH_DENYNO);
    ASSERT_TRUE(h);
    EXPECT_EQ(dos::lock(dos::fileno(h), 0, 10), 0);
    dos::fclose(h);
    dos::fclose(mine);
}

TEST_F(DosFileTest, InjectedWriteFaultsFailWritesAtTheHost) {
    struct Case {
        const char* mode;
        int error;
        int64_t budget;
        std::string want;
    } cases[] = {
        {"wb", ENOSPC, 0, ""},
        {"wb", EIO, 5, "12345"},
        {"wt", ENOSPC, 3, "ab\r"},
    };
    for (const Case& c : cases) {
        FILE* f = dos::fopen(dos_name(dir / "f.dat").c_str(), c.mode);
        ASSERT_TRUE(f);
        // Set after the open, so that only writes meet the fault, and ended with each pass of the
        // loop, so that the next case starts with its own budget.
        pc::ScopedWriteFault fault(c.error, c.budget);
        const char* data = c.mode[1] == 't' ? "ab\ncd\n" : "1234567890";
        std::fputs(data, f);
        errno = 0;
        // In text mode the flush returns 0 although data was lost; the stream's error flag is what
        // shows the failure in both modes.
        EXPECT_EQ(std::fflush(f), c.mode[1] == 't' ? 0 : EOF) << c.mode;
        EXPECT_TRUE(std::ferror(f));
        dos::fclose(f);
        // Read after the close, which must not get any of the refused bytes onto the disk.
        EXPECT_EQ(file_bytes(dir / "f.dat"), c.want) << c.mode;
    }
}

TEST(DosFileHost, OfdLocksWorkHere) {
    // Such locks belong to the open file rather than to the process, so two handles of one process
    // can conflict, as the range lock test expects. Whether they work depends on the host and is
    // tried in the working directory.
    EXPECT_TRUE(pc::host_has_ofd_locks("."));
}

} // namespace
