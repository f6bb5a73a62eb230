// Whole visits of the built door, one row each: the caller on a pty (or a
// socket pair) with a terminal emulator on the far end, the sysop's screen in
// tmux. A row is a script of waits and keys on either side; then the exit
// code, what the caller's screen holds, what the caller never received, and
// the contest files are checked.
#include "tests/acceptance/harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace acceptance {
namespace {

// Builds a table of scripted visits and plays each one through the single parameterised test at
// the end. Small builder functions make the steps, seed functions write the files, and row
// generators cover groups of visits that differ in a few values. AllRows gathers the rows while
// googletest registers its tests, before any door runs, so file writing is put off into lambdas
// that hold copies of what they need. For each row the test then runs setup, saves the two contest
// files' bytes, starts the door, plays the steps in order, waits for the exit and compares files
// with the saved bytes. Rows share no files, so their order does not matter.
enum class Side { Caller, Sysop };

// Within one step the test waits first, then runs the check, hangs up, types the text and last
// sends the keys. An empty wait lets the rest happen at once. The builders below fill the fields
// by position, so a field added or moved in the middle shifts their values, and the two
// neighbouring bools can be swapped without a compile error.
struct Step {
    Side side = Side::Caller;
    std::string wait;     // text to wait for on that side's screen, if any
    std::string text;     // then typed: the caller's bytes, or the sysop's text
    // These go to the sysop's terminal whatever the side of the step, after its text.
    std::string keys;     // the sysop's tmux keys ("F6", "Home", "Escape")
    bool hang_up = false; // the caller hangs up
    // Read for waits on the caller's side; a wait on the sysop's side looks for the text to
    // appear.
    bool gone = false;    // wait until `wait` has left the screen instead
    // Checks made at this point, while both screens still show the visit.
    std::function<void(testsupport::CallerLine*, testsupport::TmuxSession*)> check;
};

// Nothing is added to the text, so an answer to a prompt needs its own "\r", while a single key
// such as "x" goes without.
Step C(std::string wait, std::string text = "") {
    return Step{Side::Caller, std::move(wait), std::move(text), "", false, false, {}};
}
// With an empty wait the key is sent as soon as the step before is done, as in S("", "F6").
Step S(std::string wait, std::string keys = "") {
    return Step{Side::Sysop, std::move(wait), "", std::move(keys), false, false, {}};
}
// Enter goes in the keys field because keys are sent after the text; the sysop's line therefore
// needs no "\r" of its own.
Step SType(std::string wait, std::string text) {
    return Step{Side::Sysop, std::move(wait), std::move(text), "Enter", false, false, {}};
}
// The wait comes before the hang-up, so the line drops while the door stands at a known prompt and
// not somewhere on the way to it.
Step HangUpAt(std::string wait) {
    return Step{Side::Caller, std::move(wait), "", "", true, false, {}};
}
// The text goes into `wait` with `gone` set, which turns the same wait around: the script goes on
// once the text is no longer found.
Step CallerGone(std::string text) {
    return Step{Side::Caller, std::move(text), "", "", false, true, {}};
}
// It has no wait of its own, so it sees the screens as the step before left them. Put it after a
// wait for the last text it depends on. A fatal assertion in f ends the script there.
Step Check(std::function<void(testsupport::CallerLine*, testsupport::TmuxSession*)> f) {
    Step s;
    s.check = std::move(f);
    return s;
}

// A row holds all that differs between visits. Defaults describe the plain case: exit code 0, a
// checker verdict of 0 and no extra texts to look for, so a row sets just what departs from that.
struct Row {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores; googletest rejects other names.
    std::string name;
    // Writes the configuration, the drop file and any contest files; may
    // change how the door is started.
    std::function<void(const Scratch&, Start&)> setup;
    // Played strictly in order; the first wait that fails ends the test, and later steps and the
    // file checks do not run.
    std::vector<Step> steps;
    int exit_code = 0;
    std::vector<std::string> caller_sees;  // on the caller's screen at the end
    std::vector<std::string> caller_never; // never in the bytes received
    // The contest files after the visit; `before` holds them as set up.
    std::function<void(const Scratch&, const std::map<std::string, Bytes>& before)> files;
    const char* skip = nullptr; // a reason while a piece is missing
    // The contest-file checker's verdict on the files the visit leaves.
    int checker = 0;
};

// ---- settings and seeds ----

const std::string kOpen = "DAY=1\nWEEK=3\nMONTH=10\nTOTAL=25\nSTART=01/01/2000\nEND=12/31/2037\n";
// The visit is refused as too early for as long as the clock stands before the start date, so the
// date is set years ahead.
const std::string kNotStarted = "START=01/01/2037\nEND=12/31/2037\n";
// The end date is long past, so a visit takes the drawing path: it picks a winner or shows the one
// on record.
const std::string kOver = "START=01/01/2000\nEND=12/31/2000\n";

// A winner-to-be whose address only the sysop may see.
const Caller kBob{"BOB WINNER",
                  "12 SECRET LANE",
                  "FLAT 9",
                  "HIDDEN CITY, ZZ",
                  "99999",
                  "555-SECRET",
                  0,
                  0,
                  0,
                  0,
                  2};
// A caller already in the contest file, so that the caller of the visit is
// record 2 and the files have something to stay unchanged.
const Caller kCarl{
    "CARL OTHER", "1 Elm Road", "", "Shelbyville, IL", "54321", "555-0199", 0, 0, 0, 0, 1};

// Texts that are for the sysop's eyes only: the problem details and the
// winner's address block.
const std::vector<std::string> kSysopOnly = {"Can't find my configuration file",
                                             "Missing something",
                                             "messaging feature",
                                             "Cannot ",
                                             "Unable to open",
                                             "Message conference",
                                             "Address 1:",
                                             "Zipcode:",
                                             "12 SECRET LANE",
                                             "HIDDEN CITY",
                                             "555-SECRET"};

// Writes no contest files. A row that calls this alone starts with none, and the door has to make
// them; a row that needs earlier callers adds one of the seeds below. Further settings go in front
// of the contest's, as in "INTRO=LONG.TXT\n" + kOpen.
void WriteAlice(const Scratch& d, const std::string& keywords, DoorSys sys = {}) {
    d.write("RAFFLE.CFG", Config("GAP", ".", keywords));
    d.write("DOOR.SYS", sys.text());
}

// An open contest with Carl registered and holding ticket 1.
void SeedOpen(const Scratch& d) {
    // Carl's total of 1 agrees with the one ticket written next, so the pair of files is
    // consistent before the visit.
    d.write("RTUSER.DAT", CallerRecordBytes(kCarl));
    // The header counts one ticket and the entry names record 1, Carl. The next ticket issued is
    // therefore number 2.
    d.write("RTTICKET.DAT", TicketHeaderBytes(kNoWinner, 1) + TicketEntryBytes(1, 0));
}

// An ended contest: Carl and Bob, Bob holding both tickets.
void SeedOver(const Scratch& d, int16_t winner = kNoWinner) {
    Caller carl = kCarl;
    // Both tickets belong to Bob, record 2, whose total is 2. Carl's usual total of 1 would
    // disagree with the ticket file, so it is cleared on a copy.
    carl.total = 0;
    d.write("RTUSER.DAT", CallerRecordBytes(carl) + CallerRecordBytes(kBob));
    // The count field changes its meaning with the drawing: it is the number of tickets until
    // there is a winner, then the winning ticket's date. Without a winner it is 2 here; with
    // winner 2 it is 946684800, the date of the first entry below.
    int32_t count = winner == kNoWinner ? 2 : 946684800;
    // The two entries carry different dates, so after a drawing the header's date tells that it
    // came from one of Bob's tickets.
    d.write("RTTICKET.DAT", TicketHeaderBytes(winner, count) + TicketEntryBytes(2, 946684800) +
                                TicketEntryBytes(2, 946771200));
}

// Alice already in the file with her counts for today.
void SeedAlice(const Scratch& d, int16_t day, int16_t week, int16_t month, int16_t total) {
    // Her last date is today's midnight, so the day, week and month counts passed in are current
    // and the door must hold them against the limits.
    Caller a = Alice(TodayMidnight(), day, week, month, total);
    d.write("RTUSER.DAT", CallerRecordBytes(a));
    // The header's count, the number of entries and Alice's own total all come from `total`, which
    // keeps the two files in step. A total of 2 gives a count of 2 and two entries for record 1.
    d.write(
        "RTTICKET.DAT", TicketHeaderBytes(kNoWinner, total) + [&] {
            Bytes e;
            for (int i = 0; i < total; ++i) e += TicketEntryBytes(1, 0);
            return e;
        }());
}

// The order is the order in which the door asks. ExpectRegistered compares the stored record with
// these answers, and HangUpRows finds its prompt by the exact wait text, trailing blank included,
// so a change here must be made in both places.
const std::vector<Step> kRegistration = {
    C("Enter address line one: ", "1 Main Street\r"), C("Enter address line two: ", "Apt 2\r"),
    C("Enter city and state: ", "Springfield, IL\r"), C("Enter zip code: ", "12345\r"),
    C("Enter phone number: ", "555-0100\r"),
};

// Takes the first list by value and adds to that copy, so shared lists such as kRegistration stay
// as they are and calls can be nested to join three parts.
std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The wait for "Thanks!" after the key shows that the door took the key and closed in the ordinary
// way, before the test waits for its exit.
const std::vector<Step> kCloseWithKey = {C("Press any key.....", "x"), C("Thanks!")};

// Has the signature of Row::files, so a row can name it directly. It compares the files that were
// there before the visit; with nothing seeded the map is empty and nothing is compared, so a row
// that uses it needs a seed.
void ExpectUnchanged(const Scratch& d, const std::map<std::string, Bytes>& before) {
    for (const auto& [name, bytes] : before) EXPECT_EQ(d.read(name), bytes) << name << " changed";
}

// The caller of the visit was registered as record `recno` with the answers
// of kRegistration and holds ticket `ticket`.
void ExpectRegistered(const Scratch& d, const std::string& name, int recno, int ticket) {
    // Record numbers start at 1: Alice is record 1 in a fresh file and record 2 behind Carl.
    Caller c = CallerRecordAt(d.read("RTUSER.DAT"), recno);
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.address1, "1 Main Street");
    EXPECT_EQ(c.address2, "Apt 2");
    EXPECT_EQ(c.city_state, "Springfield, IL");
    EXPECT_EQ(c.zip, "12345");
    EXPECT_EQ(c.phone, "555-0100");
    EXPECT_EQ(c.last_date, TodayMidnight());
    // The visit adds one ticket to the caller's total. A caller seeded in advance must therefore
    // start with a total of 0 to pass here.
    EXPECT_EQ(c.total, 1);
    TicketFile t = ParseTickets(d.read("RTTICKET.DAT"));
    EXPECT_EQ(t.winner, kNoWinner);
    EXPECT_EQ(t.count, ticket);
    // Fatal, because the next line reads the last entry and an empty list has none.
    ASSERT_EQ(t.entries.size(), size_t(ticket));
    EXPECT_EQ(t.entries.back(), std::make_pair(int16_t(recno), TodayMidnight()));
}

// One refused visit for each of the four limits. Alice is seeded with exactly as many tickets as
// the limit under test allows, and the door must refuse her without touching the files.
std::vector<Row> LimitRows() {
    struct Limit {
        const char* period;
        const char* comeback;
        std::string keywords;
        // The counts Alice already has when she calls.
        int16_t day, week, month, total;
    };
    // Each entry reaches its own limit and stays below the others it sets. In the week row 2 of 2
    // are used for the week and 0 of 5 for the day, so a refusal naming the day would be wrong.
    const Limit limits[] = {
        {"day", "tomorrow", "DAY=1\nSTART=01/01/2000\nEND=12/31/2037\n", 1, 1, 1, 1},
        {"week", "next week", "DAY=5\nWEEK=2\nSTART=01/01/2000\nEND=12/31/2037\n", 0, 2, 2, 2},
        {"month", "next month", "DAY=5\nWEEK=5\nMONTH=2\nSTART=01/01/2000\nEND=12/31/2037\n", 0, 0,
         2, 2},
        {"contest", "next contest",
         "DAY=5\nWEEK=5\nMONTH=5\nTOTAL=2\nSTART=01/01/2000\nEND=12/31/2037\n", 0, 0, 0, 2},
    };
    std::vector<Row> rows;
    for (const Limit& l : limits) {
        // The first count that is not zero is the limit reached, since the counts for shorter
        // periods are 0 in each later entry. The month row has 0, 0, 2, 2 and gives 2, so the text
        // becomes "You can only get 2 tickets per month!".
        int limit = l.day ? l.day : l.week ? l.week : l.month ? l.month : l.total;
        std::string refusal =
            "You can only get " + std::to_string(limit) + " tickets per " + l.period + "!";
        Row r;
        // The first letter is raised and `l.period + 1` gives the rest of the word: "day" makes
        // "RefusedByTheDayLimit".
        r.name = std::string("RefusedByThe") + char(std::toupper(l.period[0])) + (l.period + 1) +
                 "Limit";
        // The limit is copied into the lambda, because the local array is gone by the time the
        // test runs setup.
        r.setup = [l](const Scratch& d, Start&) {
            WriteAlice(d, l.keywords);
            SeedAlice(d, l.day, l.week, l.month, l.total);
        };
        // The refusal is awaited on both screens. The closing prompt must follow it: a refused
        // caller still leaves by the ordinary way.
        r.steps = Then({C("Welcome Alice"), C(refusal), S(refusal)}, kCloseWithKey);
        r.caller_sees = {std::string("Come on back ") + l.comeback + "."};
        r.caller_never = {"Your newly selected ticket number", "Enter address line one"};
        // A refusal must not raise a count, add a ticket or rewrite the date.
        r.files = ExpectUnchanged;
        rows.push_back(r);
    }
    return rows;
}

// Each of the seven drop files, as a BBS writes it, on the port it names.
std::vector<Row> DropFileRows() {
    // Ties a drop file to what the door must make of it: the greeting the caller sees, the name
    // and rate the sysop sees, and the name stored in the contest file.
    struct Drop {
        const char* type;
        std::vector<const char*> files;
        int com;
        const char* name;
        // The name used in the greeting. Where it is the same as the full name, the door is
        // expected to greet the caller by that.
        const char* alias;
        const char* rate;
    };
    // The values must match the example files copied in during setup; a change to one of those
    // files needs the same change here. The PCB entry needs two files, and the first one gives the
    // row its name.
    const Drop drops[] = {
        {"GAP", {"DOOR.SYS"}, 2, "ALICE SMITH", "Alice", "(38400)"},
        {"RBBS", {"DORINFO1.DEF"}, 1, "JOHN DOE", "JOHN DOE", "(2400)"},
        {"WC", {"CALLINFO.BBS"}, 3, "BOB JONES", "BOB JONES", "(9600)"},
        {"SF", {"SFDOORS.DAT"}, 1, "CAROL WHITE", "CAROL WHITE", "(14400)"},
        {"WWIV", {"CHAIN.TXT"}, 2, "DAVE BROWN", "Dave", "(57600)"},
        {"TRIBBS", {"TRIBBS.SYS"}, 4, "EVE BLACK", "Evie", "(115200)"},
        {"PCB", {"PCBOARD.SYS", "USERS"}, 1, "FRANK GREEN", "FRANK GREEN", "(9600)"},
    };
    std::vector<Row> rows;
    for (const Drop& dr : drops) {
        Row r;
        r.name = std::string("DropFile") + dr.files[0];
        // Test names may not hold a dot: "DropFileDOOR.SYS" becomes "DropFileDOORSYS".
        r.name.erase(r.name.find('.'), 1);
        // Copying the entry is enough to outlive the array, since its pointers lead to string
        // literals, which last as long as the program.
        r.setup = [dr](const Scratch& d, Start& s) {
            // The configuration points at a subdirectory here, so the row also shows that the door
            // looks for the drop file where it is told and not beside the configuration.
            d.write("RAFFLE.CFG", Config(dr.type, "NODE", kOpen));
            ::mkdir((d / "NODE").c_str(), 0755);
            for (const char* f : dr.files)
                d.copy_in(std::string(RAFFLETON_SOURCE_DIR) + "/examples/dropfiles/" + f,
                          std::string("NODE/") + f);
            // The door is started on the port that the drop file names.
            s.com = dr.com;
        };
        // There are no contest files yet, so each of these callers is new, answers all five
        // questions and takes ticket 1 as record 1.
        r.steps = Then({C(std::string("Welcome ") + dr.alias), S(dr.name), S(dr.rate)},
                       Then(kRegistration,
                            Then({C("Your newly selected ticket number is 1")}, kCloseWithKey)));
        std::string name = dr.name;
        r.files = [name](const Scratch& d, const std::map<std::string, Bytes>&) {
            ExpectRegistered(d, name, 1, 1);
        };
        rows.push_back(r);
    }
    return rows;
}

// The caller hangs up at each prompt of a first visit: the door ends with 0
// and the files stay as they were.
std::vector<Row> HangUpRows() {
    // Each row seeds contest files first, so that there are bytes to compare and a half-finished
    // visit cannot leave a trace unnoticed.
    std::vector<Row> rows;
    const char* prompts[] = {"Enter address line one: ", "Enter address line two: ",
                             "Enter city and state: ", "Enter zip code: ", "Enter phone number: "};
    int n = 0;
    for (const char* p : prompts) {
        Row r;
        r.name = "HangUpAtRegistrationPrompt" + std::to_string(++n);
        r.setup = [](const Scratch& d, Start&) {
            WriteAlice(d, kOpen);
            SeedOpen(d);
        };
        // Takes the answers up to prompt p and hangs up instead of giving the next. For "Enter zip
        // code: " three answers are typed, and still no record may be written, because the
        // registration was not completed.
        std::vector<Step> steps;
        for (const Step& s : kRegistration) {
            if (s.wait == p) break;
            steps.push_back(s);
        }
        steps.push_back(HangUpAt(p));
        r.steps = steps;
        r.files = ExpectUnchanged;
        rows.push_back(r);
    }
    {
        Row r;
        r.name = "HangUpAtTheIntroductionsPagePrompt";
        r.setup = [](const Scratch& d, Start&) {
            WriteAlice(d, "INTRO=LONG.TXT\n" + kOpen);
            std::string intro;
            // Thirty lines are more than the door sends before it stops to ask, so the visit is
            // sure to reach the page prompt.
            for (int i = 1; i <= 30; ++i)
                intro += "Introduction line " + std::to_string(i) + "\r\n";
            d.write("LONG.TXT", intro);
            SeedOpen(d);
        };
        // The prompt is awaited on both screens before the line drops.
        r.steps = {S("<S>top, <N>onstop or <ENTER> for more? "),
                   HangUpAt("<S>top, <N>onstop or <ENTER> for more? ")};
        r.caller_never = {"Introduction line 23", "Welcome Alice"};
        r.files = ExpectUnchanged;
        rows.push_back(r);
    }
    {
        Row r;
        r.name = "HangUpAtTheClosingPrompt";
        r.setup = [](const Scratch& d, Start&) {
            WriteAlice(d, kOver);
            // The winner is already on record, so this visit has no drawing to write and the files
            // can be expected to stay the same.
            SeedOver(d, 2);
        };
        r.steps = {C("BOB WINNER wins on 2 entries!"), HangUpAt("Press any key.....")};
        r.caller_never = {"Thanks!"};
        r.files = ExpectUnchanged;
        rows.push_back(r);
    }
    return rows;
}

// Alice has had today's ticket: her visit goes straight to the closing
// prompt, where the sysop's keys are tried, and the files stay as they were.
Row AtTheClosingPrompt(std::string name, std::vector<Step> steps, DoorSys sys = {},
                       std::vector<std::string> caller_never = {}) {
    // The steps, the drop file's fields and the forbidden texts are the parts a caller of this
    // function can vary. The exit code stays 0, so a call that ends by F9 or by lack of time must
    // also end with 0.
    Row r;
    r.name = std::move(name);
    r.setup = [sys](const Scratch& d, Start&) {
        WriteAlice(d, kOpen, sys);
        // One ticket today meets the DAY=1 of kOpen, so the door refuses another and there are no
        // questions between the start and the closing prompt.
        SeedAlice(d, 1, 1, 1, 1);
    };
    r.steps = std::move(steps);
    r.caller_never = std::move(caller_never);
    r.files = ExpectUnchanged;
    return r;
}

// Each block has its own `r`, so no setting leaks from one row into the next. Rows go into the
// list by copy.
std::vector<Row> AllRows() {
    std::vector<Row> rows;
    {
        Row r;
        r.name = "FirstVisitRegistersAndTakesATicket";
        // Without a seed the door has to create both contest files, so the new caller must come
        // out as record 1 with ticket 1.
        r.setup = [](const Scratch& d, Start&) { WriteAlice(d, kOpen); };
        r.steps = Then(
            {C("Raffleton 10.0"), C("Welcome Alice"),
             C("You are new here, so I need to ask you for some information."), S("ALICE SMITH"),
             S("Raffleton 10.0"), S("(38400)")},
            Then(kRegistration, Then({C("Thanks."), C("Your newly selected ticket number is 1"),
                                      S("Your newly selected ticket number is 1")},
                                     kCloseWithKey)));
        r.files = [](const Scratch& d, const std::map<std::string, Bytes>&) {
            ExpectRegistered(d, "ALICE SMITH", 1, 1);
        };
        rows.push_back(r);
    }
    {
        Row r;
        r.name = "ReturningCallerTakesTheNextTicket";
        r.setup = [](const Scratch& d, Start&) {
            WriteAlice(d, kOpen);
            // Her stored day count of 1 equals the limit of DAY=1, but it belongs to an earlier
            // date. She must still get a ticket, which shows that the door drops the old day's
            // count. The total starts at 0 and ends at 1.
            Caller a = Alice(946684800, 1, 1, 1, 0);
            d.write("RTUSER.DAT", CallerRecordBytes(kCarl) + CallerRecordBytes(a));
            d.write("RTTICKET.DAT", TicketHeaderBytes(kNoWinner, 1) + TicketEntryBytes(1, 0));
        };
        r.steps =
            Then({C("Welcome Alice"), C("Your newly selected ticket number is 2")}, kCloseWithKey);
        r.caller_never = {"Enter address line one"};
        r.files = [](const Scratch& d, const std::map<std::string, Bytes>&) {
            ExpectRegistered(d, "ALICE SMITH", 2, 2);
        };
        rows.push_back(r);
    }
    for (Row& r : LimitRows()) rows.push_back(r);
    {
        Row r;
        r.name = "NotYetStarted";
        r.setup = [](const Scratch& d, Start&) {
            WriteAlice(d, kNotStarted);
            // The seed is there so that the files have contents to stay unchanged; the visit
            // itself makes no use of them.
            SeedOpen(d);
        };
        r.steps = Then({C("I am sorry, the contest has not yet started."),
                        S("I am sorry, the contest has not yet started.")},
                       kCloseWithKey);
        // The dates are judged before the caller is looked up: neither the greeting nor the text
        // for an ended contest may appear.
        r.caller_never = {"Welcome Alice", "The contest is over."};
        r.files = ExpectUnchanged;
        rows.push_back(r);
    }
    {
        Row r;
        r.name = "OverWithNobodyEntered";
        r.setup = [](const Scratch& d, Start&) { WriteAlice(d, kOver); };
        r.steps =
            Then({C("The contest is over."), C("Hey!, Nobody has entered!  How can someone win?"),
                  S("Hey!, Nobody has entered!")},
                 kCloseWithKey);
        r.caller_never = {"Picking a winner"};
        r.files = [](const Scratch& d, const std::map<std::string, Bytes>&) {
            // The door leaves both files behind even with no entries: an empty caller file and a
            // ticket file that is just a header with no winner and a count of 0.
            EXPECT_EQ(d.read("RTUSER.DAT"), "");
            EXPECT_EQ(d.read("RTTICKET.DAT"), TicketHeaderBytes(kNoWinner, 0));
        };
        rows.push_back(r);
    }
    {
        Row r;
        r.name = "TheDrawingVisitPicksAndRecordsTheWinner";
        r.setup = [](const Scratch& d, Start&) {
            WriteAlice(d, kOver);
            // Bob holds both tickets, so he wins whichever one is drawn and the script can wait
            // for his name.
            SeedOver(d);
        };
        // The address and phone are awaited on the sysop's screen. The test's search for
        // kSysopOnly then shows that the same lines did not go to the caller.
        r.steps = Then({C("The contest is over."), C("Picking a winner, please wait..."),
                        C("BOB WINNER wins on 2 entries!"), S("  Address 1: 12 SECRET LANE"),
                        S("      Phone: 555-SECRET")},
                       kCloseWithKey);
        r.files = [](const Scratch& d, const std::map<std::string, Bytes>& before) {
            // The drawing is recorded in the ticket file alone.
            EXPECT_EQ(d.read("RTUSER.DAT"), before.at("RTUSER.DAT"));
            TicketFile t = ParseTickets(d.read("RTTICKET.DAT"));
            EXPECT_EQ(t.winner, 2);
            // The count field takes the winning ticket's date.
            EXPECT_TRUE(t.count == 946684800 || t.count == 946771200) << t.count;
            // The drawing rewrites the header and keeps the tickets.
            EXPECT_EQ(t.entries.size(), 2u);
        };
        rows.push_back(r);
    }
    {
        Row r;
        r.name = "ALaterVisitShowsTheRecordedWinner";
        r.setup = [](const Scratch& d, Start&) {
            WriteAlice(d, kOver);
            SeedOver(d, 2);
        };
        r.steps = Then({C("The contest is over."), C("BOB WINNER wins on 2 entries!"),
                        S("  Address 1: 12 SECRET LANE")},
                       kCloseWithKey);
        // With a winner in the header the door must show that one; a second drawing could name
        // somebody else.
        r.caller_never = {"Picking a winner"};
        r.files = ExpectUnchanged;
        rows.push_back(r);
    }
    {
        // Over a socket pair inherited as descriptor 3, without a sysop's
        // terminal: the address block goes nowhere but the door's log (none
        // here), not even to standard error.
        Row r;
        r.name = "DrawingOverASocketPairKeepsTheAddressOffTheLine";
        r.setup = [](const Scratch& d, Start& s) {
            WriteAlice(d, kOver);
            SeedOver(d);
            s.line = Start::Line::Socket;
            // With no terminal on the sysop's side, the steps of this row wait on the caller's
            // screen alone.
            s.terminal = false;
        };
        r.steps = Then({C("BOB WINNER wins on 2 entries!")}, kCloseWithKey);
        r.files = [](const Scratch& d, const std::map<std::string, Bytes>&) {
            EXPECT_EQ(ParseTickets(d.read("RTTICKET.DAT")).winner, 2);
            std::string log = d.read("console.log");
            EXPECT_EQ(log.find("SECRET LANE"), std::string::npos) << log;
        };
        rows.push_back(r);
    }
    {
        Row r;
        r.name = "AProblemShowsOnlyTheProblemsLineToTheCaller";
        r.setup = [](const Scratch& d, Start&) {
            // The mistake is the combination: a message file is set while the system type is GAP,
            // and messages need TRIBBS.
            WriteAlice(d, "MSG=NOTICE.TXT\nCONF=1\n" + kOpen);
            SeedOpen(d);
        };
        r.steps = Then({C("Problems with the configuration of this door, notify sysop!"),
                        S("The messaging feature only works with TRIBBS systems and door files!")},
                       kCloseWithKey);
        // The door still shows its closing prompt and takes a key, but reports the problem in its
        // exit code.
        r.exit_code = 1;
        r.caller_never = {"Welcome Alice"};
        r.files = ExpectUnchanged;
        rows.push_back(r);
    }
    {
        // The sysop moved the end date on after the drawing: the caller's
        // counts go up, then the ticket header with its winner is refused.
        Row r;
        r.name = "AnEndDateMovedOnAfterTheDrawingIsAProblem";
        r.setup = [](const Scratch& d, Start&) {
            WriteAlice(d, kOpen);
            Caller a = Alice(946684800, 1, 1, 1, 0);
            // Bob comes first here, so he is record 1, the winner named in the header, and Alice
            // is record 2.
            d.write("RTUSER.DAT", CallerRecordBytes(kBob) + CallerRecordBytes(a));
            d.write("RTTICKET.DAT", TicketHeaderBytes(1, 946684800) +
                                        TicketEntryBytes(1, 946684800) +
                                        TicketEntryBytes(1, 946684800));
        };
        r.steps = Then({C("Welcome Alice"),
                        C("Problems with the configuration of this door, notify sysop!"),
                        S("Cannot read ticket file header.")},
                       kCloseWithKey);
        r.exit_code = 1;
        // No ticket can be issued, so Alice's counts are not raised: both
        // files stay as they were and the checker finds nothing wrong.
        r.checker = 0;
        r.caller_never = {"Your newly selected ticket number"};
        r.files = [](const Scratch& d, const std::map<std::string, Bytes>& before) {
            EXPECT_EQ(d.read("RTTICKET.DAT"), before.at("RTTICKET.DAT"));
            EXPECT_EQ(d.read("RTUSER.DAT"), before.at("RTUSER.DAT"));
            std::string out =
                testsupport::run_capture(std::string(RAFFLETON_BUILD_DIR) + "/rtcheck " + d.path());
            // Compared as a whole, which is stricter than the check of the exit status that each
            // row gets: the two tickets and the drawn winner must still be counted.
            EXPECT_EQ(out, "OK: 2 callers, 2 tickets, winner drawn\n");
        };
        rows.push_back(r);
    }
    {
        Row r;
        r.name = "TheWinnerNoticeIsPostedOnTriBBS";
        r.setup = [](const Scratch& d, Start& s) {
            std::string fixture = std::string(RAFFLETON_BUILD_DIR) + "/tribbs_fixture " +
                                  (d / "BBS") +
                                  " --sysop 'The Sysop' --conferences 2 --user 'BOB WINNER'";
            // The macro leaves just this lambda when the fixture fails; the test asks for fatal
            // failures after setup and stops before it starts the door.
            ASSERT_EQ(std::system(fixture.c_str()), 0) << fixture;
            // NODE is where the drop file lies and NODE1 is the board's directory, made by the
            // fixture just above. MSG names the notice's text and CONF the conference it goes to.
            d.write("RAFFLE.CFG",
                    Config("TRIBBS", "NODE",
                           "NODE1=" + (d / "BBS") + "\nMSG=NOTICE.TXT\nCONF=1\n" + kOver));
            ::mkdir((d / "NODE").c_str(), 0755);
            d.copy_in(std::string(RAFFLETON_SOURCE_DIR) + "/examples/dropfiles/TRIBBS.SYS",
                      "NODE/TRIBBS.SYS");
            d.write("NOTICE.TXT", "You have won the grand raffle.\nCall the sysop.\n");
            // The winner will be Bob, whom the fixture also made a user of the board, so the
            // notice has somebody to go to.
            SeedOver(d);
            s.com = 4;
        };
        r.steps = Then({C("BOB WINNER wins on 2 entries!")}, kCloseWithKey);
        // The notice belongs in the message base. The caller of this visit is not the winner and
        // must not see its text or its subject.
        r.caller_never = {"You have won the grand raffle", "You Win!!"};
        r.files = [](const Scratch& d, const std::map<std::string, Bytes>&) {
            EXPECT_EQ(ParseTickets(d.read("RTTICKET.DAT")).winner, 2);
            std::string list = testsupport::run_capture(std::string(RAFFLETON_BUILD_DIR) +
                                                        "/tribbs_list " + (d / "BBS") + " 1");
            // The notice names the winner in the board's mixed case.
            EXPECT_NE(list.find("To:      Bob Winner"), std::string::npos) << list;
            EXPECT_NE(list.find("From:    The Sysop"), std::string::npos) << list;
            EXPECT_NE(list.find("Subject: You Win!!"), std::string::npos) << list;
            EXPECT_NE(list.find("You have won the grand raffle."), std::string::npos) << list;
            // Exactly one message may be in the conference: the drawing posts its notice once.
            EXPECT_EQ(Count(list, "\nMessage "), 1) << list;
        };
        rows.push_back(r);
    }
    for (Row& r : DropFileRows()) rows.push_back(r);
    {
        Row r;
        r.name = "FossilCallShowsTheRateWithAnF";
        r.setup = [](const Scratch& d, Start& s) {
            WriteAlice(d, kOpen);
            SeedAlice(d, 1, 1, 1, 1);
            // The drop file's rate is the same as in the other visits; the F after it must come
            // from this setting.
            s.fossil = true;
        };
        r.steps = Then({C("Welcome Alice"), S("(38400F)")}, kCloseWithKey);
        r.files = ExpectUnchanged;
        rows.push_back(r);
    }
    {
        Row r;
        r.name = "DosPathOnAMappedDrive";
        r.setup = [](const Scratch& d, Start& s) {
            ::mkdir((d / "BBS").c_str(), 0755);
            ::mkdir((d / "BBS/NODE1").c_str(), 0755);
            // The drive option below maps C: to the scratch directory, so C:\\BBS\\NODE1 leads to
            // BBS/NODE1 there, where the drop file is written next. The door has to change both
            // the drive and the backslashes.
            d.write("RAFFLE.CFG", Config("GAP", "C:\\BBS\\NODE1", kOpen));
            d.write("BBS/NODE1/DOOR.SYS", DoorSys{}.text());
            SeedAlice(d, 1, 1, 1, 1);
            s.extra_options = {"--drive=C:" + d.path()};
        };
        r.steps =
            Then({C("Welcome Alice"), C("You can only get 1 tickets per day!")}, kCloseWithKey);
        r.files = ExpectUnchanged;
        rows.push_back(r);
    }
    {
        // A sysop's own ANSI screen saves and restores the cursor (ESC [ s,
        // ESC [ u). libvterm has neither, so the caller's side checks the
        // bytes; the sysop's screen shows the door's own emulator did both.
        Row r;
        r.name = "IntroductionWithCursorSaveAndRestore";
        r.setup = [](const Scratch& d, Start&) {
            // A contest that has not started gives a short visit with no questions, so the
            // introduction is still on the screen when the check runs.
            WriteAlice(d, "INTRO=SHOW.ANS\n" + kNotStarted);
            // Saves the cursor at the start of a row, writes at row 20 column 60, then restores
            // it. The last text must carry on from the saved place.
            d.write("SHOW.ANS", "Intro top\r\n\x1b[s\x1b[20;60HCORNER\x1b[uback here\r\n");
        };
        r.steps =
            Then({C("back here"), S("I am sorry, the contest has not yet started."),
                  Check([](testsupport::CallerLine* caller, testsupport::TmuxSession* sysop) {
                      EXPECT_NE(caller->received().find("\x1b[s\x1b[20;60HCORNER\x1b[uback here"),
                                std::string::npos);
                      EXPECT_EQ(caller->cursor_saves(), 1);
                      EXPECT_EQ(caller->cursor_restores(), 1);
                      std::vector<std::string> rows = sysop->screen();
                      // Fatal, because row 20 is read next.
                      ASSERT_GE(rows.size(), 20u);
                      // CORNER starts in column 60, so 59 blanks and its 6 letters make the 65
                      // characters compared.
                      EXPECT_EQ(rows[19].substr(0, 65), std::string(59, ' ') + "CORNER");
                      // Looks for a row that begins with the text, whichever row it is. Had the
                      // restore been ignored, the text would follow CORNER from column 66 and no
                      // row would begin with it.
                      bool at_start = false;
                      for (const std::string& l : rows) at_start |= l.rfind("back here", 0) == 0;
                      EXPECT_TRUE(at_start) << sysop->screen_text();
                  })},
                 kCloseWithKey);
        r.files = [](const Scratch&, const std::map<std::string, Bytes>&) {};
        rows.push_back(r);
    }
    {
        Row r;
        r.name = "LocalLogon";
        r.setup = [](const Scratch& d, Start& s) {
            d.write("RAFFLE.CFG", Config("GAP", ".", kOpen));
            // There is no caller's line and no drop file, so the name is asked for at the keyboard
            // and each step is the sysop's.
            s.line = Start::Line::None;
            s.args = {"RAFFLE.CFG", "LOCAL"};
        };
        r.steps = {SType("Please enter your name: ", "Larry Local"),
                   S("Welcome Larry Local"),
                   S("(LOCAL)"),
                   SType("Enter address line one: ", "1 Main Street"),
                   SType("Enter address line two: ", "Apt 2"),
                   SType("Enter city and state: ", "Springfield, IL"),
                   SType("Enter zip code: ", "12345"),
                   SType("Enter phone number: ", "555-0100"),
                   S("Your newly selected ticket number is 1"),
                   S("Press any key.....", "x")};
        r.files = [](const Scratch& d, const std::map<std::string, Bytes>&) {
            // The name must be stored as it was typed, in mixed case.
            ExpectRegistered(d, "Larry Local", 1, 1);
        };
        rows.push_back(r);
    }
    {
        DoorSys three_minutes;
        // F6 takes five minutes, more than the three that are left, so the time is used up at
        // once.
        three_minutes.minutes = "3";
        // The prompt is awaited before F6 is sent, so the door is already waiting for a key. The
        // caller types nothing and is told that the time has expired.
        rows.push_back(AtTheClosingPrompt("F6TakesTimeAndTheCallEndsAtTheNextWait",
                                          {S("Time Left:   3"), S("Press any key....."),
                                           S("", "F6"), C("Sorry, your time has expired!")},
                                          three_minutes, {"Thanks!"}));
    }
    // The number is right-aligned in the bar, hence two blanks before 45 and three before a single
    // digit. The wait for 50 between the two presses shows that each adds five: 45, 50, 55.
    rows.push_back(AtTheClosingPrompt("F7GivesFiveMinutes",
                                      Then({S("Press any key....."), S("Time Left:  45", "F7"),
                                            S("Time Left:  50"), S("", "F7"), S("Time Left:  55")},
                                           kCloseWithKey)));
    // The caller presses nothing, so the end of the visit comes from the sysop's key alone, and
    // the closing words must not be sent.
    rows.push_back(AtTheClosingPrompt("F9EndsTheDoorAtOnce", {S("Press any key.....", "F9")}, {},
                                      {"Thanks!"}));
    // The second Home is sent once the last of the key texts has been seen; the help text after it
    // shows that the ordinary bar is back.
    rows.push_back(AtTheClosingPrompt(
        "HomeSwitchesTheBarToTheKeysAndBack",
        Then({S("Press any key.....", "Home"), S("[F6] Take 5 Minutes"), S("[ALT]+[D] Drop To DOS"),
              S("[F9] Quit Door"), S("[F7] Give 5 Minutes"), S("[F10] Chat Mode", "Home"),
              S("[HOME] For Help")},
             kCloseWithKey)));
    // After Escape the script waits for the chat's title to go and for the prompt to return. Typed
    // earlier, the x could end up in the chat and not answer the prompt.
    rows.push_back(AtTheClosingPrompt(
        "SplitScreenChat",
        {S("Press any key.....", "F10"), C(" Chat Mode "), S(" Chat Mode "),
         SType("", "Hello caller"), C("Hello caller", "Hi sysop"), S("Hi sysop", "Escape"),
         CallerGone(" Chat Mode "), C("Press any key.....", "x"), C("Thanks!")}));
    {
        DoorSys no_ansi;
        // This drop file field tells the door that the caller has no ANSI, so the chat must run as
        // plain lines.
        no_ansi.graphics = "NG";
        // The x after the chat goes out without a wait of its own: the prompt has been on the
        // screen since before the chat, so finding it would prove nothing. The last argument
        // forbids escape sequences during the whole visit, not just in the chat.
        rows.push_back(AtTheClosingPrompt(
            "PlainChatWithACallerWithoutAnsi",
            {S("Press any key.....", "F10"), C("Chat mode entered.........."),
             SType("", "Hello caller"), C("Hello caller", "Hi sysop"), S("Hi sysop", "Escape"),
             C("Chat mode ended.........."), C("", "x"), C("Thanks!")},
            no_ansi, {"\x1b["}));
    }
    {
        // A drop file whose time is used up: the door ends at its first wait.
        Row r;
        r.name = "NoTimeLeftEndsAtTheFirstWait";
        r.setup = [](const Scratch& d, Start&) {
            DoorSys sys;
            // The caller still sees the first question, because the time is checked when the door
            // waits for the answer. She is not registered, and the files stay as seeded.
            sys.minutes = std::string("0");
            WriteAlice(d, kOpen, sys);
            SeedOpen(d);
        };
        r.steps = {C("Enter address line one: "), C("Sorry, your time has expired!"),
                   S("Sorry, your time has expired!")};
        r.files = ExpectUnchanged;
        rows.push_back(r);
    }
    for (Row& r : HangUpRows()) rows.push_back(r);
    return rows;
}

// The fixture holds no state; the directory, the start options and the door are local to the test
// body.
class WholeVisit : public ::testing::TestWithParam<Row> {};

// Found by googletest through the argument's namespace. Without it a failing row would be printed
// as the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Streamed after an assertion, so it is evaluated when that assertion fails and shows the screens
// of that moment. A side that the visit does not have is left out.
std::string Where(const Door& door, testsupport::CallerLine* caller,
                  testsupport::TmuxSession* sysop) {
    std::string s = "\ncommand: " + door.command();
    if (caller) s += "\n--- caller's screen ---\n" + caller->screen_text();
    if (sysop) s += "\n--- sysop's screen ---\n" + sysop->screen_text();
    return s;
}

TEST_P(WholeVisit, Row) {
    const Row& row = GetParam();
    if (row.skip) GTEST_SKIP() << row.skip;
    // Declared before the door, so it is destroyed after it and the directory is there for as long
    // as the door object lives.
    Scratch d;
    Start start;
    row.setup(d, start);
    // A fatal assertion inside setup returns from the lambda only, so the test must ask before it
    // goes on with half-written files.
    if (::testing::Test::HasFatalFailure()) return;
    // Taken after setup and before the door starts. A file that does not exist yet gets no entry,
    // so a row that uses before.at() must have seeded that file.
    std::map<std::string, Bytes> before;
    for (const char* f : {"RTUSER.DAT", "RTTICKET.DAT"})
        if (d.exists(f)) before[f] = d.read(f);

    Door door(d, start);
    testsupport::CallerLine* caller = door.caller();
    testsupport::TmuxSession* sysop = door.sysop();
    for (const Step& s : row.steps) {
        // Both screens come with their rows' trailing blanks cut.
        std::string wait = s.wait;
        while (!wait.empty() && wait.back() == ' ') wait.pop_back();
        // The text is trimmed first, so an empty wait or one made of blanks alone passes straight
        // on to the step's actions.
        if (!wait.empty()) {
            bool ok = false;
            if (s.side == Side::Caller) {
                ASSERT_NE(caller, nullptr);
                if (s.gone) {
                    // Polls up to 500 times with 20 ms between looks, about 10 seconds, and stops
                    // at the first screen without the text.
                    for (int i = 0; i < 500 && !ok; ++i) {
                        std::string screen;
                        // Rows are joined with a newline so that the end of one and the start of
                        // the next cannot together look like the text.
                        for (const std::string& l : caller->screen_rows()) screen += l + "\n";
                        ok = screen.find(wait) == std::string::npos;
                        if (!ok) std::this_thread::sleep_for(20ms);
                    }
                } else {
                    ok = caller->wait_for(wait);
                }
            } else {
                ASSERT_NE(sysop, nullptr);
                ok = sysop->wait_for(wait);
            }
            // Fatal, since the later steps would type into a door that is not where the script
            // expects it.
            ASSERT_TRUE(ok) << (s.side == Side::Caller ? "caller" : "sysop") << " waited for \""
                            << s.wait << "\"" << (s.gone ? " to go" : "")
                            << Where(door, caller, sysop);
        }
        // Comes before this step's typing, which could change the screens that the check looks at.
        if (s.check) {
            s.check(caller, sysop);
            if (::testing::Test::HasFatalFailure()) return;
        }
        if (s.hang_up) caller->hang_up();
        if (s.side == Side::Caller && !s.text.empty()) caller->type(s.text);
        if (s.side == Side::Sysop && !s.text.empty()) sysop->send_text(s.text);
        // Last, so that SType's Enter ends the line just typed.
        if (!s.keys.empty()) sysop->send_keys(s.keys);
    }
    // The wait must come before the file checks, because the door may write until it exits. A
    // wrong code does not end the test, so the screens and files are still examined.
    EXPECT_EQ(door.wait_exit(), row.exit_code) << Where(door, caller, sysop);
    if (caller) {
        std::string screen = caller->screen_text();
        for (const std::string& t : row.caller_sees)
            EXPECT_NE(screen.find(t), std::string::npos) << t << Where(door, caller, sysop);
        // The whole byte stream is searched and not the final screen, so a text that was shown and
        // then wiped counts too. The sysop's texts are looked for in each visit with a caller's
        // line, whether or not the row names them.
        std::string got = caller->received();
        for (const std::vector<std::string>* list : {&row.caller_never, &kSysopOnly})
            for (const std::string& t : *list)
                EXPECT_EQ(got.find(t), std::string::npos)
                    << "the caller received \"" << t << "\"" << Where(door, caller, sysop);
    }
    if (row.files) row.files(d, before);
    // The checker needs both files; a visit that ends with either one absent skips it.
    if (d.exists("RTUSER.DAT") && d.exists("RTTICKET.DAT")) {
        // The shell appends the checker's exit status to the captured text as "rc=0", and its
        // error output is caught as well, so a failure shows what it complained about.
        std::string out = testsupport::run_capture(std::string(RAFFLETON_BUILD_DIR) + "/rtcheck " +
                                                   d.path() + " 2>&1; echo \"rc=$?\"");
        EXPECT_NE(out.find("rc=" + std::to_string(row.checker)), std::string::npos) << out;
    }
}

// A row can be run by its name, for example Table/WholeVisit.Row/LocalLogon.
INSTANTIATE_TEST_SUITE_P(Table, WholeVisit, ::testing::ValuesIn(AllRows()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace acceptance
