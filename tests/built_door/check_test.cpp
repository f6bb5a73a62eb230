// raffleton --check as a sysop runs it: what the door makes of a sound setup,
// and a table of broken ones, each said with its file and line. The check
// writes nothing, whatever it finds.
#include "tests/support/door_process.h"
#include "tests/support/drop_file.h"
#include "tests/support/scratch.h"
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::DoorProcess;
using testsupport::run_door;
using testsupport::ScratchDir;

// Every file under the directory with its bytes and time stamp.
std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(const ScratchDir& d) {
    // The map is keyed by full path, so comparing two snapshots finds a file that was added,
    // removed or changed. The time stamp also catches a file rewritten with the same bytes.
    std::map<std::string, std::pair<std::string, fs::file_time_type>> s;
    // Directories are passed over, so one made without a file in it leaves the snapshot as it was.
    // The path is made relative again because d.read takes names from the scratch root.
    for (const auto& e : fs::recursive_directory_iterator(d.path()))
        if (e.is_regular_file())
            s[e.path().string()] = {d.read(fs::relative(e.path(), d.path()).string()),
                                    e.last_write_time()};
    return s;
}

std::string DoorSys(std::map<int, std::string> changes = {}) {
    std::map<int, std::string> l = {{1, "COM1:"}, {2, "38400"}, {4, "3"},   {10, "ALICE SMITH"},
                                    {15, "100"},  {19, "45"},   {20, "GR"}, {36, "Alice"}};
    for (auto& [n, s] : changes) l[n] = s;
    return testsupport::DoorSys(l);
}

const char kKeywords[] = "INTRO=INTRO.ANS\nDAY=2\nWEEK=5\nMONTH=10\nTOTAL=25\n"
                         "START=01/01/2000\nEND=12/31/2037\nLOG=raffle.log\n";

TEST(Check, ASoundSetupIsShownAndExitsZero) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", "GAP\nnode3\nTest BBS\nSysop Name\n0\n" + std::string(kKeywords));
    dir.write("INTRO.ANS", "Hello\n");
    dir.write("node3/DOOR.SYS", DoorSys());
    // A contest under way: a visit of the same caller.
    {
        // The visit leaves the contest files and the log behind. Without it the check would have
        // no caller and ticket to count in "OK: 1 callers, 1 tickets".
        DoorProcess::Options o = testsupport::BuiltDoor(dir.path());
        o.caller_is_stdio = true;
        DoorProcess door({"--com1=stdio", "--console=none", "RAFFLE.CFG"}, o);
        ASSERT_TRUE(door.expect("Enter address line one: ")) << door.received();
        // Five answers in one go, each ended by \r. The second is empty: address line two is left
        // blank.
        door.type("1 Elm St\r\rPortland, OR\r97201\r555-0142\r");
        ASSERT_TRUE(door.expect("Press any key.....")) << door.received();
        door.type("x");
        // The door has to be gone before the snapshot is taken, or its last writes could pass for
        // writes of the check.
        ASSERT_EQ(door.finish(), 0) << door.err();
    }
    auto before = Snapshot(dir);
    auto r = run_door({"--check", "--com1=stdio", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(Snapshot(dir), before);
    for (const char* shown : {
             "Raffleton 10.0: a check of RAFFLE.CFG (nothing is written)",
             "  line 1  BBS type       GAP: the drop file is DOOR.SYS",
             "  line 2  drop file dir  node3",
             "  line 3  BBS name       Test BBS",
             "  line 4  sysop name     Sysop Name",
             "  line 5  locked rate    0: not locked",
             "Drop file node3/DOOR.SYS",
             "  caller      ALICE SMITH (alias Alice)",
             "  time left   45 minutes",
             "  port        COM1 at 38400 bps",
             "  ANSI        yes",
             "  node        3",
             "  line 6    INTRO=INTRO.ANS",
             "  line 14   (empty: the keyword lines end here)",
             "  INTRO=  line 6   INTRO.ANS",
             "  DAY=    line 7   2 tickets a day",
             "  WEEK=   line 8   5 tickets a week",
             "  MONTH=  line 9   10 tickets a calendar month",
             "  TOTAL=  line 10  25 tickets in the whole contest",
             "  START=  line 11  01/01/2000",
             "  END=    line 12  12/31/2037",
             "  LOG=    line 13  raffle.log",
             "  NODE1=  default  none",
             "the contest is on",
             "  OK: 1 callers, 1 tickets",
             "No problems: a visit would run.",
         })
        EXPECT_NE(r.out.find(std::string(shown) + (shown[0] == ' ' ? "" : "")), std::string::npos)
            << shown << "\n"
            << r.out;
    // The check is logged nowhere: the log holds the visit only.
    EXPECT_EQ(dir.read("raffle.log").find("check"), std::string::npos);
}

TEST(Check, NotesStopNothingAndAreCounted) {
    ScratchDir dir;
    // Saved by an editor that writes a UTF-8 byte-order mark first.
    dir.write("RAFFLE.CFG", "\xEF\xBB\xBFGAP\n.\nTest BBS\nSysop Name\n0\n; the 2030 contest\n"
                            "DAY=0\nDAY=1\nSTART=01/01/2030\n\nWEEK=1\n");
    dir.write("DOOR.SYS", DoorSys());
    auto r = run_door({"--check", "--com1=stdio", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(r.rc, 0) << r.out;
    for (const char* note : {
             "  line 1  BBS type       GAP: the drop file is DOOR.SYS\n    note: the file begins "
             "with a UTF-8 byte-order mark",
             "  line 6    ; the 2030 contest\n    note: no keyword begins this line, so it is "
             "ignored",
             "  line 7    DAY=0\n    note: line 8 sets DAY= again, and the last one counts",
             "  line 10   (empty: the keyword lines end here)",
             "\nNo problems, 3 notes.\n",
         })
        EXPECT_NE(r.out.find(note), std::string::npos) << note << "\n" << r.out;
    EXPECT_EQ(r.out.find("WEEK=1"), std::string::npos) << r.out;
}

// An empty JAM base as a BBS makes one: the base header alone, numbers from
// `first`.
std::string EmptyJamHeader(uint8_t first) {
    // Everything not set below stays zero, the message counts among it.
    std::string h(1024, '\0');
    // The length has to be given: a string made from the bare literal would stop at its zero byte.
    // Three bytes would then replace four, and the header would shrink to 1023 bytes with every
    // later field moved.
    h.replace(0, 4, std::string("JAM\0", 4));
    // These bytes hold no zero, so the plain literal is taken whole and the size stays at 1024.
    h.replace(16, 4, "\xff\xff\xff\xff");
    // This is the low byte of a little-endian number whose other three bytes stay zero, so a first
    // number up to 255 can be given. The test uses 100, which cannot be mistaken for a default of
    // 0 or 1.
    h[20] = char(first);
    return h;
}

// Two checks of one setup: first with no base at all, then with an empty one. Neither is a
// problem, and the second must leave the base files untouched.
TEST(Check, AJamBaseIsShownAsTheDrawingWouldFindIt) {
    ScratchDir dir;
    dir.write("RAFFLE.CFG", "GAP\n.\nTest BBS\nSysop Name\n0\nMSG=WINNER.TXT\n"
                            "JAM=msgs/raffle\n");
    dir.write("DOOR.SYS", DoorSys());
    dir.write("WINNER.TXT", "You win!\n");
    // Only the directory is made, not the base. A missing base is fine since the drawing makes it,
    // but a missing directory is a problem, as JamDirectoryMissing below shows.
    fs::create_directory(fs::path(dir.path()) / "msgs");
    auto fresh = run_door({"--check", "--com1=stdio", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(fresh.rc, 0) << fresh.out;
    EXPECT_NE(fresh.out.find("  JAM=    line 7   msgs/raffle\n"), std::string::npos) << fresh.out;
    EXPECT_NE(fresh.out.find("Winner notice (JAM message base)\n"
                             "  msgs/raffle does not exist yet: the drawing makes it\n"),
              std::string::npos)
        << fresh.out;

    // A base is a set of files under one name. With the data and index files empty there are no
    // messages, so the next number is the header's first one, 100.
    dir.write("msgs/raffle.jhr", EmptyJamHeader(100));
    dir.write("msgs/raffle.jdt", "");
    dir.write("msgs/raffle.jdx", "");
    // Taken after the base is written, so that the comparison at the end covers its three files
    // too.
    auto before = Snapshot(dir);
    auto there = run_door({"--check", "--com1=stdio", "RAFFLE.CFG"}, dir.path());
    EXPECT_EQ(there.rc, 0) << there.out;
    EXPECT_NE(there.out.find("  base        msgs/raffle: 0 active messages of 0, the notice "
                             "would be number 100\n"),
              std::string::npos)
        << there.out;
    EXPECT_EQ(Snapshot(dir), before);
}

// One setup that must fail the check. CheckBroken writes the files, runs the door with the
// arguments and expects exactly these problems.
struct Broken {
    // Becomes the end of the test's name, so it must be unique and hold only letters and digits,
    // as GoogleTest asks of parameter names.
    const char* label;
    // Path below the scratch directory, and the bytes to write there. NoConfiguration has none.
    std::map<std::string, std::string> files;
    // These follow the options that the test gives every setup. The configuration's name belongs
    // here, as do LOCAL, an IRQ or a further option.
    std::vector<std::string> args;
    std::vector<std::string> problems; // each a line of the problems' list
};

// An absolute or build-given path into the source tree, used as the value of NODE1=. These files
// are read where they lie and are not copied to the scratch directory.
std::string Tribbs() {
    return std::string(RAFFLETON_SOURCE_DIR) + "/examples/tribbs";
}

// The table is built anew at each call and is addressed by index, so it must come out the same
// every time. A new setup needs nothing but an entry here: the count and the names follow from it.
std::vector<Broken> BrokenSetups() {
    const std::string header = "GAP\n.\nTest BBS\nSysop Name\n0\n";
    // Problems stand in the order the door prints them. RateAndNameAtOnce and
    // DatesThatCannotBeMeant show that the check goes on after a first problem; in the latter, the
    // first END= is judged although a later one replaces it. "not a base" is the 10 bytes that
    // JamBaseNotJam reports. RTUSER.DAT grows by 288 bytes a caller, so 100 is no whole record,
    // and RTTICKET.DAT is given its length because its bytes begin with a zero. In
    // NoTicketCanBeIssued the value of DAY= is a letter l, not a one.
    return {
        {"NoConfiguration", {}, {"NOPE.CFG"}, {"Unable to open file: NOPE.CFG!"}},
        {"HeaderTooShort",
         {{"RAFFLE.CFG", "GAP\n.\nTest BBS\n"}},
         {"RAFFLE.CFG"},
         {"Error reading file: RAFFLE.CFG! It ends before line 4."}},
        {"UnknownType",
         {{"RAFFLE.CFG", "XYZ\n.\nTest BBS\nSysop Name\n0\n"}},
         {"RAFFLE.CFG"},
         {"Invalid BBS type XYZ!"}},
        {"LockedRate",
         {{"RAFFLE.CFG", "GAP\n.\nTest BBS\nSysop Name\nfast\n"}, {"DOOR.SYS", DoorSys()}},
         {"RAFFLE.CFG"},
         {"RAFFLE.CFG line 5: \"fast\" is not a locked port rate!"}},
        {"DropFileMissing",
         {{"RAFFLE.CFG", "GAP\nnode9\nTest BBS\nSysop Name\n0\n"}},
         {"RAFFLE.CFG"},
         {"node9/DOOR.SYS not found!"}},
        {"DropFileTooShort",
         {{"RAFFLE.CFG", header}, {"DOOR.SYS", "COM1:\r\n38400\r\n"}},
         {"RAFFLE.CFG"},
         {"Error reading file: ./DOOR.SYS! It ends before line 3."}},
        {"RateAndNameAtOnce",
         {{"RAFFLE.CFG", header}, {"DOOR.SYS", DoorSys({{2, "fast"}, {10, ""}})}},
         {"RAFFLE.CFG"},
         {"./DOOR.SYS line 2: \"fast\" is not a connection rate!",
          "./DOOR.SYS line 10: the caller's name is empty!"}},
        {"Port5",
         {{"RAFFLE.CFG", header}, {"DOOR.SYS", DoorSys({{1, "COM5:"}})}},
         {"RAFFLE.CFG"},
         {"./DOOR.SYS line 1: COM5: the door has COM1 to COM4 only!"}},
        {"LocalWithoutConsole",
         {{"RAFFLE.CFG", header}, {"DOOR.SYS", DoorSys({{1, "COM0:"}})}},
         {"--console=none", "RAFFLE.CFG"},
         {"./DOOR.SYS: a local run needs the sysop's console, and this door has none!"}},
        {"LocalLogonWithoutConsole",
         {{"RAFFLE.CFG", header}},
         {"--console=none", "RAFFLE.CFG", "LOCAL"},
         {"LOCAL: a local run needs the sysop's console, and this door has none!"}},
        {"Irq",
         {{"RAFFLE.CFG", header}, {"DOOR.SYS", DoorSys()}},
         {"RAFFLE.CFG", "16"},
         {"Invalid Nonstandard IRQ!"}},
        {"MessagesOffTriBbs",
         {{"RAFFLE.CFG", header + "MSG=WINNER.TXT\nCONF=1\n"}, {"DOOR.SYS", DoorSys()}},
         {"RAFFLE.CFG"},
         {"The messaging feature only works with TRIBBS systems and door files!"}},
        {"ConferenceNotThere",
         {{"RAFFLE.CFG",
           "TRIBBS\n.\nTest BBS\nSysop Name\n0\nNODE1=" + Tribbs() + "\nMSG=WINNER.TXT\nCONF=5\n"},
          {"TRIBBS.SYS", "1\r\nEVE BLACK\r\n0\r\n20\r\n0\r\nY\r\n75\r\n212-555-0111\r\n0\r\n0\r\n"
                         "5\r\n4\r\n115200\r\n0\r\n0\r\nY\r\n0\r\n0\r\nEvie\r\n"},
          {"WINNER.TXT", "You win!\n"}},
         {"RAFFLE.CFG"},
         {"CONF=5 (RAFFLE.CFG line 8): the board has conferences 1 to 2"}},
        {"NoticeTextMissing",
         {{"RAFFLE.CFG",
           "TRIBBS\n.\nTest BBS\nSysop Name\n0\nNODE1=" + Tribbs() + "\nMSG=GONE.TXT\nCONF=1\n"},
          {"TRIBBS.SYS", "1\r\nEVE BLACK\r\n0\r\n20\r\n0\r\nY\r\n75\r\n212-555-0111\r\n0\r\n0\r\n"
                         "5\r\n4\r\n115200\r\n0\r\n0\r\nY\r\n0\r\n0\r\nEvie\r\n"}},
         {"RAFFLE.CFG"},
         {"MSG=GONE.TXT (RAFFLE.CFG line 7) cannot be read: the drawing could not post the "
          "notice"}},
        {"JamBaseNotJam",
         {{"RAFFLE.CFG", header + "MSG=WINNER.TXT\nJAM=raffle\n"},
          {"DOOR.SYS", DoorSys()},
          {"WINNER.TXT", "You win!\n"},
          {"raffle.jhr", "not a base"},
          {"raffle.jdt", ""},
          {"raffle.jdx", ""}},
         {"RAFFLE.CFG"},
         {"JAM=raffle (RAFFLE.CFG line 7): raffle.jhr is 10 bytes, short of a JAM base header"}},
        {"JamDirectoryMissing",
         {{"RAFFLE.CFG", header + "MSG=WINNER.TXT\nJAM=gone/raffle\n"},
          {"DOOR.SYS", DoorSys()},
          {"WINNER.TXT", "You win!\n"}},
         {"RAFFLE.CFG"},
         {"JAM=gone/raffle (RAFFLE.CFG line 7): its directory gone cannot be written"}},
        {"ContestFilesDamaged",
         {{"RAFFLE.CFG", header},
          {"DOOR.SYS", DoorSys()},
          {"RTUSER.DAT", std::string(100, 'x')},
          {"RTTICKET.DAT", std::string("\x00\x80\x00\x00\x00\x00", 6)}},
         {"RAFFLE.CFG"},
         {"RTUSER.DAT and RTTICKET.DAT do not agree (each point is above; rtcheck shows the "
          "same)"}},
        // What the visit lets pass but leaves no ticket to issue or no end.
        {"KeywordsSetNothing",
         {{"RAFFLE.CFG", header + "end=12/31/2027\n DAY=2\n"}, {"DOOR.SYS", DoorSys()}},
         {"RAFFLE.CFG"},
         {"RAFFLE.CFG line 6 sets nothing: END= must be in upper case, in the first column",
          "RAFFLE.CFG line 7 sets nothing: DAY= must be in upper case, in the first column"}},
        {"NoTicketCanBeIssued",
         {{"RAFFLE.CFG", header + "DAY=l\nSTART=12/31/2030\nEND=1/1/2030\n"},
          {"DOOR.SYS", DoorSys()}},
         {"RAFFLE.CFG"},
         {"DAY=l is not a number of tickets from 0 to 32767.",
          "START= (RAFFLE.CFG line 7) is after END= (line 8): no day lies in the contest"}},
        {"DatesThatCannotBeMeant",
         {{"RAFFLE.CFG", header + "END=31/12/2027\nSTART=13/01/2026\nEND=2027-12-31\n"
                                  "START=1/1/2107\n"},
          {"DOOR.SYS", DoorSys()}},
         {"RAFFLE.CFG"},
         {"END=31/12/2027 is not a date: 31 is not a month (the order is month/day/year).",
          "START=13/01/2026 is not a date: 13 is not a month (the order is month/day/year).",
          "END=2027-12-31 is not a date: 2027 is not a month (the order is month/day/year).",
          "START=1/1/2107 is not a date: the year 2107 is past 2106, the last the door can "
          "keep."}},
        {"LogDirectoryMissing",
         {{"RAFFLE.CFG", header + "LOG=logs/raffle.log\n"}, {"DOOR.SYS", DoorSys()}},
         {"RAFFLE.CFG"},
         {"LOG=logs/raffle.log (RAFFLE.CFG line 6) cannot be opened for appending: No such file "
          "or directory; the visits would go without their log, the only record of a winner's "
          "address when there is no console"}},
    };
}

// The parameter is an index into BrokenSetups().
class CheckBroken : public ::testing::TestWithParam<size_t> {};

TEST_P(CheckBroken, SaysEachProblemWithItsFileAndExitsOne) {
    // This must be a copy. The vector is a temporary that ends with this statement, and a
    // reference to one of its elements would be left dangling.
    const Broken c = BrokenSetups()[GetParam()];
    ScratchDir dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    // Taken once the setup is complete and before the door starts, so any difference later is the
    // door's doing.
    auto before = Snapshot(dir);
    // The drop files' ports wired as a BBS would: the device behind an
    // unwired one is not what these setups are about.
    std::vector<std::string> args = {"--check", "--com1=stdio", "--com4=stdio"};
    // The setup's own arguments go last, so its configuration name and what follows it keep their
    // places after the fixed options.
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run_door(args, dir.path());
    EXPECT_EQ(r.rc, 1) << r.out << r.err;
    // The expected list is built as one block, its count first. For Port5 it begins "1 problem:",
    // for RateAndNameAtOnce "2 problems:".
    std::string list = std::to_string(c.problems.size()) + " problem" +
                       (c.problems.size() == 1 ? "" : "s") + ":\n";
    // Each problem is indented by two spaces and takes one line. Since the block is searched for
    // as a whole, a problem that is extra, absent or out of order fails the test.
    for (const std::string& p : c.problems) list += "  " + p + "\n";
    EXPECT_NE(r.out.find(list), std::string::npos) << list << "\n---\n" << r.out;
    // A check that fails must write as little as one that succeeds.
    EXPECT_EQ(Snapshot(dir), before);
}

// Range leaves out its end, so the indexes run from 0 to the last setup. The label replaces the
// index in the name, as in Setups/CheckBroken.SaysEachProblemWithItsFileAndExitsOne/Port5.
INSTANTIATE_TEST_SUITE_P(Setups, CheckBroken, ::testing::Range(size_t(0), BrokenSetups().size()),
                         [](const auto& info) { return BrokenSetups()[info.param].label; });

} // namespace

namespace {

// In the sysop's own terminal: plain text, no screen taken over, and a local
// logon is fine there since the visit would have this terminal as console.
TEST(Check, InTheSysopsTerminal) {
    ScratchDir dir;
    // No DOOR.SYS is written: with LOCAL none is read, so its absence must not be a problem.
    dir.write("RAFFLE.CFG", "GAP\n.\nTest BBS\nSysop Name\n0\nDAY=2\n");
    // No --console option is given here. With --console=none the same LOCAL is a problem, as in
    // LocalLogonWithoutConsole.
    testsupport::TmuxSession t(std::string(RAFFLETON_BINARY) + " --check RAFFLE.CFG LOCAL",
                               dir.path(), 80, 60);
    // Waiting for the end comes first, since the screen read next must hold the last line of the
    // check.
    EXPECT_EQ(t.wait_exit(), 0) << t.screen_text();
    std::string s = t.screen_text();
    EXPECT_NE(s.find("Local logon (LOCAL): no drop file is read"), std::string::npos) << s;
    EXPECT_NE(s.find("No problems: a visit would run."), std::string::npos) << s;
}

} // namespace
