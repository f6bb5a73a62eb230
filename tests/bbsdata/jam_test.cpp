// JAM message bases at the byte level: the codecs, the CRC, a new base made
// whole, appends with running numbers, the JAM lock against another open and
// another process, bases that are not JAM, and a fault at every write.
#include "bbsdata/jam.h"

#include "pc/crt.h"
#include "pc/dosfile.h"
#include "pc/machine.h"
#include "tests/support/other_node.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testnode::OtherNode;
using testnode::ScratchDir;
namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, so a caller cannot tell a missing file from
// an empty one; tests that care ask fs::exists as well.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the file or replaces its whole content. The temporary stream is destroyed at the end of
// the statement, so the bytes are flushed and the file closed before the caller opens it again.
void Spill(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Goes through uint8_t because char may be signed: a byte such as 0xC4 would otherwise be
// sign-extended and spoil the higher bits. The index is not checked, so b must hold at least at +
// 4 bytes.
uint32_t U32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) |
           (uint32_t(uint8_t(b[at + 2])) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}
uint16_t U16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint8_t(v >> (8 * i)));
    return s;
}

// Builds the expected bytes by hand, without TBEncode, so a wrong encoder cannot agree with
// itself. The layout is a 16-bit id, two zero bytes, a 32-bit length, then the data without a NUL:
// Subfield(2, "Vic Bell") is 02 00 00 00 08 00 00 00 and 8 letters, 16 bytes in all.
std::string Subfield(uint16_t lo, const std::string& data) {
    std::string s;
    s += char(lo & 0xFF);
    s += char(lo >> 8);
    s += std::string(2, '\0');
    s += Le32(uint32_t(data.size()));
    return s + data;
}

class Jam : public ::testing::Test {
  protected:
    // A fresh machine for each test gives it a clock of its own. The code under test gets a DOS
    // path with a drive, while the checks read the same files through their host path.
    void SetUp() override {
        m = &pc::install_test_machine();
        clock = m->manual_clock();
        base = "C:" + (dir / "area");
    }
    int64_t seconds() { return clock->now_us() / 1000000; }
    std::string file(const std::string& ext) { return Slurp(dir / ("area" + ext)); }
    // One string for before-and-after comparisons. The .jlr is left out, so a test that cares
    // about it must look at it separately.
    std::string files() { return file(".jhr") + "|" + file(".jdt") + "|" + file(".jdx"); }

    // Posts with a fixed sender and subject, so header sizes can be worked out from the recipient
    // alone. The message holds pointers into the arguments, which live until the call returns.
    int16_t Post(const std::string& to, const std::string& text, uint32_t* number = nullptr,
                 uint32_t when = 0x60000000) {
        TBJAMNEWMESSAGE msg;
        msg.from_name = "Vic Bell";
        msg.to_name = to.c_str();
        msg.subject = "You Win!!";
        msg.text = text.data();
        msg.text_length = uint32_t(text.size());
        msg.date_written = when;
        // One second later than the written date, so that swapping the two date fields would show
        // in the byte checks.
        msg.date_processed = when + 1;
        // Cleared so that a check on the error text cannot be satisfied by what an earlier call
        // left there.
        why[0] = 0;
        return TBJamPost(base.c_str(), msg, number, why, sizeof why);
    }

    ScratchDir dir;
    pc::Machine* m = nullptr;
    pc::ManualClock* clock = nullptr;
    std::string base;
    char why[512] = {};
};

TEST(JamCrc, FollowsTheRuleOfTheJudges) {
    // jamnntpd writes 0xC4E78E22 for "all"; the rule is zlib's crc32
    // without its final inversion, over the lower-cased name.
    EXPECT_EQ(TBJamCrc("all"), 0xC4E78E22u);
    EXPECT_EQ(TBJamCrc("All"), 0xC4E78E22u);
    EXPECT_EQ(TBJamCrc("ALL"), 0xC4E78E22u);
    // With no bytes to take in, the start value comes out unchanged. The same 0xFFFFFFFF appears
    // in a new message header for the absent MSGID, REPLY and password.
    EXPECT_EQ(TBJamCrc(""), 0xFFFFFFFFu);
    // zlib: crc32("123456789") = 0xCBF43926.
    EXPECT_EQ(TBJamCrc("123456789"), 0xCBF43926u ^ 0xFFFFFFFFu);
    // Only ASCII letters change case.
    EXPECT_NE(TBJamCrc("\x8E"), TBJamCrc("\x84"));
}

TEST(JamDates, AreLocalSecondsSince1970) {
    pc::Machine& m = pc::install_test_machine();
    m.manual_clock()->set_local(2024, 7, 4, 13, 5, 9);
    int32_t now = dos::time();
    // 2024-07-04 13:05:09 read as if it were UTC.
    EXPECT_EQ(TBJamLocalTime(now), 1720098309u);
    m.manual_clock()->set_local(2024, 1, 1, 0, 0, 0);
    // A January date beside the July one: in a zone with summer time, an offset fixed for the
    // whole year would put one of the two an hour out.
    EXPECT_EQ(TBJamLocalTime(dos::time()), 1704067200u);
    // Calendar times are 64-bit: past 2038 as far as JAM's unsigned 32-bit
    // dates go, held at their ends outside them.
    m.manual_clock()->set_local(2040, 5, 6, 7, 8, 9);
    // 2219900889 is above 2147483647, the largest signed 32-bit value, so the seconds are taken
    // from the 64-bit clock here and not passed through an int32_t as above.
    EXPECT_EQ(TBJamLocalTime(m.clock().now_us() / 1000000), 2219900889u);
    // The low 32 bits of 2^40 are zero, so cutting the number down to 32 bits would give a value
    // near 0 instead of the upper end.
    EXPECT_EQ(TBJamLocalTime(int64_t(1) << 40), 0xFFFFFFFFu);
    EXPECT_EQ(TBJamLocalTime(-(int64_t(1) << 40)), 0u);
}

TEST(JamCodecs, PutEveryFieldAtItsOffsetLittleEndian) {
    JAMMSGHEADER h{};
    std::memcpy(h.Signature, "JAM", 4);
    h.Revision = 0x0102;
    h.ReservedWord = 0x0304;
    uint32_t v = 0x10203040;
    // The list follows the order of the fields in the file, and each gets a value one above the
    // last. Two fields exchanged in the codec therefore fail at their own index in the loop below.
    for (uint32_t* f :
         {&h.SubfieldLen, &h.TimesRead, &h.MSGIDcrc, &h.REPLYcrc, &h.ReplyTo, &h.Reply1st,
          &h.ReplyNext, &h.DateWritten, &h.DateReceived, &h.DateProcessed, &h.MessageNumber,
          &h.Attribute, &h.Attribute2, &h.TxtOffset, &h.TxtLen, &h.PasswordCRC, &h.Cost})
        *f = v++;
    uint8_t b[JAMMSGHEADER::kSize];
    TBEncode(h, b);
    std::string s(reinterpret_cast<char*>(b), sizeof b);
    EXPECT_EQ(s.substr(0, 4), std::string("JAM\0", 4));
    EXPECT_EQ(U16(s, 4), 0x0102);
    EXPECT_EQ(U16(s, 6), 0x0304);
    // The lowest and highest byte of SubfieldLen are looked at directly, so the byte order is
    // checked without relying on U32.
    EXPECT_EQ(uint8_t(s[8]), 0x40);
    EXPECT_EQ(uint8_t(s[11]), 0x10);
    // The 17 numbers start after the signature and two 16-bit words, at byte 8. The last one sits
    // at 8 + 4 * 16 = 72 and ends the record at 76.
    for (size_t i = 0; i < 17; ++i) EXPECT_EQ(U32(s, 8 + 4 * i), 0x10203040u + i) << i;
    JAMMSGHEADER back{};
    TBDecode(back, b);
    EXPECT_EQ(back.Cost, h.Cost);
    EXPECT_EQ(back.TxtLen, h.TxtLen);
    EXPECT_EQ(back.Revision, h.Revision);

    JAMBASEHEADER bh{};
    std::memcpy(bh.Signature, "JAM", 4);
    bh.DateCreated = 1;
    bh.ModCounter = 2;
    bh.ActiveMsgs = 3;
    bh.PasswordCRC = 4;
    bh.BaseMsgNum = 5;
    // The last reserved byte lands at 24 + 999 = 1023, which shows that the reserved area is
    // written through to the end of the 1024-byte header.
    bh.Reserved[999] = 0x77;
    uint8_t bb[JAMBASEHEADER::kSize];
    TBEncode(bh, bb);
    std::string bs(reinterpret_cast<char*>(bb), sizeof bb);
    for (uint32_t i = 1; i <= 5; ++i) EXPECT_EQ(U32(bs, 4 * i), i);
    EXPECT_EQ(uint8_t(bs[1023]), 0x77);

    JAMINDEX ix{0xC4E78E22, 1024};
    uint8_t ib[8];
    TBEncode(ix, ib);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ib), 8), Le32(0xC4E78E22) + Le32(1024));
}

TEST_F(Jam, ANewBaseIsMadeWholeWithItsFirstMessage) {
    uint32_t number = 0;
    ASSERT_EQ(Post("Bob Winner", "You won.\rCall me.\r", &number), TBJAM_OK) << why;
    EXPECT_EQ(number, 1u);
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"})
        EXPECT_TRUE(fs::exists(dir / (std::string("area") + ext))) << ext;

    std::string jhr = file(".jhr");
    std::string subfields =
        Subfield(2, "Vic Bell") + Subfield(3, "Bob Winner") + Subfield(6, "You Win!!");
    // The subfields take (8 + 8) + (8 + 10) + (8 + 9) = 51 bytes, so the file is 1024 + 76 + 51 =
    // 1151 bytes long, with no padding after the message.
    ASSERT_EQ(jhr.size(), 1024 + 76 + subfields.size());
    // Base header: signature, date, ModCounter 1, ActiveMsgs 1, no password,
    // BaseMsgNum 1, the rest zero.
    EXPECT_EQ(jhr.substr(0, 24), std::string("JAM\0", 4) + Le32(0x60000000) + Le32(1) + Le32(1) +
                                     Le32(0xFFFFFFFF) + Le32(1));
    EXPECT_EQ(jhr.substr(24, 1000), std::string(1000, '\0'));
    // The message header, field by field.
    std::string h = jhr.substr(1024);
    // The explicit lengths matter: a std::string built from a bare literal would stop at the first
    // NUL and shift everything after it.
    std::string fixed = std::string("JAM\0", 4) + std::string("\x01\x00\x00\x00", 4) +
                        Le32(uint32_t(subfields.size())) + Le32(0) +    // SubfieldLen, TimesRead
                        Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF) +           // MSGIDcrc, REPLYcrc
                        Le32(0) + Le32(0) + Le32(0) +                   // reply links
                        Le32(0x60000000) + Le32(0) + Le32(0x60000001) + // dates
                        Le32(1) +                                       // MessageNumber
                        Le32(0x00800001) + Le32(0) +                    // attributes
                        Le32(0) + Le32(18) +                            // TxtOffset, TxtLen
                        Le32(0xFFFFFFFF) + Le32(0);                     // PasswordCRC, Cost
    EXPECT_EQ(h.substr(0, 76), fixed);
    EXPECT_EQ(h.substr(76), subfields);
    EXPECT_EQ(file(".jdt"), "You won.\rCall me.\r");
    // The index holds the CRC of the recipient's name in lower case, although it was posted as
    // "Bob Winner", and the byte offset of the message header in the .jhr. The first header
    // follows the base header, at 1024.
    EXPECT_EQ(file(".jdx"), Le32(TBJamCrc("bob winner")) + Le32(1024));
    EXPECT_EQ(file(".jlr"), "");

    TBJAMBASE read;
    char error[512];
    ASSERT_EQ(TBJamRead(base.c_str(), read, error, sizeof error), TBJAM_OK) << error;
    EXPECT_TRUE(read.Problems.empty());
    EXPECT_TRUE(read.Notes.empty());
    ASSERT_EQ(read.Messages.size(), 1u);
    EXPECT_EQ(read.Messages[0].Field(TBJAM_SF_SENDERNAME), "Vic Bell");
    EXPECT_EQ(read.Messages[0].Field(TBJAM_SF_RECEIVERNAME), "Bob Winner");
    EXPECT_EQ(read.Messages[0].Field(TBJAM_SF_SUBJECT), "You Win!!");
    EXPECT_EQ(read.Messages[0].Text, "You won.\rCall me.\r");
}

TEST_F(Jam, AppendsRunOnWithTheNumbersAndOffsets) {
    uint32_t n1 = 0, n2 = 0, n3 = 0;
    ASSERT_EQ(Post("A", "one\r", &n1), TBJAM_OK) << why;
    ASSERT_EQ(Post("B", "two\r", &n2), TBJAM_OK) << why;
    // An empty text still gets a header, an index record and a number; it adds nothing to the
    // .jdt.
    ASSERT_EQ(Post("C", "", &n3), TBJAM_OK) << why;
    EXPECT_EQ(n1, 1u);
    EXPECT_EQ(n2, 2u);
    EXPECT_EQ(n3, 3u);
    std::string jhr = file(".jhr");
    EXPECT_EQ(U32(jhr, 8), 3u);  // ModCounter
    EXPECT_EQ(U32(jhr, 12), 3u); // ActiveMsgs
    EXPECT_EQ(U32(jhr, 4), 0x60000000u);
    std::string jdx = file(".jdx");
    ASSERT_EQ(jdx.size(), 24u);
    // Index records are 8 bytes, so the second starts at 8 and its header offset is at 12.
    uint32_t second = U32(jdx, 12);
    // The first message is 76 bytes of header, three subfield headers of 8, then "Vic Bell" (8),
    // "A" (1) and "You Win!!" (9). The second header therefore starts at 1142.
    EXPECT_EQ(second, 1024u + 76 + 8 * 3 + 8 + 1 + 9);
    EXPECT_EQ(U32(jhr, second + 48), 2u);
    EXPECT_EQ(U32(jhr, second + 60), 4u); // TxtOffset after "one\r"
    EXPECT_EQ(file(".jdt"), "one\rtwo\r");

    TBJAMBASE read;
    char error[512];
    ASSERT_EQ(TBJamRead(base.c_str(), read, error, sizeof error), TBJAM_OK) << error;
    // The streamed operand is evaluated only when the check fails, so Problems[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(read.Problems.empty()) << read.Problems[0];
    ASSERT_EQ(read.Messages.size(), 3u);
    EXPECT_EQ(read.Messages[2].Number, 3u);
    EXPECT_EQ(read.Messages[2].Text, "");
}

TEST_F(Jam, AnExistingBaseKeepsWhatItHoldsAndNumbersFromItsBase) {
    // Two messages of another writer from number 100 on, a password and
    // reserved bytes of its own, files in upper case.
    std::string header = std::string("JAM\0", 4) + Le32(12345) + Le32(41) + Le32(2) +
                         Le32(0xFEFEFEFF) + Le32(100) + std::string(999, '\0') + "Z";
    // The message number inside these headers is 0. A number taken from the last header would come
    // out as 1, so 102 can only come from BaseMsgNum 100 plus the two index records.
    std::string msg = std::string("JAM\0", 4) + std::string(72, '\0');
    Spill(dir / "AREA.JHR", header + msg + msg);
    Spill(dir / "AREA.JDT", "old text");
    Spill(dir / "AREA.JDX", Le32(1) + Le32(1024) + Le32(2) + Le32(1100));
    Spill(dir / "AREA.JLR", "lastread16bytes!");
    uint32_t number = 0;
    ASSERT_EQ(Post("Bob", "new\r", &number), TBJAM_OK) << why;
    EXPECT_EQ(number, 102u);
    // This needs a file system that tells upper from lower case; on another one the name would
    // find AREA.JHR.
    EXPECT_FALSE(fs::exists(dir / "area.jhr")); // the existing files were used
    std::string jhr = Slurp(dir / "AREA.JHR");
    EXPECT_EQ(jhr.substr(0, 8), header.substr(0, 8));
    EXPECT_EQ(U32(jhr, 8), 42u);
    EXPECT_EQ(U32(jhr, 12), 3u);
    // Bytes 16 to 1023 are the password CRC, BaseMsgNum and the reserved area with its closing
    // "Z". Of the base header, a post changes just the two counters at 8 and 12.
    EXPECT_EQ(jhr.substr(16, 1008), header.substr(16)); // kept as they were
    EXPECT_EQ(jhr.substr(1024, 152), msg + msg);
    // The new header goes after 1024 + 2 * 76 = 1176. Its number is at +48 and its text offset at
    // +60, which is 8 here, the length of "old text".
    EXPECT_EQ(U32(jhr, 1176 + 48), 102u);
    EXPECT_EQ(U32(jhr, 1176 + 60), 8u);
    EXPECT_EQ(Slurp(dir / "AREA.JDT"), "old textnew\r");
    EXPECT_EQ(Slurp(dir / "AREA.JDX").substr(16), Le32(TBJamCrc("bob")) + Le32(1176));
    EXPECT_EQ(Slurp(dir / "AREA.JLR"), "lastread16bytes!");
}

TEST_F(Jam, TheLockHeldByAnotherOpenIsWaitedForAMinuteThenReported) {
    ASSERT_EQ(Post("A", "one\r"), TBJAM_OK) << why;
    std::string before = files();
    // Opened with no sharing denied, so that the post gets as far as the byte lock and is held up
    // by that, not by a refused open.
    FILE* other = dos::fsopen((dir / "area.jhr").c_str(), "r+b", dos::SH_DENYNO);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(dos::lock(dos::fileno(other), 0, 1), 0);
    // Time is read from the machine's manual clock, which the waits move forward; that is why the
    // difference can be checked to the exact second.
    int64_t t0 = seconds();
    EXPECT_EQ(Post("B", "two\r"), TBJAM_LOCKED);
    EXPECT_EQ(seconds() - t0, 59); // 60 attempts, a second between them
    EXPECT_NE(std::string(why).find("area.jhr is locked by another program"), std::string::npos)
        << why;
    EXPECT_EQ(files(), before);
    // Closing the file is enough to give up its lock. The next post then gets number 2, so the
    // refused one used up no number.
    dos::fclose(other);
    uint32_t number = 0;
    EXPECT_EQ(Post("B", "two\r", &number), TBJAM_OK) << why;
    EXPECT_EQ(number, 2u);
}

// A clock on which another program lets go of the lock after some waits.
class ReleasingClock : public pc::ManualClock {
  public:
    // Empty until a test sets it, so waits before that just pass.
    std::function<void()> at_wait;
    int waits = 0;
    // The base class moves the time first, then the wait is counted. The test for exactly 5 makes
    // the callback run once, however many waits follow.
    void wait_us(int64_t us, const std::vector<int>& fds) override {
        pc::ManualClock::wait_us(us, fds);
        if (++waits == 5 && at_wait) at_wait();
    }
};

TEST_F(Jam, ALockLetGoWithinTheMinuteIsTaken) {
    auto owned = std::make_unique<ReleasingClock>();
    // The machine takes ownership of the clock below, so a plain pointer is kept to reach it. It
    // is good for as long as that machine stays installed.
    ReleasingClock* c = owned.get();
    // From here on the waits go through this clock. The fixture's m and clock still point to the
    // machine made in SetUp and are not used in this test.
    pc::install(std::make_unique<pc::Machine>(pc::MachineConfig{}, std::move(owned)));
    ASSERT_EQ(Post("A", "one\r"), TBJAM_OK) << why;
    FILE* other = dos::fsopen((dir / "area.jhr").c_str(), "r+b", dos::SH_DENYNO);
    ASSERT_EQ(dos::lock(dos::fileno(other), 0, 1), 0);
    // The callback runs inside the second Post, so the other file has to stay open until that call
    // is over.
    c->at_wait = [&] { dos::unlock(dos::fileno(other), 0, 1); };
    uint32_t number = 0;
    EXPECT_EQ(Post("B", "two\r", &number), TBJAM_OK) << why;
    EXPECT_EQ(number, 2u);
    // The count runs from the start of the test, so 5 shows two things: the first post did not
    // wait, and the second took the lock on its first attempt after the release.
    EXPECT_EQ(c->waits, 5);
    dos::fclose(other);
}

TEST_F(Jam, TheLockOfAnotherProgramIsHonoured) {
    // A tosser's lock: a classic POSIX write lock on byte 0 of the .jhr,
    // held by another process.
    ASSERT_EQ(Post("A", "one\r"), TBJAM_OK) << why;
    std::string path = dir / "area.jhr";
    // POSIX record locks belong to a process and do not conflict within it, so this needs a real
    // second process.
    OtherNode tosser([&](OtherNode& self) {
        int fd = ::open(path.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        // F_SETLK returns at once instead of waiting. If the lock cannot be had, the process ends
        // with 1 and the test does not go on as though it were held.
        if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) return 1;
        self.step(); // locked; wait for the test
        return 0;
    });
    ASSERT_TRUE(tosser.ready());
    std::string before = files();
    EXPECT_EQ(Post("B", "two\r"), TBJAM_LOCKED);
    EXPECT_EQ(files(), before);
    // The other process has to end before the last post: its lock goes with it, and that post can
    // then succeed.
    EXPECT_EQ(tosser.join(), 0);
    EXPECT_EQ(Post("B", "two\r"), TBJAM_OK) << why;
}

TEST_F(Jam, FilesThatAreNotAJamBaseAreLeftAlone) {
    // One set of files that is refused, with a fragment of the error text expected for it.
    struct Case {
        const char* name;
        std::string jhr, jdt, jdx;
        const char* says;
    };
    // A full-sized base header with nothing but its signature set. It is kept for the missing text
    // file further down, where the header itself must not be the reason for refusal.
    std::string good = std::string("JAM\0", 4) + std::string(1020, '\0');
    std::vector<Case> cases = {
        {"short header", std::string("JAM\0", 4) + std::string(96, '\0'), "", "",
         "is 100 bytes, short of its header"},
        {"no signature", "MAJ" + std::string(1021, '\0'), "", "", "has no JAM signature"},
        {"index without headers", "", "", Le32(1) + Le32(1024), "is empty but"},
    };
    for (const Case& c : cases) {
        // The whole directory goes, so no file of the case before, in particular one the list
        // below does not write, can influence this one.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        Spill(dir / "area.jhr", c.jhr);
        Spill(dir / "area.jdt", c.jdt);
        Spill(dir / "area.jdx", c.jdx);
        std::string before = files();
        EXPECT_EQ(Post("B", "two\r"), TBJAM_NOT_JAM) << c.name;
        EXPECT_NE(std::string(why).find(c.says), std::string::npos) << c.name << ": " << why;
        EXPECT_NE(std::string(why).find("area"), std::string::npos) << why;
        EXPECT_EQ(files(), before) << c.name;
    }
    // An index that ends inside a record is what a writer stopped in its
    // index write leaves: the part record is cut off, and the post goes in.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    ASSERT_EQ(Post("First", "first\r"), TBJAM_OK) << why;
    // 8 bytes of a whole record and 4 of a broken one. The post cuts the index back to 8 and adds
    // its own 8, hence 16 bytes and number 2; appending straight after the fragment would give 20
    // and misalign the new record.
    Spill(dir / "area.jdx", file(".jdx") + "abcd");
    uint32_t number = 0;
    EXPECT_EQ(Post("B", "two\r", &number), TBJAM_OK) << why;
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(file(".jdx").size(), 16u);
    // A base header without its text file.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    Spill(dir / "area.jhr", good);
    Spill(dir / "area.jdx", "");
    EXPECT_EQ(Post("B", "two\r"), TBJAM_NOT_JAM);
    EXPECT_NE(std::string(why).find("area.jdt is missing"), std::string::npos) << why;
    // The refusal must not leave an empty .jdt behind, or the next attempt would find the base
    // apparently complete.
    EXPECT_FALSE(fs::exists(dir / "area.jdt"));
    // A directory that does not exist.
    base = "C:" + (dir / "nowhere/area");
    EXPECT_EQ(Post("B", "two\r"), TBJAM_OPEN_FAILED);
    EXPECT_NE(std::string(why).find("nowhere/area.jhr"), std::string::npos) << why;
}

TEST_F(Jam, AFaultAtAnyWriteIsReportedAndLeavesTheBaseAsItWas) {
    const std::string text = "You won.\rCall me.\r";
    ASSERT_EQ(Post("First", "first\r"), TBJAM_OK) << why;
    const std::string before = files();
    const std::string before_jhr = file(".jhr");
    // The second message writes the text, its header (76 + subfields), the
    // index record, ModCounter and the one byte of ActiveMsgs that changes.
    const size_t header = 76 + (8 + 8) + (8 + 10) + (8 + 9);
    // 18 + 127 + 8 + 4 + 1 = 158 bytes. Budgets 0 to 157 therefore stop the post at each byte it
    // writes, and a budget of 158 would let it through.
    const size_t total = text.size() + header + 8 + 4 + 1;
    for (int error : {ENOSPC, EIO}) {
        for (size_t budget = 0; budget < total; ++budget) {
            {
                // The inner braces end the fault before the base is read back and the .jhr is
                // restored.
                pc::ScopedWriteFault fault(error, int64_t(budget));
                EXPECT_EQ(Post("Bob Winner", text), TBJAM_WRITE_FAILED) << budget;
            }
            std::string says = std::string("cannot write ") + base;
            EXPECT_NE(std::string(why).find(says), std::string::npos) << budget << ": " << why;
            EXPECT_NE(std::string(why).find(std::strerror(error)), std::string::npos) << why;
            TBJAMBASE read;
            char err[512];
            ASSERT_EQ(TBJamRead(base.c_str(), read, err, sizeof err), TBJAM_OK) << err;
            EXPECT_TRUE(read.Problems.empty()) << budget << ": " << read.Problems[0];
            ASSERT_EQ(read.Messages.size(), 1u) << budget;
            // Within ModCounter's own write the fault may leave it raised;
            // everything else is as it was.
            std::string now = files();
            // From 18 + 127 + 8 = 153 on, text, header and index are already written and must be
            // taken back. The comparison leaves out bytes 8 to 11, the ModCounter, and covers what
            // lies on both sides of it.
            if (budget >= total - 5) {
                EXPECT_EQ(now.substr(0, 8), before.substr(0, 8));
                EXPECT_EQ(now.substr(12), before.substr(12)) << budget;
            } else {
                EXPECT_EQ(now, before) << budget;
            }
            // Puts a raised ModCounter back, so that the next round is again compared with the
            // same starting state.
            Spill(dir / "area.jhr", before_jhr);
        }
    }
    uint32_t number = 0;
    EXPECT_EQ(Post("Bob Winner", text, &number), TBJAM_OK) << why;
    // After 2 * 158 failed attempts the number is still the one after the first message.
    EXPECT_EQ(number, 2u);
}

TEST_F(Jam, TheReaderSaysWhatDoesNotHoldTogether) {
    ASSERT_EQ(Post("A", "one\r"), TBJAM_OK) << why;
    ASSERT_EQ(Post("B", "two\r"), TBJAM_OK) << why;
    std::string jhr = file(".jhr");
    std::string jdx = file(".jdx");
    // ActiveMsgs off by one, a CRC of another rule, a text past the end.
    jhr.replace(12, 4, Le32(5));
    // Bytes 8 to 11 of the index are the CRC of the second record; its header offset at 12 is left
    // as it was, so the message can still be found.
    jdx.replace(8, 4, Le32(0x004000AA));
    uint32_t second = U32(jdx, 12);
    // TxtLen is at +64. The text starts at 4 and the .jdt holds 8 bytes, so a length of 999
    // reaches far past its end.
    jhr.replace(second + 64, 4, Le32(999));
    Spill(dir / "area.jhr", jhr);
    Spill(dir / "area.jdx", jdx);
    TBJAMBASE read;
    char error[512];
    // The reader still returns TBJAM_OK: what does not fit together is listed in Problems and
    // Notes and does not make the read fail.
    ASSERT_EQ(TBJamRead(base.c_str(), read, error, sizeof error), TBJAM_OK) << error;
    ASSERT_EQ(read.Problems.size(), 2u);
    EXPECT_NE(read.Problems[0].find("message 2: its text (999 bytes at 4)"), std::string::npos)
        << read.Problems[0];
    EXPECT_NE(read.Problems[1].find("counts 5 active messages, the index holds 2"),
              std::string::npos)
        << read.Problems[1];
    // The differing CRC is a note, not a problem, so a caller that asks for an empty Problems list
    // still accepts such a base.
    ASSERT_EQ(read.Notes.size(), 1u);
    EXPECT_NE(read.Notes[0].find("message 2: index CRC 0x004000AA"), std::string::npos)
        << read.Notes[0];

    // Reading does not create a base. Where a post would make the missing files, the reader
    // reports TBJAM_NOT_JAM and names the .jhr.
    EXPECT_EQ(TBJamRead(("C:" + (dir / "none")).c_str(), read, error, sizeof error), TBJAM_NOT_JAM);
    EXPECT_NE(std::string(error).find("none.jhr is missing"), std::string::npos) << error;
}

} // namespace
