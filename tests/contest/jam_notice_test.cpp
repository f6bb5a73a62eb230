// The winner notice in a JAM base: the JAM= keyword, the message the notice
// writes (read back with the data layer's reader), the drawing that posts it
// on any board, and its problem reports.
#include "tests/contest/fixture.h"

#include "bbsdata/jam.h"
#include "pc/dosfile.h"

#include <filesystem>
#include <sys/stat.h>

namespace contest_test {
namespace {

namespace fs = std::filesystem;

std::string Lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "Line " + std::to_string(i) + "\n";
    return s;
}

class JamNoticeTest : public ContestTest {
  protected:
    TBJAMBASE ReadBase(const std::string& base = "msgs/raffle") {
        TBJAMBASE b;
        char error[512];
        EXPECT_EQ(TBJamRead(base.c_str(), b, error, sizeof error), TBJAM_OK) << error;
        EXPECT_TRUE(b.Problems.empty()) << b.Problems.front();
        EXPECT_TRUE(b.Notes.empty()) << b.Notes.front();
        return b;
    }
    void Post(const char* winner = "BOB WINNER") {
        CallerRecord w{};
        CopyBounded(w.name, winner, sizeof w.name);
        PostJamNotice("WINNER.TXT", w, " Vic Bell ", "You Win!!", "msgs/raffle");
    }
};

TEST_F(JamNoticeTest, TheKeywordSetsTheBaseAndLiftsTheTriBBSCheck) {
    WriteText("RAFFLE.CFG", "GAP\n.\nB\nVic Bell\n0\nMSG=WIN.TXT\nJAM=C:\\MSGS\\RAFFLE\nCONF=3\n");
    ReadConfig("RAFFLE.CFG");
    EXPECT_TRUE(DoorOk);
    EXPECT_STREQ(JamBase, "C:\\MSGS\\RAFFLE");
    EXPECT_STREQ(MessageFile, "WIN.TXT");
    // Without JAM= the notice needs TriBBS, as before.
    WriteText("RAFFLE.CFG", "GAP\n.\nB\nVic Bell\n0\nMSG=WIN.TXT\njam=x\n JAM=y\n");
    ReadConfig("RAFFLE.CFG");
    EXPECT_FALSE(DoorOk);
    EXPECT_STREQ(JamBase, "");
    EXPECT_STREQ(MessageFile, "");
    EXPECT_NE(console_.find("The messaging feature only works with TRIBBS"), std::string::npos);
    // The last line wins; a value is read up to the line's 127 characters.
    std::string longpath(130, 'p');
    WriteText("RAFFLE.CFG", "TRIBBS\n.\nB\nS\n0\nJAM=first\nJAM=" + longpath + "\n");
    ReadConfig("RAFFLE.CFG");
    EXPECT_EQ(std::string(JamBase), longpath.substr(0, 123));
}

TEST_F(JamNoticeTest, TheMessageIsTheSysopsToTheWinnerWithTheFilesLines) {
    fs::create_directory("msgs");
    WriteText("WINNER.TXT", "You won the raffle!\n\nCall me.\n");
    pc::machine().manual_clock()->set_local(2024, 3, 13, 14, 7, 30);
    Post("  BOB WINNER ");
    EXPECT_TRUE(DoorOk) << console_;
    TBJAMBASE b = ReadBase();
    ASSERT_EQ(b.Messages.size(), 1u);
    const TBJAMMESSAGE& m = b.Messages[0];
    EXPECT_EQ(m.Number, 1u);
    EXPECT_EQ(m.Field(TBJAM_SF_SENDERNAME), "Vic Bell");
    EXPECT_EQ(m.Field(TBJAM_SF_RECEIVERNAME), "BOB WINNER"); // as registered
    EXPECT_EQ(m.Field(TBJAM_SF_SUBJECT), "You Win!!");
    EXPECT_EQ(m.Subfields.size(), 3u);
    EXPECT_EQ(m.Text, "You won the raffle!\r \rCall me.\r"); // no NUL
    EXPECT_EQ(m.Header.Attribute, 0x00800001u);
    EXPECT_EQ(m.Header.MSGIDcrc, 0xFFFFFFFFu);
    EXPECT_EQ(m.Header.REPLYcrc, 0xFFFFFFFFu);
    // 2024-03-13 14:07:30 local, as seconds read as UTC.
    EXPECT_EQ(m.Header.DateWritten, 1710338850u);
    EXPECT_EQ(m.Header.DateProcessed, 1710338850u);
    EXPECT_EQ(m.Index.ToCRC, TBJamCrc("bob winner"));
    EXPECT_EQ(b.Header.DateCreated, 1710338850u);
}

TEST_F(JamNoticeTest, ANoticeAfter2038IsDatedRight) {
    // The DOS clock's 32 bits turn negative in 2038; the door reads them as
    // unsigned, and JAM's unsigned dates run to 2106.
    fs::create_directory("msgs");
    WriteText("WINNER.TXT", "Hi\n");
    pc::machine().manual_clock()->set_local(2040, 5, 6, 7, 8, 9);
    Post();
    EXPECT_TRUE(DoorOk) << console_;
    TBJAMBASE b = ReadBase();
    ASSERT_EQ(b.Messages.size(), 1u);
    // 2040-05-06 07:08:09 local, as seconds read as UTC.
    EXPECT_EQ(b.Messages[0].Header.DateWritten, 2219900889u);
    EXPECT_EQ(b.Messages[0].Header.DateProcessed, 2219900889u);
    EXPECT_EQ(b.Header.DateCreated, 2219900889u);
}

TEST_F(JamNoticeTest, ADosPathOnAMappedDriveFindsTheBaseInAnyCase) {
    fs::create_directory("msgs");
    WriteText("WINNER.TXT", "Hi\n");
    pc::machine().config().drives['D'] = dir_;
    CallerRecord w{};
    CopyBounded(w.name, "Ann", sizeof w.name);
    PostJamNotice("WINNER.TXT", w, "Vic Bell", "You Win!!", "D:\\MSGS\\RAFFLE");
    EXPECT_TRUE(DoorOk) << console_;
    // The directory was found without regard to case; new files get the
    // name as written, with lower-case extensions.
    EXPECT_TRUE(fs::exists("msgs/RAFFLE.jhr"));
    EXPECT_TRUE(fs::exists("msgs/RAFFLE.jlr"));
    PostJamNotice("WINNER.TXT", w, "Vic Bell", "You Win!!", "d:/msgs/raffle");
    EXPECT_TRUE(DoorOk) << console_;
    TBJAMBASE b = ReadBase("D:\\MSGS\\RAFFLE");
    ASSERT_EQ(b.Messages.size(), 2u);
    EXPECT_EQ(b.Messages[1].Number, 2u);
    EXPECT_FALSE(fs::exists("msgs/raffle.jhr"));
}

TEST_F(JamNoticeTest, TheTextKeepsTheLimitsOfTheTriBBSNotice) {
    fs::create_directory("msgs");
    WriteText("WINNER.TXT", Lines(1, 250));
    Post();
    WriteText("WINNER.TXT", "");
    Post();
    WriteText("WINNER.TXT", std::string(300, 'x') + "\n");
    Post();
    TBJAMBASE b = ReadBase();
    ASSERT_EQ(b.Messages.size(), 3u);
    std::string want;
    for (int i = 1; i <= 200; ++i) want += "Line " + std::to_string(i) + "\r";
    EXPECT_EQ(b.Messages[0].Text, want);
    EXPECT_EQ(b.Messages[1].Text, "");
    EXPECT_EQ(b.Messages[1].Number, 2u);
    // A 254-character line buffer: the rest comes as the next line.
    EXPECT_EQ(b.Messages[2].Text, std::string(254, 'x') + "\r" + std::string(46, 'x') + "\r");
}

TEST_F(JamNoticeTest, FailuresAreTheNoticesProblemReportNamingTheBase) {
    // No message file: nothing is made.
    fs::create_directory("msgs");
    Post();
    EXPECT_FALSE(DoorOk);
    EXPECT_NE(console_.find("Unable to open: WINNER.TXT"), std::string::npos) << console_;
    EXPECT_FALSE(fs::exists("msgs/raffle.jhr"));

    // A base that is not JAM.
    DoorOk = true;
    console_.clear();
    WriteText("WINNER.TXT", "Hi\n");
    WriteText("msgs/raffle.jhr", std::string(1024, 'x'));
    Post();
    EXPECT_FALSE(DoorOk);
    EXPECT_NE(console_.find("Unable to post the winner notice to JAM base msgs/raffle: "
                            "msgs/raffle is not a JAM message base"),
              std::string::npos)
        << console_;

    // A full disk.
    DoorOk = true;
    console_.clear();
    fs::remove("msgs/raffle.jhr");
    {
        pc::ScopedWriteFault fault(ENOSPC, 1026); // the base header, 2 of 3 text bytes
        Post();
    }
    EXPECT_FALSE(DoorOk);
    EXPECT_NE(console_.find("Unable to post the winner notice to JAM base msgs/raffle: cannot "
                            "write msgs/raffle.jdt: No space left on device."),
              std::string::npos)
        << console_;
    TBJAMBASE b = ReadBase();
    EXPECT_TRUE(b.Messages.empty());
}

const char kDrawConfig[] = "GAP\n.\nTest BBS\nVic Bell\n0\n";

TEST_F(JamNoticeTest, TheDrawingPostsItOnceOnAnyBoard) {
    fs::create_directory("msgs");
    WriteText("WINNER.TXT", "You won the raffle!\n");
    // A TriBBS board with JAM= posts to JAM and never starts the TriBBS data
    // layer (whose missing NODE1 directory would end the door).
    for (const char* type : {"GAP", "TRIBBS"}) {
        std::string config = kDrawConfig;
        config.replace(0, 3, type);
        WriteText("RAFFLE.CFG", config + "NODE1=nowhere\nMSG=WINNER.TXT\nCONF=1\nJAM=msgs/raffle\n"
                                         "START=3/1/2024\nEND=3/12/2024\n");
        WriteFile("RTUSER.DAT", Concat({CallerBytes("CARL OTHER"),
                                        CallerBytes("Mary Ann", 0, 0, 0, 0, 1, "1 Elm St")}));
        WriteFile("RTTICKET.DAT",
                  Concat({HeaderBytes(kNoWinner, 1), EntryBytes(2, Midnight(2024, 3, 5))}));
        EXPECT_EQ(RunVisit("Jane\r "), 0) << type << console_;
        EXPECT_TRUE(OnScreen("Mary Ann wins on 1 entries!")) << screen_;
        // A later visit shows the winner and posts nothing more.
        EXPECT_EQ(RunVisit("Jane\r "), 0) << console_;
    }
    TBJAMBASE b = ReadBase();
    ASSERT_EQ(b.Messages.size(), 2u);
    for (const TBJAMMESSAGE& m : b.Messages) {
        EXPECT_EQ(m.Field(TBJAM_SF_SENDERNAME), "Vic Bell");
        EXPECT_EQ(m.Field(TBJAM_SF_RECEIVERNAME), "Mary Ann");
        EXPECT_EQ(m.Text, "You won the raffle!\r");
    }
    EXPECT_EQ(b.Messages[1].Number, 2u);
}

TEST_F(JamNoticeTest, AFailedNoticeStillShowsTheWinnerAndExitsOne) {
    WriteText("WINNER.TXT", "You won the raffle!\n");
    WriteText("RAFFLE.CFG",
              std::string(kDrawConfig) +
                  "MSG=WINNER.TXT\nJAM=missing/raffle\nSTART=3/1/2024\nEND=3/12/2024\n");
    WriteFile("RTUSER.DAT", CallerBytes("Mary Ann", 0, 0, 0, 0, 1, "1 Elm St"));
    WriteFile("RTTICKET.DAT",
              Concat({HeaderBytes(kNoWinner, 1), EntryBytes(1, Midnight(2024, 3, 5))}));
    EXPECT_EQ(RunVisit("Jane\r "), 1);
    EXPECT_TRUE(OnScreen("Mary Ann wins on 1 entries!")) << screen_;
    EXPECT_TRUE(OnScreen("Problems with the configuration of this door, notify sysop!"));
    EXPECT_TRUE(OnConsole("Unable to post the winner notice to JAM base missing/raffle: cannot "
                          "create missing/raffle.jhr"))
        << console_;
    EXPECT_EQ(HeaderOf(ReadFile("RTTICKET.DAT")).winner, 1);
}

} // namespace
} // namespace contest_test
