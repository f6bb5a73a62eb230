// Start-up: the configuration header, the choice of the drop file, the local
// logon and the start-up failures.
#include "tests/door/door_fixture.h"
#include "tests/support/drop_file.h"
#include "tests/support/scratch.h"

#include "pc/crt.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the door wrote on the local console (DOS CON), without the CR that
// the console puts before each LF.
std::string console_text;

// Each test writes its own DOOR.CFG, and often a drop file, into a scratch directory that is the
// working directory, builds an argv and starts the door. A successful start runs in the test's own
// process, where the TD variables, the screen and the captured console text can be read
// afterwards. A failing start runs in a death test's child, so its console text and first screen
// row travel back on stderr for a pattern to match. Configuration, keys, drop path and machine
// settings must all be in place before TDInitialize, which reads them as it runs.
class StartupTest : public DoorTest {
  protected:
    void SetUp() override {
        DoorTest::SetUp();
        // The clock is fixed so that the start time the door records can be checked exactly:
        // LocalLogon expects 12, 34 and 56 in timeonh, timeonm and timeons.
        m().manual_clock()->set_local(2024, 5, 1, 12, 34, 56);
        console_text.clear();
        m().console_echo = [](uint8_t c) {
            if (c != '\r') console_text += char(c);
        };
        dir_ = scratch_.path();
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    // Leaves the scratch directory before the fixture's members are destroyed, scratch_ among
    // them.
    void TearDown() override { std::filesystem::current_path(old_dir_); }
    void WriteConfig(const std::vector<std::string>& lines) {
        // Opening truncates, so a second call within a test replaces the whole configuration. The
        // stream closes on return, which puts the lines on disk before the door reads them.
        std::ofstream f("DOOR.CFG", std::ios::binary);
        for (const std::string& l : lines) f << l << "\n";
    }
    // Arguments the door may change in place, as it may change its argv.
    char** Args(const std::vector<const char*>& args) {
        // args_ owns the characters and argv_ only points at them, so a returned argv is good
        // until the next call. The strings are all in place before any pointer is taken, since a
        // growing vector would move them.
        args_.assign(args.begin(), args.end());
        argv_.clear();
        for (std::string& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        return argv_.data();
    }
    // Counts the strings of the latest Args call, without the closing null pointer. Call Args in
    // an earlier statement: C++ does not fix the order in which two arguments of one call are
    // evaluated.
    int16_t Argc() const { return int16_t(args_.size()); }

    testsupport::ScratchDir scratch_;
    std::filesystem::path dir_, old_dir_;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

// For the death tests: at exit, the console text with its control bytes as
// <hex>, and the first row of the screen, which the exit routine would have
// cleared had it been registered.
std::string Shown(const std::string& s) {
    std::string out;
    char hex[8];
    // The bytes are taken as unsigned so that 0xFE prints as <FE>. A negative char would widen to
    // FFFFFFFE under %X and no longer fit hex.
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            out += char(c);
        } else {
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            out += hex;
        }
    }
    return out;
}
// Writes to stderr because that is the stream a death test matches its pattern against.
void DumpAtExit() {
    std::string row1;
    // A text cell is two bytes, the character and then its attribute, so column 1 is at offset 0
    // and column 80 at offset 158. The attributes are skipped.
    for (int col = 1; col <= 80; ++col)
        row1 += char(*pc::machine().mem(0xB8000u + uint32_t((col - 1) * 2)));
    std::fprintf(stderr, "console=%s|row1=%s\n", Shown(console_text).c_str(), Shown(row1).c_str());
}
// The dump is registered first because exit handlers run in reverse order: one that TDInitialize
// registers later would run before it, and the dump would show what that handler left on the
// screen. If TDInitialize returns, the death test fails.
void StartAndDump(int16_t argc, char** argv) {
    std::atexit(DumpAtExit);
    TDInitialize(argc, argv);
}

// The five header lines in file order: BBS type, drop file directory, BBS name, sysop name and
// locked port rate.
const std::vector<std::string> kHeader = {"GAP", "C:\\BBS", "My BBS", "The Sysop", "19200"};

// The expected texts pin details that are easy to lose: the file name is repeated as typed, the
// type is shown in capitals, a leading space is not trimmed off, and the read error alone sends
// its line feed before the two bells.
TEST_F(StartupTest, Failures) {
    struct Case {
        const char* name;
        std::vector<std::string> config; // empty: no configuration file
        std::vector<const char*> args;
        const char* console; // as Shown() writes it
    } cases[] = {
        {"no configuration name",
         kHeader,
         {"raffleton"},
         "<FE> ERROR: Config file name not specified on command line!<07><07><0A>"},
        {"configuration missing",
         {},
         {"raffleton", "missing.cfg"},
         "<FE> ERROR: Unable to open file: missing.cfg!<07><07><0A>"},
        {"header too short",
         {"GAP", "C:\\BBS", "My BBS"},
         {"raffleton", "door.cfg"},
         "<FE> Error reading file: door.cfg!<0A><07><07>"},
        {"unknown BBS type",
         {"xyz", "C:\\BBS", "My BBS", "The Sysop", "0"},
         {"raffleton", "DOOR.CFG"},
         "<FE> Invalid BBS type XYZ!<07><07><0A>"},
        {"type word with a space",
         {" GAP", "C:\\BBS", "My BBS", "The Sysop", "0"},
         {"raffleton", "DOOR.CFG"},
         "<FE> Invalid BBS type  GAP!<07><07><0A>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the case before would otherwise still be there for a case whose empty
        // config means that there is none.
        std::filesystem::remove("DOOR.CFG");
        if (!c.config.empty()) WriteConfig(c.config);
        char** argv = Args(c.args);
        // The message stays on the screen: no exit routine cleared it.
        std::string first = std::string(c.console).substr(0, 12);
        // The first 12 characters are enough to recognise the message on the screen, such as "<FE>
        // ERROR: ". The bar is escaped because it means alternation in a pattern.
        EXPECT_EXIT(StartAndDump(Argc(), argv), testing::ExitedWithCode(1),
                    std::string("console=") + c.console + "\\|row1=" + first);
    }
}

// The type word picks the file name in any case, and a separator is added only where the path
// lacks one: "C:\BBS\" keeps its single backslash and "d:" becomes "d:\SFDOORS.DAT". The path with
// forward slashes is joined with one too. Four backslashes in the source are two in the pattern,
// which match one.
TEST_F(StartupTest, DropFileIsLookedForInTheHeadersDirectory) {
    struct Case {
        const char* type;
        const char* path;
        const char* console;
    } cases[] = {
        {"gap", "c:\\bbs", "<FE> ERROR: c:\\\\bbs\\\\DOOR.SYS not found!<07><07><0A>"},
        {"GAP", "C:\\BBS\\", "<FE> ERROR: C:\\\\BBS\\\\DOOR.SYS not found!<07><07><0A>"},
        {"Tribbs", "", "<FE> ERROR: \\\\TRIBBS.SYS not found!<07><07><0A>"},
        {"wwiv", "d:\\wwiv", "<FE> ERROR: d:\\\\wwiv\\\\CHAIN.TXT not found!<07><07><0A>"},
        {"rbbs", "/srv/Bbs/node1",
         "<FE> ERROR: /srv/Bbs/node1/DORINFO1.DEF not found!<07><07><0A>"},
        {"SF", "d:", "<FE> ERROR: d:\\\\SFDOORS.DAT not found!<07><07><0A>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        WriteConfig({c.type, c.path, "My BBS", "The Sysop", "0"});
        EXPECT_EXIT(StartAndDump(3, Args({"raffleton", "DOOR.CFG", "5"})),
                    testing::ExitedWithCode(1), std::string("console=") + c.console);
    }
}

TEST_F(StartupTest, LocalLogon) {
    WriteConfig(kHeader);
    char** argv = Args({"raffleton", "door.cfg", "Local"});
    // The keys are queued before the start because the logon reads them inside TDInitialize. The
    // lone CR answers the first prompt, which is why the prompt appears twice in the console text
    // below.
    Keys("\rJane Q Caller\r"); // an empty line asks again
    TDInitialize(Argc(), argv);
    // Only the word LOCAL is put in capitals in place; the configuration name stays as typed.
    EXPECT_STREQ(argv[1], "door.cfg");
    EXPECT_STREQ(argv[2], "LOCAL");
    EXPECT_EQ(console_text, "\xFE Local Logon\n\xFE Please enter your name: \n"
                            "\xFE Please enter your name: Jane Q Caller\n");
    EXPECT_STREQ(TDUserName, "Jane Q Caller");
    EXPECT_STREQ(TDAlias, "Jane Q Caller");
    EXPECT_STREQ(TDUserFirstName, "Jane");
    EXPECT_STREQ(TDBBSName, "My BBS");
    EXPECT_STREQ(TDSysopName, "The Sysop");
    // The locked rate comes from the header even in a local run, while the caller's rate of 0 is
    // what goes with (LOCAL) on the bar.
    EXPECT_EQ(TDLockedBaudRate, 19200);
    EXPECT_EQ(TDBaudRate, 0);
    EXPECT_EQ(TDMinutesLeft, 60);
    EXPECT_EQ(TDAnsiColor, 1);
    EXPECT_EQ(TDNonStandardIRQ, 0);
    EXPECT_EQ(timeonh, 12);
    EXPECT_EQ(timeonm, 34);
    EXPECT_EQ(timeons, 56);
    // The screen is cleared and the bar painted.
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorCol(), 1);
    EXPECT_EQ(Text(24, 1, 14), " Jane Q Caller");
    EXPECT_EQ(Text(25, 52, 7), "(LOCAL)");
    // Painting the bar must not leave its own colours as the current ones.
    EXPECT_EQ(TDGetForeground(), 7);
}

TEST_F(StartupTest, LongTextsAreCutToTheirFields) {
    std::string long_text(200, 'n');
    WriteConfig({"GAP", std::string(200, 'p'), long_text, long_text, "0"});
    // The name has no space, so the first name is the whole name and meets the same limit of 80
    // characters.
    Keys(std::string(150, 'u') + "\r");
    TDInitialize(3, Args({"raffleton", "DOOR.CFG", "LOCAL"}));
    EXPECT_EQ(std::string(TDUserName), std::string(80, 'u'));
    EXPECT_EQ(std::string(TDAlias), std::string(80, 'u'));
    EXPECT_EQ(std::string(TDUserFirstName), std::string(80, 'u'));
    EXPECT_EQ(std::string(TDBBSName), std::string(80, 'n'));
    EXPECT_EQ(std::string(TDSysopName), std::string(80, 'n'));
    // Room stays for the backslash a drop-file run appends.
    EXPECT_EQ(std::string(doorfilepath), std::string(79, 'p'));
}

TEST_F(StartupTest, LongDropFilePathGetsItsBackslash) {
    // The 200 characters are cut to 79 and the separator makes 80. This path has neither a drive
    // nor a backslash, and the separator comes out as a forward slash.
    WriteConfig({"GAP", std::string(200, 'p'), "My BBS", "The Sysop", "0"});
    EXPECT_EXIT(StartAndDump(2, Args({"raffleton", "DOOR.CFG"})), testing::ExitedWithCode(1),
                "console=<FE> ERROR: p{79}/DOOR.SYS not found!");
}

// A DOOR.SYS of 36 lines beside the configuration, which names "." as the
// drop file's directory: COM2 at 38400 for ALICE SMITH.
void WriteDoorSys() {
    std::ofstream("DOOR.SYS", std::ios::binary) << testsupport::DropFile(
        36,
        {{1, "COM2:"}, {2, "38400"}, {10, "ALICE SMITH"}, {19, "45"}, {20, "GR"}, {36, "Alice"}},
        "0", "\n");
}

TEST_F(StartupTest, DropFileRunTakesTheIrqArgument) {
    WriteConfig({"GAP", ".", "My BBS", "The Sysop", "0"});
    WriteDoorSys();
    // Without the word LOCAL, the third argument is read as an IRQ number and the caller comes
    // from the drop file.
    TDInitialize(3, Args({"raffleton", "DOOR.CFG", "5"}));
    EXPECT_EQ(TDNonStandardIRQ, 5);
    EXPECT_STREQ(doorfilepath, "./");
    EXPECT_STREQ(TDUserName, "ALICE SMITH");
    EXPECT_STREQ(TDUserFirstName, "ALICE");
    EXPECT_STREQ(TDAlias, "Alice");
    EXPECT_EQ(TDBaudRate, 38400);
    EXPECT_EQ(TDSerialPort, 2);
    EXPECT_EQ(Text(25, 52, 7), "(38400)");
    EXPECT_EQ(Text(25, 66, 14), "Time Left:  45");
}

TEST_F(StartupTest, IrqOutsideZeroToFifteenIsRefused) {
    // The nearest values outside the range on either side. Header and drop file are good, so only
    // the IRQ can stop the start.
    for (const char* irq : {"16", "-1"}) {
        SCOPED_TRACE(irq);
        WriteConfig({"GAP", ".", "My BBS", "The Sysop", "0"});
        WriteDoorSys();
        EXPECT_EXIT(StartAndDump(3, Args({"raffleton", "DOOR.CFG", irq})),
                    testing::ExitedWithCode(1),
                    "console=<FE> ERROR: Invalid Nonstandard IRQ!<07><07><0A>\\|row1=<FE> ERROR");
    }
}

} // namespace

// --drop=PATH (TDDropPath) in place of header line 2: a directory, in which
// the reader's file is looked up in any case, or the drop file itself.
TEST_F(StartupTest, DropPathReplacesHeaderLineTwo) {
    WriteConfig({"GAP", "C:\\NOWHERE", "My BBS", "The Sysop", "0"});
    std::filesystem::create_directory("node3");
    // WriteDoorSys writes to the working directory, so the test steps into node3 for it and then
    // back to where DOOR.CFG is.
    std::filesystem::current_path("node3");
    WriteDoorSys();
    std::filesystem::rename("DOOR.SYS", "door.sys"); // as a Linux BBS may name it
    std::filesystem::current_path(dir_);
    for (std::string path : {(dir_ / "node3").string(), (dir_ / "node3").string() + "/",
                             std::string("node3"), (dir_ / "node3" / "door.sys").string()}) {
        SCOPED_TRACE(path);
        // Without the reset, values from the previous path could satisfy the checks. The path is
        // set afterwards, so nothing the reset does can undo it.
        TDResetForTest();
        std::snprintf(TDDropPath, sizeof TDDropPath, "%s", path.c_str());
        TDInitialize(2, Args({"raffleton", "DOOR.CFG"}));
        EXPECT_STREQ(TDUserName, "ALICE SMITH");
        EXPECT_EQ(TDSerialPort, 2);
        EXPECT_EQ(TDBaudRate, 38400);
    }
}

TEST_F(StartupTest, DropPathNamesTheFileAsGiven) {
    WriteConfig({"GAP", "C:\\NOWHERE", "My BBS", "The Sysop", "0"});
    std::snprintf(TDDropPath, sizeof TDDropPath, "%s", (dir_ / "Node9").string().c_str());
    EXPECT_EXIT(StartAndDump(2, Args({"raffleton", "DOOR.CFG"})), testing::ExitedWithCode(1),
                "console=<FE> ERROR: " + (dir_ / "Node9").string() + " not found!");
    // The start above ran in a child, so TDDropPath still holds the same path here. Now that it is
    // a directory, the reader's file name is added to it; before, the path was reported as it
    // stood.
    std::filesystem::create_directory("Node9");
    EXPECT_EXIT(StartAndDump(2, Args({"raffleton", "DOOR.CFG"})), testing::ExitedWithCode(1),
                "console=<FE> ERROR: " + (dir_ / "Node9" / "DOOR.SYS").string() + " not found!");
}

TEST_F(StartupTest, DropPathToPcboardSysFindsUsersBesideIt) {
    WriteConfig({"PCB", "C:\\NOWHERE", "My BBS", "The Sysop", "0"});
    std::filesystem::create_directory("pcb");
    // Both files are records with fields at fixed offsets and no line ends. Each replace puts in
    // as many characters as it takes out, as "2400 " does for 5, because any other length would
    // shift the fields behind it.
    std::string sys(128, ' '), user(400, ' ');
    sys.replace(18, 5, "2400 ");
    sys.replace(84, 8, "JOHN DOE");
    sys[109] = 30;
    sys[110] = 0;
    sys[111] = 2;
    sys[125] = '1';
    user.replace(25, 6, "Denver");
    std::ofstream(dir_ / "pcb" / "node2.sys", std::ios::binary) << sys;
    std::ofstream(dir_ / "pcb" / "USERS", std::ios::binary) << user;
    std::snprintf(TDDropPath, sizeof TDDropPath, "%s",
                  (dir_ / "pcb" / "node2.sys").string().c_str());
    // TDDropPath names only node2.sys; the city can come only from the USERS file in the same
    // directory.
    TDInitialize(2, Args({"raffleton", "DOOR.CFG"}));
    EXPECT_STREQ(TDUserName, "JOHN DOE");
    EXPECT_STREQ(TDCityState, "Denver");
    EXPECT_EQ(TDBaudRate, 2400);
    EXPECT_EQ(TDNode, 2);
}

// A local run on a machine without the sysop's console could only wait for
// keys nobody can type: it is a start-up failure.
TEST_F(StartupTest, LocalRunWithoutConsoleIsRefused) {
    m().has_console = false;
    WriteConfig(kHeader);
    EXPECT_EXIT(StartAndDump(3, Args({"raffleton", "DOOR.CFG", "LOCAL"})),
                testing::ExitedWithCode(1),
                "console=<FE> ERROR: LOCAL: a local run needs the sysop's console, and this door "
                "has none!<07><07><0A>");
    WriteConfig({"GAP", ".", "My BBS", "The Sysop", "0"});
    WriteDoorSys();
    // The second way into a local run is a drop file that names COM0. Only the five characters of
    // the port are changed, and the input is closed before the file is written again.
    std::ifstream in("DOOR.SYS");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    text.replace(0, 5, "COM0:");
    std::ofstream("DOOR.SYS") << text;
    EXPECT_EXIT(StartAndDump(2, Args({"raffleton", "DOOR.CFG"})), testing::ExitedWithCode(1),
                "console=<FE> ERROR: ./DOOR.SYS: a local run needs the sysop's console");
}

TEST_F(StartupTest, LockedRateThatIsNoNumberIsRefused) {
    WriteConfig({"GAP", ".", "My BBS", "The Sysop", "fast"});
    WriteDoorSys();
    EXPECT_EXIT(StartAndDump(2, Args({"raffleton", "DOOR.CFG"})), testing::ExitedWithCode(1),
                "console=<FE> ERROR: DOOR.CFG line 5: \"fast\" is not a locked port rate!");
    // Empty is 0, not locked, as before.
    WriteConfig({"GAP", ".", "My BBS", "The Sysop", ""});
    TDInitialize(2, Args({"raffleton", "DOOR.CFG"}));
    EXPECT_EQ(TDLockedBaudRate, 0);
}
