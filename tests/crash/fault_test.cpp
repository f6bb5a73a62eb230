// File writes that fail (disk full, device error, a write cut short) at each
// write of a visit: the creation of the contest files, the registration, the
// caller's counts, the ticket's entry, its header and the drawing's winner.
// Each visit runs whole through the door's entry point in a child process,
// with the fault set in the child; every one must report its problem, end
// with exit code 1, and leave files that the checker accepts and that the
// next visit carries on from.
#include "contest/checker.h"
#include "contest/fixture.h"
#include "pc/dosfile.h"

#include <cerrno>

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

} // namespace
} // namespace contest_test
