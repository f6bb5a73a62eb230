// The winner notice against a small TriBBS directory laid out by the fixture
// maker in the scratch directory: the text block, the header, the counters,
// and the drawing that posts it.
#include "tests/contest/fixture.h"

#include "bbsdata/fixture.h"
#include "bbsdata/msgbase.h"
#include "bbsdata/records.h"
#include "bbsdata/tbhash.h"
#include "bbsdata/tribbs.h"

#include <cstdarg>
#include <filesystem>
#include <map>

namespace contest_test {
namespace {

namespace fs = std::filesystem;

// The sixty characters a header keeps of the long name below, after the case
// change; user 4 of the fixture has this name.
const char kLongName[] = "AAAAAAAAAA BBBBBBBBBB CCCCCCCCCC DDDDDDDDDD EEEEEEEEEE FFFFFFFFFF GGGG";
// Five words of ten letters and the five spaces after them make 55 characters, so five of the F's
// fill up the sixty.
const char kLongNameCut[] = "Aaaaaaaaaa Bbbbbbbbbb Cccccccccc Dddddddddd Eeeeeeeeee Fffff";

// The record arithmetic in Waiting depends on this number being the one the base was made with.
constexpr int16_t kConferences = 3;
constexpr int16_t kUsers = 4;

std::string Lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "Line " + std::to_string(i) + "\n";
    return s;
}

// The lines of Lines() as the message base stores them, with a carriage return in place of the
// line feed. The closing NUL is left out, and the test adds it.
std::string Body(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "Line " + std::to_string(i) + "\r";
    return s;
}

// An error routine of the data layer that returns, recording its messages.
std::string data_errors;
// Messages are appended, so data_errors has to be cleared before the calls under test. One longer
// than 255 characters is cut.
void RecordDataError(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    data_errors += buf;
}

class NoticeTest : public ContestTest {
  protected:
    // The directory name is relative, so the base class must set up the working directory before
    // MakeBase lays out files. The data layer's globals outlive a test and are put back here
    // first.
    void SetUp() override {
        ContestTest::SetUp();
        TBCloseDataFiles();
        TBNumberOfMessageAreas = 0;
        std::strcpy(TBNode1sMainDirectory, "tribbs");
        MakeBase();
    }
    // Files are closed before the directory goes, and the error routine is restored because one
    // test puts RecordDataError in its place.
    void TearDown() override {
        TBCloseDataFiles();
        TBErrorRoutine = saved_error_routine_;
        TBNode1sMainDirectory[0] = 0;
        ContestTest::TearDown();
    }

    // Sysop Sam, four users (John Smith with the alias Johnny) and three
    // conferences; a message base with no messages.
    void MakeBase() {
        // A file still open here would go on showing the removed base, so closing comes before
        // removing. Tests with several cases call this again for each case, to start with zero
        // counters and no messages.
        TBCloseDataFiles();
        fs::remove_all("tribbs");
        // The order gives the user numbers, counted from 1, that the tests rely on: John Smith 1,
        // Mary Ann 2, Sysop Sam 3, the long name 4.
        static const TBFIXTUREUSER users[kUsers] = {{"John Smith", "Johnny"},
                                                    {"Mary Ann", nullptr},
                                                    {"Sysop Sam", nullptr},
                                                    {kLongNameCut, nullptr}};
        TBFIXTURE fx{"Sysop Sam", kConferences, 1, users, kUsers, 0};
        ASSERT_EQ(TBMakeFixture("tribbs", &fx), 0);
    }

    // Conference 1 holds two messages, numbered up to 41, ahead of the notice.
    void SeedConference() {
        WriteFile("tribbs/MWORK/M0001.TXT", Bytes(old_text_.begin(), old_text_.end()));
        // The filler is no real header. It only has to come through the append unchanged, which
        // shows that earlier records are not rewritten.
        Bytes headers(2 * MHDRDATA::kSize, 0x5A);
        WriteFile("tribbs/MWORK/M0001.HDR", headers);
        Bytes conf = ReadFile("tribbs/MWORK/MCONF.DAT");
        // Conference 1 is the first record, so byte 47 of the file is its last message number. The
        // next notice there must get 42.
        TBPut32(conf.data(), 47, 41);
        WriteFile("tribbs/MWORK/MCONF.DAT", conf);
    }

    // Records count from 1: record n covers the bytes from (n - 1) * size up to n * size. A file
    // too short for it gives an empty result, which the tests that read a header check before
    // decoding.
    static Bytes Record(const char* file, int32_t size, int32_t n) {
        Bytes all = ReadFile(std::string("tribbs/MWORK/") + file);
        if (all.size() < size_t(n) * size_t(size)) return {};
        return Bytes(all.begin() + long(n - 1) * size, all.begin() + long(n) * size);
    }
    static int32_t Posted(int16_t user) {
        return TBGet32(Record("USERS.DAT", USERSDATA::kSize, user).data(), 448);
    }
    static int16_t Waiting(int16_t user, int16_t conference) {
        // The records run through the conferences of user 1, then those of user 2, and so on. User
        // 2 in conference 2 is record (2 - 1) * 3 + 2 = 5.
        int32_t k = (user - 1) * kConferences + conference;
        return TBGet16(Record("USERS.SPM", USERSSUPMESSAGES::kSize, k).data(), 8);
    }
    static int16_t MessageCount() { return TBGet16(ReadFile("tribbs/SYSDAT1.DAT").data(), 1431); }

    // Every file of the TriBBS directory with its bytes.
    static std::map<std::string, Bytes> Snapshot() {
        // Keyed by path, so a file added or removed makes two snapshots differ just as a changed
        // byte does. Directories are not entered in the map.
        std::map<std::string, Bytes> files;
        for (const auto& e : fs::recursive_directory_iterator("tribbs"))
            if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path().string());
        return files;
    }

    // Calls the posting function directly, without a drawing. Only the name of the caller record
    // is filled in, the rest stays zero.
    void Post(const std::string& message, const char* winner, int16_t conference = 1,
              const char* from = "Sysop Sam") {
        WriteText("WINNER.TXT", message);
        CallerRecord rec{};
        CopyBounded(rec.name, winner, sizeof rec.name);
        PostWinnerNotice("WINNER.TXT", rec, from, "You Win!!", conference);
    }

    // The NULs are appended as characters, since a plain literal would end at the first one. 19 +
    // 1 + 8 + 1 = 29 bytes, the text offset the first test expects.
    std::string old_text_ = std::string("An earlier message\r", 19) + '\0' + "Another\r" + '\0';
    // Initialised when the fixture is constructed, before a test body can replace the routine.
    void (*saved_error_routine_)(const char*, ...) = TBErrorRoutine;
};

TEST_F(NoticeTest, AppendsTheTextAndTheHeaderAfterTheConferencesMessages) {
    SeedConference();
    Post("Congratulations, you won!\n\nCall the sysop.\n", "mary ann");
    EXPECT_TRUE(DoorOk) << console_;

    // The blank line is stored as a single space before its carriage return, and one NUL ends the
    // message.
    std::string text = old_text_ + "Congratulations, you won!\r \rCall the sysop.\r" + '\0';
    EXPECT_EQ(ReadFile("tribbs/MWORK/M0001.TXT"), Bytes(text.begin(), text.end()));

    Bytes headers = ReadFile("tribbs/MWORK/M0001.HDR");
    ASSERT_EQ(headers.size(), 3u * MHDRDATA::kSize);
    EXPECT_EQ(Bytes(headers.begin(), headers.begin() + 2 * MHDRDATA::kSize),
              Bytes(2 * MHDRDATA::kSize, 0x5A));
    MHDRDATA want{};
    std::strcpy(want.FromName, "Sysop Sam");
    std::strcpy(want.ToName, "Mary Ann");
    std::strcpy(want.Subject, "You Win!!");
    std::strcpy(want.DateTime, "03/13/24 12:00");
    want.TextOffset = int32_t(old_text_.size());
    // The two lines of text have 25 and 15 characters, the blank line has its one space, and the 4
    // are three carriage returns and the NUL: 45 in all.
    want.TextLength = 25 + 1 + 15 + 4;
    want.MessageNumber = 42;
    want.FromHash = TBHashIt("Sysop Sam");
    want.ToHash = TBHashIt("Mary Ann");
    want.Flags[0] = 0x04;
    uint8_t image[MHDRDATA::kSize];
    TBEncode(want, image);
    Bytes got(headers.begin() + 2 * MHDRDATA::kSize, headers.end());
    // The whole record is compared, so the fields not set in want must be written as zeros.
    EXPECT_EQ(got, Bytes(image, image + sizeof image));
    // The expected record went through TBEncode, so a wrong layout there could agree with itself.
    // These literal offsets check the bytes on their own.
    EXPECT_EQ(TBGet32(got.data(), 295), 29);
    EXPECT_EQ(TBGet32(got.data(), 299), 45);
    EXPECT_EQ(TBGet32(got.data(), 303), 42);
    EXPECT_EQ(got[319], 0x04);

    EXPECT_EQ(TBGet32(Record("MCONF.DAT", MCONFDATA::kSize, 1).data(), 47), 42);
    // This counter starts at 0 in the fixture and knows nothing of the two seeded messages, so one
    // notice makes it 1.
    EXPECT_EQ(MessageCount(), 1);
}

TEST_F(NoticeTest, TheBodyKeepsToTwoHundredLinesAndBelowFortyThousandBytes) {
    // 157 lines of 253 characters make 39879 bytes with the NUL: 119 more
    // characters and the carriage return reach 39999, one more 40000.
    std::string line(253, 'x');
    std::string lines157;
    std::string body157;
    for (int i = 0; i < 157; ++i) {
        lines157 += line + "\n";
        body157 += line + "\r";
    }
    struct {
        const char* what;
        std::string file;
        std::string body;
    } cases[] = {
        {"empty file", "", ""},
        {"three lines", "One\nTwo\nThree\n", "One\rTwo\rThree\r"},
        {"lines ending in CR LF, the last without one", "One\r\nTwo", "One\rTwo\r"},
        {"blank line", "One\n\nThree\n", "One\r \rThree\r"},
        {"250 lines", Lines(1, 250), Body(1, 200)},
        {"a line longer than 254", std::string(300, 'y') + "\n",
         std::string(254, 'y') + "\r" + std::string(46, 'y') + "\r"},
        {"up to 39999 bytes", lines157 + std::string(119, 'z') + "\nmore\n",
         body157 + std::string(119, 'z') + "\r"},
        {"not 40000", lines157 + std::string(120, 'z') + "\nmore\n", body157},
    };
    // In the last case "more" would still fit after the 157 lines, but it is not expected: the
    // body ends at the first line that does not fit. An empty file still makes a message, of one
    // NUL and length 1.
    for (const auto& c : cases) {
        // With a fresh base the notice is the conference's first message, hence the text offset of
        // 0 below.
        MakeBase();
        Post(c.file, "Mary Ann");
        std::string want = c.body + '\0';
        EXPECT_EQ(ReadFile("tribbs/MWORK/M0001.TXT"), Bytes(want.begin(), want.end())) << c.what;
        Bytes header = Record("M0001.HDR", MHDRDATA::kSize, 1);
        ASSERT_FALSE(header.empty()) << c.what;
        EXPECT_EQ(TBGet32(header.data(), 295), 0) << c.what;
        EXPECT_EQ(TBGet32(header.data(), 299), int32_t(want.size())) << c.what;
    }
    EXPECT_TRUE(DoorOk) << console_;
}

TEST_F(NoticeTest, NamesAreTrimmedCapitalisedAndCut) {
    // Blanks at both ends go, while the two spaces inside "JOHN  SMITH" stay.
    struct {
        const char* from;
        const char* winner;
        const char* want_from;
        const char* want_to;
    } cases[] = {
        {"Sysop Sam", "JOHN  SMITH  ", "Sysop Sam", "John  Smith"},
        {"  the SYSOP ", "  mary ann", "The Sysop", "Mary Ann"},
        {"Sysop Sam", kLongName, "Sysop Sam", kLongNameCut},
        {kLongName, "x", kLongNameCut, "X"},
    };
    for (const auto& c : cases) {
        MakeBase();
        Post("Hi\n", c.winner, 1, c.from);
        Bytes header = Record("M0001.HDR", MHDRDATA::kSize, 1);
        ASSERT_FALSE(header.empty()) << c.winner;
        MHDRDATA h{};
        TBDecode(h, header.data());
        EXPECT_STREQ(h.FromName, c.want_from);
        EXPECT_STREQ(h.ToName, c.want_to);
        // The hash is taken from the name as stored, after trimming, case change and cutting, not
        // from the name as given.
        EXPECT_EQ(h.FromHash, TBHashIt(c.want_from)) << c.from;
        EXPECT_EQ(h.ToHash, TBHashIt(c.want_to)) << c.winner;
    }
}

TEST_F(NoticeTest, RaisesTheCountersOfTheNamesFound) {
    struct {
        const char* from;
        const char* winner;
        int16_t sender;    // user whose MessagesPosted rises, 0 for none
        int16_t recipient; // user whose WaitingMessages rises, 0 for none
    } cases[] = {
        {"Sysop Sam", "MARY ANN", 3, 2},
        {"Sysop Sam", "JOHNNY", 3, 1}, // through the alias index
        {"Sysop Sam", "JOHN  SMITH", 3, 0},
        {"Not A User", kLongName, 0, 4}, // found under its cut name
        {"Not A User", "Nobody Here", 0, 0},
    };
    for (const auto& c : cases) {
        MakeBase();
        Post("Hi\n", c.winner, 2, c.from);
        // Going through all users and conferences also catches a counter raised in the wrong
        // record. "JOHN  SMITH" raises none for user 1, because its double space matches neither
        // the name nor the alias.
        for (int16_t u = 1; u <= kUsers; ++u) {
            EXPECT_EQ(Posted(u), u == c.sender ? 1 : 0) << c.from << " / user " << u;
            for (int16_t conf = 1; conf <= kConferences; ++conf)
                EXPECT_EQ(Waiting(u, conf), u == c.recipient && conf == 2 ? 1 : 0)
                    << c.winner << " / user " << u << " conference " << conf;
        }
        // The message count and the conference's last number rise even when neither name belongs
        // to a user.
        EXPECT_EQ(MessageCount(), 1) << c.winner;
        EXPECT_EQ(TBGet32(Record("MCONF.DAT", MCONFDATA::kSize, 2).data(), 47), 1);
    }
}

// The text file cannot be written (here: a directory stands in its place and
// the data layer's error routine returns): no header, no counter moves.
TEST_F(NoticeTest, AFailedTextAppendWritesNoHeader) {
    fs::create_directory("tribbs/MWORK/M0001.TXT");
    data_errors.clear();
    TBErrorRoutine = RecordDataError;
    // Taken after the directory is made, which the snapshot would not list anyway.
    auto before = Snapshot();
    Post("Hi\n", "Mary Ann");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(DoorOk);
    // Two reports are expected: the data layer's own through the error routine, and the door's on
    // the console.
    EXPECT_NE(data_errors.find("Unable to open: "), std::string::npos) << data_errors;
    EXPECT_NE(console_.find("\nUnable to write the message text of conference 1.\n"),
              std::string::npos)
        << console_;
}

TEST_F(NoticeTest, TheHeaderCarriesTheLocalDateAndTime) {
    struct {
        int y, mo, d, h, mi, s;
        const char* want;
    } cases[] = {
        {2037, 12, 31, 23, 59, 58, "12/31/37 23:59"},
        {2001, 2, 3, 4, 5, 6, "02/03/01 04:05"},
    };
    for (const auto& c : cases) {
        MakeBase();
        // The seconds are dropped, not rounded: 23:59:58 stays 23:59. The year keeps two digits,
        // and single digits get a leading zero.
        pc::machine().manual_clock()->set_local(c.y, c.mo, c.d, c.h, c.mi, c.s);
        Post("Hi\n", "Mary Ann");
        MHDRDATA h{};
        Bytes header = Record("M0001.HDR", MHDRDATA::kSize, 1);
        ASSERT_FALSE(header.empty()) << c.want;
        TBDecode(h, header.data());
        EXPECT_STREQ(h.DateTime, c.want);
    }
}

// The drawing posts the notice from the sysop named in SYSDAT1.DAT to the
// winner; a notice that fails leaves the winner recorded and shown.
TEST_F(NoticeTest, TheDrawingPostsTheNoticeAndGoesOnWhateverItReports) {
    // The base has three conferences, so 4 is the first number beyond them.
    struct {
        int16_t conference;
        const char* message_file;
        const char* report; // null: the notice is posted
    } cases[] = {
        {2, "WINNER.TXT", nullptr},
        {4, "WINNER.TXT", "\nMessage conference 4 is invalid.\n"},
        {-1, "WINNER.TXT", "\nMessage conference -1 is invalid.\n"},
        {1, "NOSUCH.TXT", "\nUnable to open: NOSUCH.TXT\n"},
    };
    for (const auto& c : cases) {
        MakeBase();
        ResetContestState();
        console_.clear();
        TBNode1sMainDirectory[0] = 0; // the drawing takes it from NODE1=
        // MARY ANN is record 2 and holds the only ticket, so the draw can have just one outcome.
        WriteFile("RTUSER.DAT",
                  Concat({CallerBytes("CALLER ONE"), CallerBytes("MARY ANN", 0, 0, 0, 0, 1)}));
        WriteFile("RTTICKET.DAT",
                  Concat({HeaderBytes(kNoWinner, 1), EntryBytes(2, Midnight(2024, 2, 1))}));
        WriteText("WINNER.TXT", "You won the raffle!\n");
        IsTriBBS = true;
        std::strcpy(Node1Directory, "tribbs");
        std::strcpy(MessageFile, c.message_file);
        MessageConference = c.conference;
        // The contest ended before the day set below, so the drawing is due.
        ContestEnd = Midnight(2024, 2, 29);
        SetToday(2024, 3, 13);
        auto before = Snapshot();

        TDClrScr();
        OpenContestFiles();
        DrawWinner();
        CloseContestFiles();

        // Checked before the cases part, since the winner must be in the ticket file whether or
        // not the notice was posted.
        EXPECT_EQ(HeaderOf(ReadFile("RTTICKET.DAT")).winner, 2) << c.conference;
        EXPECT_NE(ScreenText().find("MARY ANN wins on 1 entries!"), std::string::npos)
            << ScreenText();
        if (c.report) {
            EXPECT_FALSE(DoorOk);
            EXPECT_NE(console_.find(c.report), std::string::npos) << console_;
            // A notice that fails must leave no trace in the TriBBS directory, not even a text
            // without a header.
            EXPECT_EQ(Snapshot(), before) << c.report;
            continue;
        }
        EXPECT_TRUE(DoorOk) << console_;
        std::string want = std::string("You won the raffle!\r") + '\0';
        EXPECT_EQ(ReadFile("tribbs/MWORK/M0002.TXT"), Bytes(want.begin(), want.end()));
        MHDRDATA h{};
        Bytes header = Record("M0002.HDR", MHDRDATA::kSize, 1);
        ASSERT_FALSE(header.empty());
        TBDecode(h, header.data());
        EXPECT_STREQ(h.FromName, "Sysop Sam");
        EXPECT_STREQ(h.ToName, "Mary Ann");
        EXPECT_STREQ(h.Subject, "You Win!!");
        EXPECT_EQ(Waiting(2, 2), 1);
        // User 3 is Sysop Sam, whose name the drawing had to find for itself, as nothing here
        // passes it.
        EXPECT_EQ(Posted(3), 1);

        // A later visit shows the winner and posts nothing more.
        auto posted = Snapshot();
        // The ticket file now names a winner, so this second call must take the path that only
        // shows it.
        OpenContestFiles();
        DrawWinner();
        CloseContestFiles();
        EXPECT_EQ(Snapshot(), posted);
    }
}

} // namespace
} // namespace contest_test
