// The message base: posting, the user indexes and the counters.
#include "tests/bbsdata/tribbs_env.h"

#include "pc/dosfile.h"

#include <cerrno>
#include <cstdarg>

namespace {

using tbtest::record;
using tbtest::text_at;
using tbtest::TriBBSTest;
using ::testing::ExitedWithCode;

const char kTwoLines[] = "first\rsecond\r"; // and its NUL: 14 bytes

class MessageBaseTest : public TriBBSTest {
  protected:
    int16_t post(int16_t conf, int32_t* number = nullptr) {
        return TBPostMessage(conf, "Sysop Sam", "John Smith", "You Win!!", "03/15/95 14:07",
                             kTwoLines, int32_t(sizeof kTwoLines), number);
    }
};

TEST_F(MessageBaseTest, PostingATwoLineTextByteForByte) {
    make();
    // Conference 2 carries uninterpreted bytes, which stay, and reserved flag
    // bits and tail bytes, which a write back clears.
    std::vector<uint8_t> mconf = tbtest::slurp(path("MWORK/MCONF.DAT"));
    std::vector<uint8_t> before = mconf;
    uint8_t* c2 = mconf.data() + 1024;
    for (int i = 0; i < 47; ++i) c2[i] = uint8_t(0x40 + i);
    TBPut32(c2, 47, 41);
    c2[51] = 0x51;
    c2[53] = 0xFF;
    c2[54] = 0xFF;
    c2[500] = 0x77;
    tbtest::spit(path("MWORK/MCONF.DAT"), mconf);
    TBInitialize();

    int32_t number = 0;
    ASSERT_EQ(post(2, &number), TBPOST_OK);
    EXPECT_EQ(number, 42);

    // The text block: first CR second CR NUL, at offset 0.
    std::vector<uint8_t> txt = tbtest::slurp(path("MWORK/M0002.TXT"));
    EXPECT_EQ(std::string(txt.begin(), txt.end()), std::string("first\rsecond\r\0", 14));

    // Header record 1, every byte.
    std::vector<uint8_t> hdr = tbtest::slurp(path("MWORK/M0002.HDR"));
    ASSERT_EQ(hdr.size(), 1024u);
    std::vector<uint8_t> expect(1024, 0);
    std::memcpy(&expect[0], "Sysop Sam", 9);
    std::memcpy(&expect[61], "John Smith", 10);
    std::memcpy(&expect[122], "You Win!!", 9);
    std::memcpy(&expect[264], "03/15/95 14:07", 14);
    TBPut32(expect.data(), 295, 0);
    TBPut32(expect.data(), 299, 14);
    TBPut32(expect.data(), 303, 42);
    TBPut32(expect.data(), 311, TBHashIt("Sysop Sam"));
    TBPut32(expect.data(), 315, TBHashIt("John Smith"));
    expect[319] = 0x04;
    EXPECT_EQ(hdr, expect);

    // Conference 2 raised to 42, its other bytes kept, reserved ones cleared;
    // conferences 1 and 3 untouched.
    std::vector<uint8_t> after = tbtest::slurp(path("MWORK/MCONF.DAT"));
    std::vector<uint8_t> want = mconf;
    uint8_t* w2 = want.data() + 1024;
    TBPut32(w2, 47, 42);
    w2[54] = 0;
    w2[500] = 0;
    EXPECT_EQ(after, want);

    // Counters: the system's messages, the sender's posts (user 3) and the
    // recipient's waiting messages in conference 2: record (1 - 1) * 3 + 2.
    EXPECT_EQ(TBGet16(tbtest::record(path("SYSDAT1.DAT"), 4096, 1).data(), 1431), 1);
    EXPECT_EQ(TBGet32(record(path("MWORK/USERS.DAT"), 1024, 3).data(), 448), 1);
    EXPECT_EQ(TBGet32(record(path("MWORK/USERS.DAT"), 1024, 1).data(), 448), 0);
    for (int32_t k = 1; k <= 9; ++k)
        EXPECT_EQ(TBGet16(record(path("MWORK/USERS.SPM"), 13, k).data(), 8), k == 2 ? 1 : 0);

    // The second message follows the first.
    ASSERT_EQ(post(2, &number), TBPOST_OK);
    EXPECT_EQ(number, 43);
    std::vector<uint8_t> h2 = record(path("MWORK/M0002.HDR"), 1024, 2);
    ASSERT_FALSE(h2.empty());
    EXPECT_EQ(TBGet32(h2.data(), 295), 14);
    EXPECT_EQ(TBGet32(h2.data(), 303), 43);
    EXPECT_EQ(tbtest::slurp(path("MWORK/M0002.TXT")).size(), 28u);
    EXPECT_EQ(TBGet16(record(path("SYSDAT1.DAT"), 4096, 1).data(), 1431), 2);
    EXPECT_EQ(TBGet16(record(path("MWORK/USERS.SPM"), 13, 2).data(), 8), 2);
    (void)before;
}

TEST_F(MessageBaseTest, PostingCutsNamesAndFillsTheDate) {
    make();
    TBInitialize();
    pc::machine().manual_clock()->set_local(1995, 3, 15, 14, 7, 30);
    std::string long_name(70, 'n');
    const char empty[] = "";
    ASSERT_EQ(TBPostMessage(1, long_name.c_str(), "Nobody Here", "S", nullptr, empty, 1, nullptr),
              TBPOST_OK);
    std::vector<uint8_t> h = record(path("MWORK/M0001.HDR"), 1024, 1);
    EXPECT_EQ(text_at(h, 0), std::string(60, 'n'));
    EXPECT_EQ(text_at(h, 264), "03/15/95 14:07");
    EXPECT_EQ(TBGet32(h.data(), 311), TBHashIt(std::string(60, 'n').c_str()));
    EXPECT_EQ(TBGet32(h.data(), 299), 1);
    // Neither name is a user: no counter moved but the system's.
    for (int32_t u = 1; u <= 3; ++u)
        EXPECT_EQ(TBGet32(record(path("MWORK/USERS.DAT"), 1024, u).data(), 448), 0);
    EXPECT_EQ(TBGet16(record(path("SYSDAT1.DAT"), 4096, 1).data(), 1431), 1);
}

TEST_F(MessageBaseTest, BadConferenceWritesNothing) {
    make();
    TBInitialize();
    for (int16_t conf : {0, -1, 4}) EXPECT_EQ(post(conf), TBPOST_BAD_CONFERENCE) << conf;
    EXPECT_FALSE(std::filesystem::exists(path("MWORK/M0004.HDR")));
    EXPECT_FALSE(std::filesystem::exists(path("MWORK/M0004.TXT")));
    EXPECT_EQ(TBGet16(record(path("SYSDAT1.DAT"), 4096, 1).data(), 1431), 0);
}

std::vector<std::string> reports;
void record_report(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    reports.push_back(buf);
}

// A text file that cannot be opened: no header, no counter, and the
// conference record is released for the next poster.
TEST_F(MessageBaseTest, FailedTextAppendWritesNoHeaderOrCounters) {
    make();
    TBInitialize();
    std::filesystem::create_directories(path("MWORK/M0001.TXT")); // not a file
    std::vector<uint8_t> mconf = tbtest::slurp(path("MWORK/MCONF.DAT"));

    EXPECT_EXIT(
        {
            post(1);
            std::exit(0);
        },
        ExitedWithCode(1), "Unable to open: .*M0001.TXT");
    auto saved = TBErrorRoutine;
    TBErrorRoutine = record_report;
    reports.clear();
    EXPECT_EQ(post(1), TBPOST_TEXT_FAILED);
    TBErrorRoutine = saved;
    ASSERT_EQ(reports.size(), 1u);

    EXPECT_FALSE(std::filesystem::exists(path("MWORK/M0001.HDR")));
    EXPECT_EQ(tbtest::slurp(path("MWORK/MCONF.DAT")), mconf);
    EXPECT_EQ(TBGet16(record(path("SYSDAT1.DAT"), 4096, 1).data(), 1431), 0);
    EXPECT_EQ(TBGet32(record(path("MWORK/USERS.DAT"), 1024, 3).data(), 448), 0);
    EXPECT_EQ(TBLeaveLocked, 0);

    ASSERT_EQ(post(2), TBPOST_OK);
    EXPECT_EQ(TBGet16(record(path("SYSDAT1.DAT"), 4096, 1).data(), 1431), 1);
}

TEST_F(MessageBaseTest, ConferenceFileNames) {
    make();
    TBInitialize();
    FILE* f = TBOpenMnnnnTxt(12, "TXT");
    ASSERT_NE(f, nullptr);
    dos::fclose(f);
    EXPECT_TRUE(std::filesystem::exists(path("MWORK/M0012.TXT")));
    TBMnnnn_Hdr.Open(12345);
    EXPECT_NE(std::strstr(TBMnnnn_Hdr.FileName, "/MWORK/M12345.HDR"), nullptr);
    TBMnnnn_Hdr.Close();
    EXPECT_TRUE(std::filesystem::exists(path("MWORK/M12345.HDR")));
}

TEST_F(MessageBaseTest, IndexLookupIgnoresAsciiCaseOnly) {
    static const TBFIXTUREUSER users[] = {
        {"John Smith", "Johnny"}, {"Mary Ann", nullptr}, {"\x84rger", nullptr}};
    TBFIXTURE fx{"Sysop", 2, 1, users, 3, 0};
    ASSERT_EQ(TBMakeFixture(dir.c_str(), &fx), 0);
    TBInitialize();
    struct Case {
        const char* name;
        int16_t user;
    } cases[] = {
        {"John Smith", 1}, {"JOHN SMITH", 1}, {"john smith", 1}, {"JOHNNY", 1}, // alias only
        {"Mary Ann", 2},   {"\x84rger", 3},   {"\x8Erger", -1},  {"Nobody", -1},
        {"\xFF", -1},      {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(TBSearchIndices(c.name), c.user) << c.name;
}

// Two names with the last slot's hash: the second wraps round to slot 1.
TEST_F(MessageBaseTest, ProbeWrapsFromTheLastSlotToTheFirst) {
    std::vector<std::string> names;
    for (int i = 0; names.size() < 2; ++i) {
        std::string s = std::string("u").append(std::to_string(i));
        if (TBHashIt(s.c_str()) == TB_INDEX_SLOTS - 1) names.push_back(s);
    }
    TBFIXTUREUSER users[] = {{names[0].c_str(), nullptr}, {names[1].c_str(), nullptr}};
    TBFIXTURE fx{"Sysop", 1, 1, users, 2, 0};
    ASSERT_EQ(TBMakeFixture(dir.c_str(), &fx), 0);
    TBInitialize();
    EXPECT_EQ(TBUsers_Idx.Length(), TB_INDEX_SLOTS);
    EXPECT_EQ(TBUsers_Idx.Search(names[0].c_str()), TB_INDEX_SLOTS);
    EXPECT_EQ(TBUsers_Idx.Search(names[1].c_str()), 1);
    EXPECT_EQ(TBSearchIndices(names[1].c_str()), 2);
}

// A short index ends the probe at its end; a full one without the name or
// an empty slot ends after one round.
TEST_F(MessageBaseTest, ProbesEndOnShortAndFullIndexes) {
    make();
    TBInitialize();
    tbtest::spit(path("MWORK/USERS.IDX"), std::vector<uint8_t>(10 * 65, 0));
    TBUsers_Idx.Open(0);
    EXPECT_EQ(TBUsers_Idx.Search("abc"), 0); // slot 17939 is past the end
    std::vector<uint8_t> full(size_t(TB_INDEX_SLOTS) * 65, 0);
    for (int32_t s = 0; s < TB_INDEX_SLOTS; ++s) {
        full[size_t(s) * 65] = 'Z';
        full[size_t(s) * 65 + 61] = 1;
    }
    tbtest::spit(path("MWORK/USERS.IDX"), full);
    TBUsers_Idx.Open(0);
    EXPECT_EQ(TBUsers_Idx.Search("abc"), 0);
    EXPECT_EQ(TBSearchIndices("Z"), 1);
}

TEST_F(MessageBaseTest, UpdateFromAndTo) {
    make();
    TBInitialize();
    // Sender found, recipient not: only the sender's count.
    TBUpdateFromAndTo("mary ann", "Nobody", 3);
    EXPECT_EQ(TBGet32(record(path("MWORK/USERS.DAT"), 1024, 2).data(), 448), 1);
    for (int32_t k = 1; k <= 9; ++k)
        EXPECT_EQ(TBGet16(record(path("MWORK/USERS.SPM"), 13, k).data(), 8), 0);

    // The recipient found through the alias; 32767 waiting wraps to -32768
    // and the record's reserved flag bits are cleared.
    std::vector<uint8_t> spm = tbtest::slurp(path("MWORK/USERS.SPM"));
    TBPut16(spm.data() + 2 * 13, 8, 32767); // user 1, conference 3
    spm[2 * 13 + 12] = 0xFF;
    spm[2 * 13 + 0] = 0x99;
    tbtest::spit(path("MWORK/USERS.SPM"), spm);
    TBUpdateFromAndTo("Nobody", "johnny", 3);
    std::vector<uint8_t> r = record(path("MWORK/USERS.SPM"), 13, 3);
    EXPECT_EQ(TBGet16(r.data(), 8), -32768);
    EXPECT_EQ(r[12], 0x03);
    EXPECT_EQ(r[0], 0x99);
    EXPECT_EQ(TBGet32(record(path("MWORK/USERS.DAT"), 1024, 2).data(), 448), 1);
}

// An index entry whose user is not in USERS.DAT is a damaged user file.
TEST_F(MessageBaseTest, IndexPointingPastTheUserFileIsFatal) {
    make();
    std::vector<uint8_t> users = tbtest::slurp(path("MWORK/USERS.DAT"));
    users.resize(1024 + 100); // user 1 and part of user 2
    tbtest::spit(path("MWORK/USERS.DAT"), users);
    TBInitialize();
    EXPECT_EXIT(
        {
            TBUpdateFromAndTo("Mary Ann", "Nobody", 1);
            std::exit(0);
        },
        ExitedWithCode(1), "Possibly Corrupted Data File: .*USERS.DAT");
}

TEST_F(MessageBaseTest, NothingIsPostedOnceTheNumbersAreUsedUp) {
    make();
    std::vector<uint8_t> mconf = tbtest::slurp(path("MWORK/MCONF.DAT"));
    TBPut32(mconf.data() + 1024, 47, 2147483647);
    tbtest::spit(path("MWORK/MCONF.DAT"), mconf);
    TBInitialize();
    EXPECT_EQ(post(2), TBPOST_NUMBERS_USED_UP);
    EXPECT_EQ(tbtest::slurp(path("MWORK/MCONF.DAT")), mconf);
    EXPECT_FALSE(std::filesystem::exists(path("MWORK/M0002.TXT")));
    EXPECT_FALSE(std::filesystem::exists(path("MWORK/M0002.HDR")));
    EXPECT_EQ(TBGet16(record(path("SYSDAT1.DAT"), 4096, 1).data(), 1431), 0);
    // One below the top still fits.
    TBPut32(mconf.data() + 1024, 47, 2147483646);
    tbtest::spit(path("MWORK/MCONF.DAT"), mconf);
    int32_t number = 0;
    EXPECT_EQ(post(2, &number), TBPOST_OK);
    EXPECT_EQ(number, 2147483647);
}

// A recipient whose record of the conference lies past the end of USERS.SPM
// is passed over and said so; the rest of the posting stands.
TEST_F(MessageBaseTest, AMissingWaitingCounterIsSkippedAndSaid) {
    make();
    std::vector<uint8_t> spm = tbtest::slurp(path("MWORK/USERS.SPM"));
    spm.resize(13 * 2 + 5); // user 1's first two conferences and part of the third
    tbtest::spit(path("MWORK/USERS.SPM"), spm);
    TBInitialize();
    EXPECT_EQ(TBUpdateFromAndTo("Mary Ann", "John Smith", 3), TBCOUNT_WAITING_MISSING);
    EXPECT_EQ(TBGet32(record(path("MWORK/USERS.DAT"), 1024, 2).data(), 448), 1);
    uint16_t counters = 0;
    int32_t number = 0;
    EXPECT_EQ(TBPostMessage(3, "Sysop Sam", "John Smith", "S", "03/15/95 14:07", kTwoLines,
                            int32_t(sizeof kTwoLines), &number, &counters),
              TBPOST_COUNTERS_INCOMPLETE);
    EXPECT_EQ(counters, TBCOUNT_WAITING_MISSING);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(TBGet16(record(path("SYSDAT1.DAT"), 4096, 1).data(), 1431), 1);
    EXPECT_EQ(tbtest::slurp(path("MWORK/USERS.SPM")), spm);
    EXPECT_EQ(post(2), TBPOST_OK); // conference 2's record is there
}

// A full disk or a failing device at each write of a posting. Whatever
// fails, the base stays one the BBS reads: every header's text is in the
// text file, no header carries a number above HighMessage, and a counter is
// raised only for a message whose header is in.
TEST_F(MessageBaseTest, AFailedWriteAtEachStepLeavesASoundBase) {
    // The writes in order: the text (14 bytes), HighMessage (1024), the
    // header (1024), the sender's MessagesPosted (1024), the recipient's
    // WaitingMessages (13), MessageCount (4096).
    struct Row {
        const char* write;
        int64_t budget;
        int16_t result;
        bool header;
    } rows[] = {
        {"text", 0, TBPOST_TEXT_FAILED, false},
        {"text, short", 7, TBPOST_TEXT_FAILED, false},
        {"HighMessage", 14, TBPOST_WRITE_FAILED, false},
        {"HighMessage, short", 14 + 49, TBPOST_WRITE_FAILED, false},
        {"header", 14 + 1024, TBPOST_WRITE_FAILED, false},
        {"header, short", 14 + 1024 + 500, TBPOST_WRITE_FAILED, false},
        {"MessagesPosted", 14 + 2048, TBPOST_COUNTERS_INCOMPLETE, true},
        {"WaitingMessages", 14 + 3072, TBPOST_COUNTERS_INCOMPLETE, true},
        {"MessageCount", 14 + 3072 + 13, TBPOST_COUNTERS_INCOMPLETE, true},
    };
    for (int error : {ENOSPC, EIO}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.write) + (error == ENOSPC ? ", ENOSPC" : ", EIO"));
            TBCloseDataFiles();
            std::filesystem::remove_all(path("MWORK"));
            std::filesystem::remove(path("SYSDAT1.DAT"));
            make();
            TBInitialize();
            int16_t result;
            {
                pc::ScopedWriteFault fault(error, row.budget);
                result = post(1);
            }
            EXPECT_EQ(result, row.result);
            TBCloseDataFiles();
            std::vector<uint8_t> text = tbtest::slurp(path("MWORK/M0001.TXT"));
            std::vector<uint8_t> hdr = tbtest::slurp(path("MWORK/M0001.HDR"));
            int32_t high = TBGet32(record(path("MWORK/MCONF.DAT"), 1024, 1).data(), 47);
            EXPECT_EQ(hdr.size(), row.header ? 1024u : 0u);
            for (size_t at = 0; at + 1024 <= hdr.size(); at += 1024) {
                EXPECT_LE(TBGet32(hdr.data() + at, 295) + TBGet32(hdr.data() + at, 299),
                          int32_t(text.size()));
                EXPECT_LE(TBGet32(hdr.data() + at, 303), high);
            }
            // A text without its header is cut off again where it could be.
            if (row.result == TBPOST_TEXT_FAILED) {
                EXPECT_EQ(text.size(), 0u);
            }
            if (!row.header) {
                EXPECT_EQ(TBGet32(record(path("MWORK/USERS.DAT"), 1024, 3).data(), 448), 0);
                EXPECT_EQ(TBGet16(record(path("MWORK/USERS.SPM"), 13, 1).data(), 8), 0);
                EXPECT_EQ(TBGet16(record(path("SYSDAT1.DAT"), 4096, 1).data(), 1431), 0);
            }
            // The next posting goes in after whatever is there, one number
            // above the last header.
            TBInitialize();
            int32_t number = 0;
            EXPECT_EQ(post(1, &number), TBPOST_OK);
            EXPECT_GT(number, row.header ? 1 : 0);
            TBCloseDataFiles();
        }
    }
}

TEST_F(MessageBaseTest, InspectorListsHeadersAndText) {
    make();
    TBInitialize();
    ASSERT_EQ(post(3), TBPOST_OK);
    char* buf = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    EXPECT_EQ(TBInspectConference(dir.c_str(), 3, out), 0);
    EXPECT_EQ(TBInspectConference(dir.c_str(), 1, out), -1);
    std::fclose(out);
    std::string listing(buf, size);
    std::free(buf);
    for (const char* want : {"Conference 3:", "1 message(s)", "Message 1 (header record 1)",
                             "From:    Sysop Sam", "To:      John Smith", "Subject: You Win!!",
                             "Date:    03/15/95 14:07", "offset 0, length 14", "Flags:   04 00",
                             "| first\n  | second\n", "(end)", "Conference 1 has no header file"})
        EXPECT_NE(listing.find(want), std::string::npos) << want << "\n" << listing;
}

} // namespace
