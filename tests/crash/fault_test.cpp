// File writes that fail (disk full, device error, a write cut short) at each
// write of a visit: the creation of the contest files, the registration, the
// caller's counts, the ticket's entry, its header and the drawing's winner.
// Each visit runs whole through the door's entry point in a child process,
// with the fault set in the child; every one must report its problem, end
// with exit code 1, and leave files that the checker accepts and that the
// next visit carries on from.
#include "bbsdata/fixture.h"
#include "bbsdata/records.h"
#include "contest/checker.h"
#include "pc/dosfile.h"
#include "tests/contest/fixture.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace contest_test {
namespace {

const char kConfig[] = "GAP\nC:\\BBS\nTest BBS\nSysop Name\n0\n";
constexpr int64_t kNoFault = -1;

class FaultTest : public ContestTest {
  protected:
    // One local visit with `keys` typed; from its start, `budget` more bytes
    // reach the files and then every write fails with `error`.
    int FaultyVisit(const std::string& keys, int error, int64_t budget) {
        return RunVisit(keys, {"RAFFLE.CFG", "LOCAL"}, [=] {
            if (budget != kNoFault) pc::set_write_fault(error, budget);
        });
    }
};

struct Row {
    const char* write; // the write that fails
    int64_t budget;    // bytes that reach the files first
    const char* report;
    int strict; // the strict checker's verdict on what is left
    // The after-crash checker's verdict: clean, or unreadable when the
    // failed visit left no ticket file (the next one starts afresh).
    int after_crash = kCheckClean;
};

TEST_F(FaultTest, FirstVisitInAFreshDirectory) {
    // A first visit writes, in order: the ticket file's header (6 bytes), the
    // caller's new record (288), the record with its counts raised (288), the
    // ticket's entry (6) and the header's new count (6).
    const Row rows[] = {
        // A ticket file that did not get its header is removed again.
        {"ticket file header", 0, "Cannot initialize ticket file header.\n", kCheckUnreadable,
         kCheckUnreadable},
        {"ticket file header, short", 3, "Cannot initialize ticket file header.\n",
         kCheckUnreadable, kCheckUnreadable},
        {"registration", 6, "Cannot add user to data file.\n", kCheckClean},
        {"registration, short", 6 + 100, "Cannot add user to data file.\n", kCheckClean},
        {"caller's counts", 294, "Cannot update user data file.\n", kCheckClean},
        {"caller's counts, short", 294 + 200, "Cannot update user data file.\n", kCheckClean},
        // The counts are raised before the ticket is written.
        {"ticket entry", 582, "Cannot update ticket file.\n", kCheckViolations},
        {"ticket entry, short", 582 + 4, "Cannot update ticket file.\n", kCheckViolations},
        {"ticket header", 588, "Cannot update ticket file header.\n", kCheckViolations},
        // The count's low byte is in: ticket 1 is in the file, though never
        // shown.
        {"ticket header, short", 588 + 3, "Cannot update ticket file header.\n", kCheckClean},
    };
    WriteText("RAFFLE.CFG", std::string(kConfig) + "START=3/1/2024\nEND=3/31/2024\n");
    for (int error : {ENOSPC, EIO}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.write) + (error == ENOSPC ? ", ENOSPC" : ", EIO"));
            std::remove("RTUSER.DAT");
            std::remove("RTTICKET.DAT");
            EXPECT_EQ(FaultyVisit("Jane\r1 Elm St\r\rTown\r1\r2\r ", error, row.budget), 1);
            EXPECT_NE(console_.find(row.report), std::string::npos) << console_;
            EXPECT_EQ(screen_.find("ticket number"), std::string::npos) << screen_;
            EXPECT_NE(screen_.find("Problems with the configuration"), std::string::npos);
            std::string out;
            EXPECT_EQ(CheckHere(kCheckStrict, out), row.strict) << out;
            EXPECT_EQ(CheckHere(kCheckAfterCrash, out), row.after_crash) << out;

            // The next caller carries on, and the checker still accepts the
            // files.
            EXPECT_EQ(FaultyVisit("Bob\r\r\r\r\r\r ", 0, kNoFault), 0) << console_;
            EXPECT_NE(screen_.find("Your newly selected ticket number is"), std::string::npos)
                << screen_;
            EXPECT_EQ(CheckHere(kCheckAfterCrash, out), kCheckClean) << out;
        }
    }
}

TEST_F(FaultTest, DrawingTheWinner) {
    // The drawing writes once: the winning entry over the header.
    WriteText("RAFFLE.CFG", std::string(kConfig) + "START=3/1/2024\nEND=3/12/2024\n");
    const Bytes users = Concat({CallerBytes("ANN", Midnight(2024, 3, 5), 1, 1, 1, 1),
                                CallerBytes("BOB", Midnight(2024, 3, 6), 1, 1, 1, 1)});
    const Bytes tickets = Concat({HeaderBytes(kNoWinner, 2), EntryBytes(1, Midnight(2024, 3, 5)),
                                  EntryBytes(2, Midnight(2024, 3, 6))});
    for (int error : {ENOSPC, EIO}) {
        SCOPED_TRACE(error == ENOSPC ? "ENOSPC" : "EIO");
        WriteFile("RTUSER.DAT", users);
        WriteFile("RTTICKET.DAT", tickets);
        EXPECT_EQ(FaultyVisit("Cal\r ", error, 0), 1);
        EXPECT_NE(console_.find("Cannot update ticket file header with new winner.\n"),
                  std::string::npos)
            << console_;
        EXPECT_EQ(screen_.find("wins on"), std::string::npos) << screen_;
        EXPECT_EQ(ReadFile("RTTICKET.DAT"), tickets);
        std::string out;
        EXPECT_EQ(CheckHere(kCheckStrict, out), kCheckClean) << out;
        // The next visit draws.
        EXPECT_EQ(FaultyVisit("Cal\r ", 0, kNoFault), 0);
        EXPECT_NE(console_.find("Address 1:"), std::string::npos) << console_;
        EXPECT_EQ(CheckHere(kCheckStrict, out), kCheckClean) << out;
        EXPECT_NE(out.find("winner drawn"), std::string::npos) << out;
    }
}

// A ticket whose entry the file refuses takes the caller's counts back. The
// file-size limit refuses only writes past it, so the entry (which would
// grow the ticket file) fails while the record beside it can still be put
// back.
TEST_F(FaultTest, ATicketThatCannotBeWrittenTakesTheCountsBack) {
    WriteText("RAFFLE.CFG", std::string(kConfig) + "START=3/1/2024\nEND=3/31/2024\n");
    const Bytes users = CallerBytes("Jane", Midnight(2024, 3, 1), 1, 1, 1, 48);
    Bytes tickets = HeaderBytes(kNoWinner, 48);
    for (int i = 0; i < 48; ++i) tickets = Concat({tickets, EntryBytes(1, Midnight(2024, 3, 1))});
    ASSERT_EQ(users.size(), 288u);
    ASSERT_EQ(tickets.size(), 294u);
    WriteFile("RTUSER.DAT", users);
    WriteFile("RTTICKET.DAT", tickets);
    EXPECT_EQ(RunVisit("Jane\r ", {"RAFFLE.CFG", "LOCAL"},
                       [] {
                           std::signal(SIGXFSZ, SIG_IGN);
                           struct rlimit limit = {294, 294};
                           setrlimit(RLIMIT_FSIZE, &limit);
                       }),
              1);
    EXPECT_NE(console_.find("Cannot update ticket file.\n"), std::string::npos) << console_;
    EXPECT_EQ(ReadFile("RTUSER.DAT"), users);
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), tickets);
    std::string out;
    EXPECT_EQ(CheckHere(kCheckStrict, out), kCheckClean) << out;
    // The caller's ticket of the day is still there to be had.
    EXPECT_EQ(FaultyVisit("Jane\r ", 0, kNoFault), 0);
    EXPECT_NE(screen_.find("Your newly selected ticket number is 49"), std::string::npos)
        << screen_;
}

// The winner notice on a TriBBS base, with a full disk or a failing device
// at each of its writes. Each is reported (exit code 1), the winner stays
// drawn and shown, and the message base stays one the BBS reads: no header
// without its text, no header numbered past HighMessage, and no counter
// raised for a message whose header is not in.
TEST_F(FaultTest, TheWinnerNoticeAtEachWrite) {
    WriteText("RAFFLE.CFG", "TRIBBS\nC:\\BBS\nTest BBS\nSysop Name\n0\nNODE1=tribbs\n"
                            "MSG=WINNER.TXT\nCONF=1\nSTART=3/1/2024\nEND=3/12/2024\n");
    WriteText("WINNER.TXT", "You won!\n"); // a text block of 10 bytes
    const Bytes users = Concat({CallerBytes("MARY ANN", Midnight(2024, 3, 5), 1, 1, 1, 1)});
    const Bytes tickets = Concat({HeaderBytes(kNoWinner, 1), EntryBytes(1, Midnight(2024, 3, 5))});
    // After the winner (6 bytes), the writes of the notice in order: the
    // text (10), HighMessage (1024), the header (1024), the sender's
    // MessagesPosted (1024), the winner's WaitingMessages (13), MessageCount.
    const char* kText = "\nUnable to write the message text of conference 1.\n";
    const char* kHeader =
        "\nUnable to write the message header of conference 1: the notice is not posted.\n";
    const char* kCounters = "\nUnable to update the message counters of conference 1.\n";
    struct NoticeRow {
        const char* write;
        int64_t budget;
        const char* report;
        bool posted;
    } rows[] = {
        {"text", 6, kText, false},
        {"text, short", 6 + 4, kText, false},
        {"HighMessage", 16, kHeader, false},
        {"HighMessage, short", 16 + 49, kHeader, false},
        {"header", 16 + 1024, kHeader, false},
        {"header, short", 16 + 1024 + 300, kHeader, false},
        {"MessagesPosted", 16 + 2048, kCounters, true},
        {"WaitingMessages", 16 + 3072, kCounters, true},
        {"MessageCount", 16 + 3072 + 13, kCounters, true},
        {"MessageCount, short", 16 + 3072 + 13 + 1500, kCounters, true},
    };
    static const TBFIXTUREUSER fixture_users[] = {{"Mary Ann", nullptr}, {"Sysop Sam", nullptr}};
    auto record = [](const char* file, int32_t size, int32_t n) {
        Bytes all = ReadFile(std::string("tribbs/") + file);
        return all.size() < size_t(n) * size_t(size)
                   ? Bytes()
                   : Bytes(all.begin() + long(n - 1) * size, all.begin() + long(n) * size);
    };
    for (int error : {ENOSPC, EIO}) {
        for (const NoticeRow& row : rows) {
            SCOPED_TRACE(std::string(row.write) + (error == ENOSPC ? ", ENOSPC" : ", EIO"));
            std::filesystem::remove_all("tribbs");
            TBFIXTURE fx{"Sysop Sam", 2, 1, fixture_users, 2, 0};
            ASSERT_EQ(TBMakeFixture("tribbs", &fx), 0);
            WriteFile("RTUSER.DAT", users);
            WriteFile("RTTICKET.DAT", tickets);
            EXPECT_EQ(FaultyVisit("Cal\r ", error, row.budget), 1);
            EXPECT_NE(console_.find(row.report), std::string::npos) << console_;
            EXPECT_NE(screen_.find("MARY ANN wins on 1 entries!"), std::string::npos) << screen_;
            EXPECT_EQ(HeaderOf(ReadFile("RTTICKET.DAT")).winner, 1);

            Bytes text = ReadFile("tribbs/MWORK/M0001.TXT");
            Bytes headers = ReadFile("tribbs/MWORK/M0001.HDR");
            int32_t high = TBGet32(record("MWORK/MCONF.DAT", 1024, 1).data(), 47);
            EXPECT_EQ(headers.size(), row.posted ? 1024u : 0u);
            for (size_t at = 0; at + 1024 <= headers.size(); at += 1024) {
                EXPECT_LE(TBGet32(headers.data() + at, 295) + TBGet32(headers.data() + at, 299),
                          int32_t(text.size()));
                EXPECT_LE(TBGet32(headers.data() + at, 303), high);
            }
            if (!row.posted) {
                EXPECT_EQ(TBGet32(record("MWORK/USERS.DAT", 1024, 2).data(), 448), 0);
                EXPECT_EQ(TBGet16(record("MWORK/USERS.SPM", 13, 1).data(), 8), 0);
                EXPECT_EQ(TBGet16(record("SYSDAT1.DAT", 4096, 1).data(), 1431), 0);
            }
            std::string list;
            RunCommand(std::string(RAFFLETON_BUILD_DIR) + "/tribbs_list tribbs 1", list);
            if (row.posted) {
                EXPECT_NE(list.find("You won!"), std::string::npos) << list;
            }

            // The next visit shows the winner and posts nothing more.
            Bytes before = ReadFile("tribbs/MWORK/M0001.HDR");
            EXPECT_EQ(FaultyVisit("Cal\r ", 0, kNoFault), 0) << console_;
            EXPECT_NE(screen_.find("MARY ANN wins on 1 entries!"), std::string::npos);
            EXPECT_EQ(ReadFile("tribbs/MWORK/M0001.HDR"), before);
        }
    }
}

} // namespace
} // namespace contest_test
