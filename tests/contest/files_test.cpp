// The contest files: RTUSER.DAT and RTTICKET.DAT made, searched, appended
// to and mended.
#include "tests/contest/fixture.h"

namespace contest_test {
namespace {

using FilesTest = ContestTest;

// Checks how caller records, the ticket header and ticket entries are laid out as bytes, then
// drives the contest files through opening, searching, registering and closing on a real scratch
// directory. Most tests plant raw bytes with WriteFile, call Visit (which sets the user name,
// opens both files and finds or registers the caller), and compare the bytes left on disk. Answers
// must be typed before the visit that prompts for them, and the files are closed before their
// final contents are read. Record numbers count from 1, so record n starts at byte (n - 1) * 288.
TEST(Records, CallerRecordLayout) {
    CallerRecord r{};
    CopyBounded(r.name, "Ann Lee", sizeof r.name);
    CopyBounded(r.address1, "1 Main St", sizeof r.address1);
    CopyBounded(r.address2, "Apt 2", sizeof r.address2);
    CopyBounded(r.city_state, "Town, ST", sizeof r.city_state);
    CopyBounded(r.zip, "12345", sizeof r.zip);
    CopyBounded(r.phone, "555-1212", sizeof r.phone);
    r.last_date = 0x12345678;
    r.day_count = 1;
    r.week_count = -2;
    r.month_count = 0x0304;
    r.contest_count = 32767;
    uint8_t b[kCallerRecordSize];
    // Filling the buffer with a non-zero byte first means that any terminator found below was
    // written by the encoder, not left over in the buffer.
    std::memset(b, 0xEE, sizeof b);
    TBEncode(r, b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), std::string("Ann Lee\0", 8));
    EXPECT_STREQ(reinterpret_cast<char*>(b + 81), "1 Main St");
    EXPECT_STREQ(reinterpret_cast<char*>(b + 132), "Apt 2");
    EXPECT_STREQ(reinterpret_cast<char*>(b + 183), "Town, ST");
    EXPECT_STREQ(reinterpret_cast<char*>(b + 234), "12345");
    EXPECT_STREQ(reinterpret_cast<char*>(b + 255), "555-1212");
    // The numbers follow the text fields, low byte first: a 4-byte date, then four signed 2-byte
    // counts. So -2 is stored as FE FF and 0x0304 as 04 03, which brings the record to 276 + 12 =
    // 288 bytes.
    EXPECT_EQ(Bytes(b + 276, b + 288),
              (Bytes{0x78, 0x56, 0x34, 0x12, 1, 0, 0xFE, 0xFF, 4, 3, 0xFF, 0x7F}));
    CallerRecord back{};
    TBDecode(back, b);
    EXPECT_STREQ(back.phone, "555-1212");
    EXPECT_EQ(back.week_count, -2);
    EXPECT_EQ(back.last_date, 0x12345678);

    // A field without its terminator still ends inside the field.
    std::memset(b + 81, 'x', 51);
    TBDecode(back, b);
    // All 51 bytes of the field were overwritten, so decoding must give up the last one for the
    // terminator: 50 characters remain and the string cannot run on into address2.
    EXPECT_EQ(std::strlen(back.address1), 50u);

    // Header and entry are both 6 bytes, a 2-byte number followed by a 4-byte one. kNoWinner is
    // stored as 00 80, which is -32768 and so cannot be mistaken for a record number.
    EXPECT_EQ(HeaderBytes(kNoWinner, 0), (Bytes{0x00, 0x80, 0, 0, 0, 0}));
    EXPECT_EQ(EntryBytes(0x0102, -1), (Bytes{0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(FilesTest, FirstRunCreatesBothFiles) {
    OpenContestFiles();
    EXPECT_TRUE(DoorOk);
    EXPECT_NE(UserFile, nullptr);
    EXPECT_NE(TicketFile, nullptr);
    // SetUp sets IsShare to 0, so the 1 has to come from opening the files.
    EXPECT_EQ(IsShare, 1); // file sharing was looked for first
    CloseContestFiles();
    // The caller file has no header, so zero bytes is a valid file with no callers, while the
    // ticket file needs its 6-byte header even with no entries.
    EXPECT_EQ(ReadFile("RTUSER.DAT").size(), 0u);
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), (Bytes{0x00, 0x80, 0, 0, 0, 0}));
}

// Ticket entries name callers by record number, so tickets kept beside a new, empty caller file
// would point at nobody.
TEST_F(FilesTest, EitherFileMissingStartsBothAfresh) {
    WriteFile("RTUSER.DAT", CallerBytes("JOHN SMITH"));
    OpenContestFiles();
    CloseContestFiles();
    EXPECT_EQ(ReadFile("RTUSER.DAT").size(), 0u);
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), HeaderBytes(kNoWinner, 0));

    // A stored winner and two entries make the reset visible: 18 bytes must shrink to a bare
    // 6-byte header.
    WriteFile("RTTICKET.DAT", Concat({HeaderBytes(1, 5), EntryBytes(1, 5), EntryBytes(1, 6)}));
    std::remove("RTUSER.DAT");
    OpenContestFiles();
    EXPECT_TRUE(DoorOk);
    CloseContestFiles();
    EXPECT_EQ(ReadFile("RTUSER.DAT").size(), 0u);
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), HeaderBytes(kNoWinner, 0));
}

TEST_F(FilesTest, ExistingFilesAreKept) {
    Bytes users = Concat({CallerBytes("A"), CallerBytes("B")});
    Bytes tickets = Concat({HeaderBytes(kNoWinner, 1), EntryBytes(2, 5)});
    WriteFile("RTUSER.DAT", users);
    WriteFile("RTTICKET.DAT", tickets);
    // B is the second record, so the visit returns 2. Finding a caller who is already registered
    // must not write to either file.
    EXPECT_EQ(Visit("B"), 2);
    CloseContestFiles();
    EXPECT_EQ(ReadFile("RTUSER.DAT"), users);
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), tickets);
}

// The search reads the file a block of records at a time: a caller on either
// side of a block's edge, or in the last, short block, is found at its record.
TEST_F(FilesTest, CallersOnEitherSideOfTheSearchBlocksAreFound) {
    std::vector<Bytes> records;
    for (int i = 1; i <= 600; ++i)
        records.push_back(CallerBytes(("CALLER " + std::to_string(i)).c_str()));
    Bytes users;
    for (const Bytes& r : records) users.insert(users.end(), r.begin(), r.end());
    WriteFile("RTUSER.DAT", users);
    WriteFile("RTTICKET.DAT", HeaderBytes(kNoWinner, 0));
    // Caller i sits at record i, so the number in the name is also the expected result. The picks
    // straddle 256 and 512; with blocks of 256 records, the last block would hold only 88.
    for (int16_t rec : {1, 255, 256, 257, 512, 513, 600}) {
        SCOPED_TRACE(rec);
        EXPECT_EQ(Visit(("CALLER " + std::to_string(rec)).c_str()), rec);
        CloseContestFiles();
    }
    EXPECT_EQ(ReadFile("RTUSER.DAT"), users);
}

TEST_F(FilesTest, NewCallerAnswersThePromptsAndIsAppended) {
    OpenContestFiles();
    // Five answers, one per Enter, in prompt order; the second is empty, so address line two stays
    // blank.
    Type("12 Oak Lane\r\rSpringfield, IL\r62701\r217-555-0100\r");
    EXPECT_EQ(FindOrAddCaller(), 1);
    std::string screen = ScreenText();
    for (const char* text :
         {"You are new here, so I need to ask you for some information. I will",
          "ask for two address lines, a city and state, a zip code and a phone",
          "number.  I will use this information to contact you if you win.",
          "Enter address line one: 12 Oak Lane", "Enter address line two:\n",
          "  Enter city and state: Springfield, IL", "        Enter zip code: 62701",
          "    Enter phone number: 217-555-0100", "Thanks."})
        EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
    CloseContestFiles();
    Bytes users = ReadFile("RTUSER.DAT");
    ASSERT_EQ(users.size(), 288u);
    CallerRecord r = CallerAt(users, 1);
    EXPECT_STREQ(r.name, "JOHN SMITH");
    EXPECT_STREQ(r.address1, "12 Oak Lane");
    EXPECT_STREQ(r.address2, "");
    EXPECT_STREQ(r.city_state, "Springfield, IL");
    EXPECT_STREQ(r.zip, "62701");
    EXPECT_STREQ(r.phone, "217-555-0100");
    // Registering stamps today's date but counts no entry yet, so all the counts start at zero.
    EXPECT_EQ(r.last_date, Today);
    EXPECT_EQ(r.day_count + r.week_count + r.month_count + r.contest_count, 0);

    // Found again by exact name; another case is another caller, the second
    // record at byte 288.
    EXPECT_EQ(Visit("JOHN SMITH"), 1);
    CloseContestFiles();
    // The differently cased name is not found, so the five prompts come again and each gets an
    // empty answer.
    Type("\r\r\r\r\r");
    EXPECT_EQ(Visit("John Smith"), 2);
    CloseContestFiles();
    users = ReadFile("RTUSER.DAT");
    ASSERT_EQ(users.size(), 576u);
    EXPECT_STREQ(CallerAt(users, 2).name, "John Smith");
    EXPECT_STREQ(CallerAt(users, 2).zip, "");
    EXPECT_TRUE(DoorOk);
}

TEST_F(FilesTest, AnswersAreCutToTheirFields) {
    // 60 letters go to address line one and 25 digits to the zip code. Their fields of 51 and 21
    // bytes keep 50 and 20 characters, leaving room for the terminator.
    Type(std::string(60, 'a') + "\r\r\r" + std::string(25, '9') + "\r\r");
    EXPECT_EQ(Visit("NEW"), 1);
    CloseContestFiles();
    CallerRecord r = CallerAt(ReadFile("RTUSER.DAT"), 1);
    EXPECT_EQ(std::string(r.address1), std::string(50, 'a'));
    EXPECT_EQ(std::string(r.zip), std::string(20, '9'));
}

// A torn record at the end of RTUSER.DAT (an append that did not go in
// whole) is cut off when the next caller registers, and the sysop is told
// once.
TEST_F(FilesTest, ATornRecordAtTheEndIsCutOffAndSaidOnce) {
    // One whole record and 100 stray bytes make 388 bytes.
    Bytes users = Concat({CallerBytes("A"), Bytes(100, 'z')});
    WriteFile("RTUSER.DAT", users);
    WriteFile("RTTICKET.DAT", HeaderBytes(kNoWinner, 0));
    EXPECT_EQ(Visit("A"), 1);
    EXPECT_TRUE(DoorOk);
    CloseContestFiles();
    EXPECT_EQ(ReadFile("RTUSER.DAT"), users); // a found caller cuts nothing
    const char* said = "RTUSER.DAT ended inside a record: the 100 bytes after record 1 were cut "
                       "off.\n";
    Type("\r\r\r\r\r");
    // The tail is cut back to byte 288 before B is written there. Appending at byte 388 instead
    // would put B and every later caller off the record boundaries.
    EXPECT_EQ(Visit("B"), 2);
    EXPECT_TRUE(DoorOk);
    EXPECT_NE(console_.find(said), std::string::npos) << console_;
    CloseContestFiles();
    Bytes now = ReadFile("RTUSER.DAT");
    ASSERT_EQ(now.size(), 2u * kCallerRecordSize);
    EXPECT_STREQ(CallerAt(now, 2).name, "B");
    // Clearing the capture keeps the first report from being taken for a second one when C
    // registers.
    console_.clear();
    Type("\r\r\r\r\r");
    EXPECT_EQ(Visit("C"), 3);
    EXPECT_EQ(console_.find("ended inside a record"), std::string::npos);
}

// An empty ticket file is a problem, not a missing one: nothing is emptied.
TEST_F(FilesTest, AnEmptyTicketFileIsReportedAndBothFilesStay) {
    // The last argument is the contest count, so these callers carry totals that an unwanted reset
    // would lose.
    Bytes users = Concat({CallerBytes("A", 0, 0, 0, 0, 3), CallerBytes("B", 0, 0, 0, 0, 2)});
    WriteFile("RTUSER.DAT", users);
    // The file exists but holds 0 bytes, fewer than the 6 of a header.
    WriteFile("RTTICKET.DAT", {});
    OpenContestFiles();
    EXPECT_FALSE(DoorOk);
    EXPECT_EQ(TicketFile, nullptr);
    EXPECT_NE(console_.find("Ticket file RTTICKET.DAT is shorter than its header"),
              std::string::npos);
    // Closing has to cope with a null TicketFile here, and with files already closed, since
    // TearDown calls it again after each test.
    CloseContestFiles();
    EXPECT_EQ(ReadFile("RTUSER.DAT"), users);
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), Bytes{});
    // Deleting it starts a new contest.
    std::remove("RTTICKET.DAT");
    // DoorOk is still false from the failed open, so the state is reset to imitate a new start of
    // the door.
    ResetContestState();
    OpenContestFiles();
    EXPECT_TRUE(DoorOk);
    CloseContestFiles();
    EXPECT_EQ(ReadFile("RTUSER.DAT").size(), 0u);
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), HeaderBytes(kNoWinner, 0));
}

} // namespace
} // namespace contest_test
