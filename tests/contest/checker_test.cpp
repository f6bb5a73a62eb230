// The contest-file checker: a table of sound and spoiled contest files, in
// both modes; reading files a door holds locked; the rtcheck command's exit
// codes.
#include "tests/contest/fixture.h"

namespace contest_test {
namespace {

using CheckerTest = ContestTest;

// The winner rows below rely on every entry made here carrying this one day: kDay + 86400 is then
// a day on which nobody holds a ticket.
const int32_t kDay = 1710306000; // any midnight will do

// Builds the bytes of RTUSER.DAT. A caller's record number is their place in the list, counted
// from 1, so with ANN first and BOB second a ticket held by 2 is BOB's. Only the name and the
// contest count vary; the count is given by hand so that a row can make it disagree with the
// tickets.
Bytes Users(std::initializer_list<std::pair<const char*, int16_t>> callers) {
    Bytes out;
    for (auto [name, count] : callers) {
        Bytes rec = CallerBytes(name, kDay, 1, 1, 1, count);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

// Builds the bytes of RTTICKET.DAT: a 6-byte header, then 6 bytes for each holder. The header's
// count is separate from the list so that the two can differ: Tickets(kNoWinner, 2, {1, 2, 1}) is
// 24 bytes holding three entries under a header that counts two.
Bytes Tickets(int16_t winner, int32_t count, std::initializer_list<int16_t> holders) {
    Bytes out = HeaderBytes(winner, count);
    for (int16_t h : holders) {
        Bytes e = EntryBytes(h, kDay);
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

// Each row is checked twice, since the modes differ in what they forgive. The after-crash check
// accepts what one interrupted ticket leaves: a single entry past the header's count, or a contest
// count one above the tickets. In "one entry past the count" the header covers entries 1 and 2, so
// ANN has count 2 but one counted ticket; the extra entry and her count make two tolerated lines.
// Two extra entries are still a violation, though BOB's count, one above his tickets, is tolerated
// there. In the winner rows an entry takes the header's place, so no count is left to compare.
TEST_F(CheckerTest, SoundAndSpoiledFilesInBothModes) {
    const Bytes ann_bob = Users({{"ANN", 2}, {"BOB", 1}});
    const Bytes three = Tickets(kNoWinner, 3, {1, 2, 1});
    struct Case {
        const char* what;
        Bytes users, tickets;
        int strict, after_crash; // results
        const char* finding;     // a line the strict check prints, or ""
        int tolerated;           // "tolerated:" lines of the after-crash check
    } cases[] = {
        {"sound contest", ann_bob, three, kCheckClean, kCheckClean, "OK: 2 callers, 3 tickets", 0},
        // Both empty: a first run stopped before the header went in; the door
        // refuses that ticket file too.
        {"both files empty",
         {},
         {},
         kCheckViolations,
         kCheckViolations,
         "RTTICKET.DAT: 0 bytes, too short for its 6-byte header (the door refuses it",
         0},
        {"new contest", {}, HeaderBytes(kNoWinner, 0), kCheckClean, kCheckClean, "OK", 0},
        {"caller record torn", Concat({ann_bob, Bytes(100, 0)}), three, kCheckViolations,
         kCheckViolations, "RTUSER.DAT: 676 bytes is not a whole number of 288-byte records", 0},
        {"entry torn", ann_bob, Concat({three, Bytes(2, 0)}), kCheckViolations, kCheckViolations,
         "RTTICKET.DAT: 26 bytes is not the header and whole 6-byte entries", 0},
        {"counted entry missing", Users({{"ANN", 2}, {"BOB", 1}}), Tickets(kNoWinner, 4, {1, 2, 1}),
         kCheckViolations, kCheckViolations, "header counts 4 tickets but 3 entries", 0},
        {"negative count", Users({{"ANN", 0}}), Tickets(kNoWinner, -1, {}), kCheckViolations,
         kCheckViolations, "header count -1 is below 0", 0},
        // Killed between the entry and the header: ANN's count and entry 3
        // are there, the header still says 2.
        {"one entry past the count", ann_bob, Tickets(kNoWinner, 2, {1, 2, 1}), kCheckViolations,
         kCheckClean, "RTUSER.DAT: record 1 (ANN) has contest count 2, but 1 tickets name it", 2},
        {"two entries past the count", Users({{"ANN", 1}, {"BOB", 1}}),
         Tickets(kNoWinner, 1, {1, 2, 2}), kCheckViolations, kCheckViolations,
         "header counts 1 tickets but 3 entries", 1},
        // Killed between the caller's record and the entry.
        {"count above tickets", Users({{"ANN", 3}, {"BOB", 1}}), three, kCheckViolations,
         kCheckClean, "record 1 (ANN) has contest count 3, but 2 tickets name it", 1},
        {"count below tickets", Users({{"ANN", 1}, {"BOB", 1}}), three, kCheckViolations,
         kCheckViolations, "record 1 (ANN) has contest count 1, but 2 tickets name it", 0},
        {"holder not a record", ann_bob, Tickets(kNoWinner, 4, {1, 2, 1, 3}), kCheckViolations,
         kCheckViolations, "ticket 4 names record 3, not in RTUSER.DAT (2 records)", 0},
        {"holder zero", Users({{"ANN", 0}}), Tickets(kNoWinner, 1, {0}), kCheckViolations,
         kCheckViolations, "ticket 1 names record 0", 0},
        {"winner drawn", ann_bob,
         Concat({EntryBytes(2, kDay), Bytes(three.begin() + 6, three.end())}), kCheckClean,
         kCheckClean, "OK: 2 callers, 3 tickets, winner drawn", 0},
        {"winner not a record", ann_bob,
         Concat({EntryBytes(5, kDay), Bytes(three.begin() + 6, three.end())}), kCheckViolations,
         kCheckViolations, "winner record 5 is not in RTUSER.DAT (2 records)", 0},
        {"winner without that ticket", ann_bob,
         Concat({EntryBytes(2, kDay + 86400), Bytes(three.begin() + 6, three.end())}),
         kCheckViolations, kCheckViolations, "winner record 2 holds no ticket of the winning day",
         0},
        {"ticket file empty, callers kept",
         ann_bob,
         {},
         kCheckViolations,
         kCheckViolations,
         "RTTICKET.DAT: 0 bytes, too short for its 6-byte header (the door refuses it; delete it "
         "to start a new contest)",
         0},
        {"header torn", ann_bob, Bytes{0x00, 0x80, 0x03}, kCheckViolations, kCheckViolations,
         "RTTICKET.DAT: 3 bytes, too short for its 6-byte header", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are written anew for each row, so nothing carries over from the row before.
        WriteFile("RTUSER.DAT", c.users);
        WriteFile("RTTICKET.DAT", c.tickets);
        std::string strict, after;
        EXPECT_EQ(CheckHere(kCheckStrict, strict), c.strict);
        // The finding is matched as a part of the output, because a spoiled file can give several
        // lines and a row names just one of them.
        EXPECT_NE(strict.find(c.finding), std::string::npos) << strict;
        // The strict check reports the same leftovers as violations, so the word must not turn up
        // in its output, even in rows where the other mode forgives them.
        EXPECT_EQ(strict.find("tolerated"), std::string::npos) << strict;
        EXPECT_EQ(CheckHere(kCheckAfterCrash, after), c.after_crash);
        size_t notes = 0;
        // Counts the matches: ++at moves one past the start of the last match, so the next find
        // goes on from there instead of finding the same one again.
        for (size_t at = 0; (at = after.find("tolerated: ", at)) != std::string::npos; ++at)
            ++notes;
        // The number is checked apart from the result, because a file can fail and still have
        // something tolerated, as with two entries past the count.
        EXPECT_EQ(notes, size_t(c.tolerated)) << after;
        // The checker only reads.
        EXPECT_EQ(ReadFile("RTUSER.DAT"), c.users);
        EXPECT_EQ(ReadFile("RTTICKET.DAT"), c.tickets);
    }
}

// One fault must not hide the next. The header's count is wrong, yet the two entries present are
// still examined, and ANN's count of 5 is still compared with her one ticket. BOB has count 0 and
// no ticket, so he gets no line.
TEST_F(CheckerTest, EachViolationOnItsOwnLine) {
    WriteFile("RTUSER.DAT", Users({{"ANN", 5}, {"BOB", 0}}));
    WriteFile("RTTICKET.DAT", Tickets(kNoWinner, 3, {1, 7}));
    std::string out;
    EXPECT_EQ(CheckHere(kCheckStrict, out), kCheckViolations);
    // The whole text is compared, which fixes the order (ticket file before user file), the
    // closing total and the absence of further lines.
    EXPECT_EQ(out, "RTTICKET.DAT: header counts 3 tickets but 2 entries are present\n"
                   "RTTICKET.DAT: ticket 2 names record 7, not in RTUSER.DAT (2 records)\n"
                   "RTUSER.DAT: record 1 (ANN) has contest count 5, but 1 tickets name it\n"
                   "3 problems found\n");
}

TEST_F(CheckerTest, MissingFileCannotBeRead) {
    // The user file exists, though empty, so the file that cannot be opened is the ticket file.
    // That gives a result of its own, distinct from a violation.
    WriteFile("RTUSER.DAT", {});
    std::string out;
    EXPECT_EQ(CheckHere(kCheckStrict, out), kCheckUnreadable);
    EXPECT_NE(out.find("cannot open RTTICKET.DAT"), std::string::npos) << out;
}

TEST_F(CheckerTest, ReadsFilesADoorHoldsLockedWithoutWaiting) {
    WriteFile("RTUSER.DAT", Users({{"ANN", 2}, {"BOB", 1}}));
    WriteFile("RTTICKET.DAT", Tickets(kNoWinner, 3, {1, 2, 1}));
    OpenContestFiles();
    // The holds below are a fair trial only when the door runs in its sharing mode, so the test
    // stops here otherwise.
    ASSERT_EQ(IsShare, 1);
    uint8_t header[kTicketRecordSize], rec[kCallerRecordSize];
    // The ticket header and ANN's record stay held during the check. The checker needs both to
    // reach its verdict, so it cannot succeed by passing over the held bytes.
    ASSERT_TRUE(ReadHeld(TicketFile, 0, header, sizeof header));
    ASSERT_TRUE(ReadHeld(UserFile, 0, rec, sizeof rec));
    int32_t before = dos::time();
    std::string out;
    EXPECT_EQ(CheckHere(kCheckStrict, out), kCheckClean) << out;
    EXPECT_EQ(dos::time(), before); // no retry waited on the manual clock
    // The holds are released with the same offsets and lengths they were taken with.
    ReleaseHeld(TicketFile, 0, sizeof header);
    ReleaseHeld(UserFile, 0, sizeof rec);
}

// The command: the exit codes and the after-crash flag.
TEST_F(CheckerTest, CommandExitCodes) {
    // Runs the built program as a process of its own, so the exit code seen is the one a script
    // would get. Each run replaces the text in `out`.
    auto run = [&](const std::string& args, std::string& out) {
        return RunCommand(std::string(RAFFLETON_BUILD_DIR) + "/rtcheck " + args, out);
    };
    std::string out;
    // ANN's count of 3 is one above her two tickets, a state on which the two modes disagree: the
    // same files give 1 here and 0 with --after-crash.
    WriteFile("RTUSER.DAT", Users({{"ANN", 3}, {"BOB", 1}}));
    WriteFile("RTTICKET.DAT", Tickets(kNoWinner, 3, {1, 2, 1}));
    EXPECT_EQ(run(dir_, out), 1);
    EXPECT_NE(out.find("record 1 (ANN) has contest count 3, but 2 tickets name it"),
              std::string::npos)
        << out;
    EXPECT_EQ(run("--after-crash " + dir_, out), 0);
    EXPECT_NE(out.find("tolerated: "), std::string::npos) << out;
    // Only the user file is rewritten. ANN's count now matches the ticket file already there, so
    // the strict check passes.
    WriteFile("RTUSER.DAT", Users({{"ANN", 2}, {"BOB", 1}}));
    EXPECT_EQ(run(dir_, out), 0);
    EXPECT_EQ(out, "OK: 2 callers, 3 tickets\n");
    // A directory that cannot be read and an unknown option share exit code 2, which keeps them
    // apart from 1, a contest that was read and found wrong.
    EXPECT_EQ(run(dir_ + "/none", out), 2);
    EXPECT_EQ(run("--bogus", out), 2);
}

} // namespace
} // namespace contest_test
