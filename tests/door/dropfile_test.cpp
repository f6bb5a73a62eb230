// The drop-file readers: every format read into the caller profile, in the
// LF form and in the form a DOS BBS writes (CR LF, a closing Ctrl-Z, and on
// Linux possibly a lower-case name), and the start-up failures for missing,
// short and empty files.
#include "comm/tdcomm.h"
#include "door/internal.h"
#include "door/td.h"
#include "pc/crt.h"
#include "pc/hw.h"
#include "pc/machine.h"
#include "tests/support/scratch.h"
#include "tests/support/tmux.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The part of the caller profile that the readers fill, with its initial
// values.
struct Profile {
    std::string name{}, alias{}, city{}, phone{};
    int ansi = 1, security = 0, minutes = 60, node = 1, errcorr = 0;
    int32_t baud = 0;
    int port = 0;
    bool operator==(const Profile&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Profile& p) {
    return os << "{name '" << p.name << "' alias '" << p.alias << "' city '" << p.city
              << "' phone '" << p.phone << "' ansi " << p.ansi << " security " << p.security
              << " minutes " << p.minutes << " node " << p.node << " errcorr " << p.errcorr
              << " baud " << p.baud << " port " << p.port << "}";
}

Profile Current() {
    Profile p;
    p.name = TDUserName;
    p.alias = TDAlias;
    p.city = TDCityState;
    p.phone = TDPhoneNumber;
    p.ansi = TDAnsiColor;
    p.security = TDSecurityLevel;
    p.minutes = TDMinutesLeft;
    p.node = TDNode;
    p.errcorr = TDErrorCorrecting;
    p.baud = TDBaudRate;
    p.port = TDSerialPort;
    return p;
}

// A text drop file of `count` LF-ended lines. Lines not given hold "#n", which
// no reader may take for a value.
std::string Lines(int count, const std::map<int, std::string>& given) {
    std::string s;
    for (int n = 1; n <= count; ++n) {
        auto it = given.find(n);
        s += it == given.end() ? "#" + std::to_string(n) : it->second;
        s += '\n';
    }
    return s;
}

// A binary record of `size` bytes: the given fields at their offsets, every
// other byte 0xAA.
std::string Record(size_t size, const std::vector<std::pair<size_t, std::string>>& fields) {
    std::string r(size, '\xAA');
    for (const auto& [offset, bytes] : fields) r.replace(offset, bytes.size(), bytes);
    return r;
}

std::string ReadWhole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A sample from examples/dropfiles, with its line ends turned to LF.
std::string Sample(const char* name) {
    std::string s = ReadWhole(fs::path(RAFFLETON_SOURCE_DIR) / "examples/dropfiles" / name);
    std::string lf;
    for (char c : s)
        if (c != '\r' && c != '\x1A') lf += c;
    return lf;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// Each test reads from a fresh directory of its own, named as header line 2
// leaves the drop-file path: ending in a backslash.
class DropFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::install_test_machine();
        TDResetForTest();
        dir_ = scratch_.path();
        std::string path = dir_.string() + "\\";
        ASSERT_LT(path.size(), sizeof doorfilepath);
        std::strcpy(doorfilepath, path.c_str());
    }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    void Write(const Files& files) {
        for (const auto& [name, bytes] : files) Write(name, bytes);
    }
    // The full name as the messages show it.
    std::string Path(const std::string& name) const { return doorfilepath + name; }

    // Every file in the directory with its contents and time stamp.
    std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot() const {
        std::map<std::string, std::pair<std::string, fs::file_time_type>> s;
        for (const auto& e : fs::directory_iterator(dir_))
            s[e.path().filename().string()] = {ReadWhole(e.path()), e.last_write_time()};
        return s;
    }

    testsupport::ScratchDir scratch_;
    fs::path dir_;
};

// The local console's text, copied to stderr where the death test reads it.
// CON writes each LF as CR LF; the CR is left out so that the text compares
// with the message as printed.
void EchoConsoleToStderr() {
    pc::machine().console_echo = [](uint8_t c) {
        if (c != '\r') std::fputc(c, stderr);
    };
}

// ---------------------------------------------------------------- formats

struct FormatCase {
    const char* label;
    void (*reader)();
    Files files; // LF line ends
    bool text;
    Profile want;
};

Files PcboardFiles(const std::string& sys, const std::string& users) {
    return {{"PCBOARD.SYS", sys}, {"USERS", users}};
}

// The sample's text with some of its lines replaced.
std::string Edit(const std::string& text, const std::map<int, std::string>& lines) {
    std::istringstream in(text);
    std::string out, line;
    for (int n = 1; std::getline(in, line); ++n) {
        auto it = lines.find(n);
        out += (it == lines.end() ? line : it->second) + "\n";
    }
    return out;
}

template <class F> Profile With(Profile p, F change) {
    change(p);
    return p;
}

// What the samples of examples/dropfiles hold.
const Profile kDoorSys{.name = "ALICE SMITH",
                       .alias = "Alice",
                       .city = "PORTLAND, OR",
                       .phone = "503-555-0142",
                       .ansi = 1,
                       .security = 100,
                       .minutes = 45,
                       .node = 3,
                       .baud = 38400,
                       .port = 2};
const Profile kDorinfo1Def{.name = "JOHN DOE",
                           .alias = "JOHN DOE",
                           .city = "SPRINGFIELD",
                           .ansi = 1,
                           .security = 50,
                           .minutes = 30,
                           .baud = 2400,
                           .port = 1};
const Profile kCallinfoBbs{.name = "BOB JONES",
                           .alias = "BOB JONES",
                           .city = "AUSTIN, TX",
                           .phone = "512-555-0199",
                           .ansi = 1,
                           .security = 80,
                           .minutes = 90,
                           .node = 2,
                           .errcorr = 1,
                           .baud = 9600,
                           .port = 3};
const Profile kSfdoorsDat{.name = "CAROL WHITE",
                          .alias = "CAROL WHITE",
                          .ansi = 1,
                          .security = 255,
                          .minutes = 120,
                          .node = 4,
                          .errcorr = 1,
                          .baud = 14400,
                          .port = 1};
const Profile kChainTxt{.name = "DAVE BROWN",
                        .alias = "Dave",
                        .ansi = 1,
                        .security = 200,
                        .minutes = 60,
                        .baud = 57600,
                        .port = 2};
const Profile kTribbsSys{.name = "EVE BLACK",
                         .alias = "Evie",
                         .phone = "212-555-0111",
                         .ansi = 1,
                         .security = 20,
                         .minutes = 75,
                         .node = 5,
                         .errcorr = 1,
                         .baud = 115200,
                         .port = 4};
const Profile kPcboardSys{.name = "FRANK GREEN",
                          .alias = "FRANK GREEN",
                          .city = "DENVER, CO",
                          .phone = "303-555-0177",
                          .ansi = 1,
                          .security = 110,
                          .minutes = 300,
                          .node = 2,
                          .baud = 9600,
                          .port = 1};

std::vector<FormatCase> FormatCases() {
    const std::string samples = std::string(RAFFLETON_SOURCE_DIR) + "/examples/dropfiles/";
    return {
        {"DoorSysSample", ReadDoorSys, {{"DOOR.SYS", Sample("DOOR.SYS")}}, true, kDoorSys},
        {"Dorinfo1DefSample",
         ReadDorinfo1Def,
         {{"DORINFO1.DEF", Sample("DORINFO1.DEF")}},
         true,
         kDorinfo1Def},
        {"CallinfoBbsSample",
         ReadCallinfoBbs,
         {{"CALLINFO.BBS", Sample("CALLINFO.BBS")}},
         true,
         kCallinfoBbs},
        {"SfdoorsDatSample",
         ReadSfdoorsDat,
         {{"SFDOORS.DAT", Sample("SFDOORS.DAT")}},
         true,
         kSfdoorsDat},
        {"ChainTxtSample", ReadChainTxt, {{"CHAIN.TXT", Sample("CHAIN.TXT")}}, true, kChainTxt},
        {"TribbsSysSample",
         ReadTribbsSys,
         {{"TRIBBS.SYS", Sample("TRIBBS.SYS")}},
         true,
         kTribbsSys},
        {"PcboardSysSample", ReadPcboardSys,
         PcboardFiles(ReadWhole(samples + "PCBOARD.SYS"), ReadWhole(samples + "USERS")), false,
         kPcboardSys},

        // COM0: is a local run whatever the rate line says; "gr" is not "GR".
        {"DoorSysCom0",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(Sample("DOOR.SYS"), {{1, "COM0:"}, {20, "gr"}})}},
         true,
         With(kDoorSys, [](Profile& p) { p.port = 0, p.baud = 0, p.ansi = 0; })},
        // More than 32767 minutes is held at 32767; a security level of 65535
        // is -1, as its low 16 bits say.
        {"DoorSysLargeNumbers",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(Sample("DOOR.SYS"), {{15, "65535"}, {19, "40000"}})}},
         true,
         With(kDoorSys, [](Profile& p) { p.security = -1, p.minutes = 32767; })},
        // Rate code 5 is a local run (7 is no code: a failure, below).
        // Anything but the exact words changes nothing.
        {"CallinfoBbsCode5",
         ReadCallinfoBbs,
         {{"CALLINFO.BBS",
           Edit(Sample("CALLINFO.BBS"), {{2, "5"}, {6, "Color"}, {33, "MNP/ARQ connection"}})}},
         true,
         With(kCallinfoBbs, [](Profile& p) { p.baud = 0, p.ansi = 0, p.errcorr = 0; })},
        // Port 0 is a local run whatever the rate: DORINFO1.DEF as a BBS
        // writes it for a local logon, and the same in every reader.
        {"Dorinfo1DefCom0",
         ReadDorinfo1Def,
         {{"DORINFO1.DEF", Edit(Sample("DORINFO1.DEF"), {{4, "COM0"}, {5, "115200 BAUD,N,8,1"}})}},
         true,
         With(kDorinfo1Def, [](Profile& p) { p.port = 0, p.baud = 0; })},
        {"SfdoorsDatPort0",
         ReadSfdoorsDat,
         {{"SFDOORS.DAT", Edit(Sample("SFDOORS.DAT"), {{6, "0"}})}},
         true,
         With(kSfdoorsDat, [](Profile& p) { p.port = 0, p.baud = 0; })},
        {"ChainTxtPort0",
         ReadChainTxt,
         {{"CHAIN.TXT", Edit(Sample("CHAIN.TXT"), {{21, "0"}})}},
         true,
         With(kChainTxt, [](Profile& p) { p.port = 0, p.baud = 0; })},
        {"TribbsSysPort0",
         ReadTribbsSys,
         {{"TRIBBS.SYS", Edit(Sample("TRIBBS.SYS"), {{12, "0"}})}},
         true,
         With(kTribbsSys, [](Profile& p) { p.port = 0, p.baud = 0; })},
        {"CallinfoBbsCom0",
         ReadCallinfoBbs,
         {{"CALLINFO.BBS", Edit(Sample("CALLINFO.BBS"), {{29, "COM0"}})}},
         true,
         With(kCallinfoBbs, [](Profile& p) { p.port = 0, p.baud = 0; })},
        // Port lines in any case, with or without the colon, blanks around.
        {"DoorSysPortLineForms",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(Sample("DOOR.SYS"), {{1, " com2 "}, {2, "38400 "}})}},
         true,
         kDoorSys},
        // An alias left empty is the name.
        {"ChainTxtNoAlias",
         ReadChainTxt,
         {{"CHAIN.TXT", Edit(Sample("CHAIN.TXT"), {{2, ""}})}},
         true,
         With(kChainTxt, [](Profile& p) { p.alias = "DAVE BROWN"; })},
        {"SfdoorsDatTrueIsNotTRUE",
         ReadSfdoorsDat,
         {{"SFDOORS.DAT", Edit(Sample("SFDOORS.DAT"), {{10, "True"}, {21, "true"}})}},
         true,
         With(kSfdoorsDat, [](Profile& p) { p.ansi = 0, p.errcorr = 0; })},
        {"TribbsSysLowerCaseY",
         ReadTribbsSys,
         {{"TRIBBS.SYS", Edit(Sample("TRIBBS.SYS"), {{6, "y"}, {16, "yes"}})}},
         true,
         With(kTribbsSys, [](Profile& p) { p.ansi = 0, p.errcorr = 0; })},
        // Seconds left, truncated to minutes: 59 seconds is no time at all;
        // ten hours (more than 32767 seconds) is still 600 minutes.
        {"ChainTxt59Seconds",
         ReadChainTxt,
         {{"CHAIN.TXT", Edit(Sample("CHAIN.TXT"), {{16, "59"}, {14, "0"}})}},
         true,
         With(kChainTxt, [](Profile& p) { p.minutes = 0, p.ansi = 0; })},
        {"ChainTxtTenHours",
         ReadChainTxt,
         {{"CHAIN.TXT", Edit(Sample("CHAIN.TXT"), {{16, "36000.000"}})}},
         true,
         With(kChainTxt, [](Profile& p) { p.minutes = 600; })},
        // The name padded with 17 spaces; every byte around the fields 0xAA.
        {"PcboardSysPadded",
         ReadPcboardSys,
         PcboardFiles(Record(128, {{11, "Y"},
                                   {18, "9600 "},
                                   {84, "JOHN DOE" + std::string(17, ' ')},
                                   {109, std::string("\x2C\x01", 2)},
                                   {111, "\x03"},
                                   {125, "2"}}),
                      Record(400, {{25, "SPRINGFIELD, IL" + std::string(9, ' ')},
                                   {61, "555-555-1234 "},
                                   {107, "\x6E"}})),
         false,
         {.name = "JOHN DOE",
          .alias = "JOHN DOE",
          .city = "SPRINGFIELD, IL",
          .phone = "555-555-1234",
          .ansi = 1,
          .security = 110,
          .minutes = 300,
          .node = 3,
          .baud = 9600,
          .port = 2}},
        // NUL bytes inside fields are left out; a node byte of 0xFF is -1, a
        // security byte of 0xFF is 255; "y" is not "Y".
        {"PcboardSysBinaryBytes",
         ReadPcboardSys,
         PcboardFiles(
             Record(128, {{11, "y"},
                          {18, std::string("\0 240", 5)},
                          {84, std::string("  JO\0HN\0 DOE", 12) + std::string(13, ' ')},
                          {109, "\xFF\xFF"},
                          {111, "\xFF"},
                          {125, "0"}}),
             Record(400, {{25, std::string(24, '\0')}, {61, std::string(13, ' ')}, {107, "\xFF"}})),
         false,
         {.name = "JOHN DOE",
          .alias = "JOHN DOE",
          .ansi = 0,
          .security = 255,
          .minutes = -1,
          .node = -1,
          .baud = 0}}, // port 0: a local run, whatever the rate (240)
    };
}

// How a case's files are written: as given (LF), or as a DOS BBS writes them
// (CR LF, a Ctrl-Z at the end of a text file, the name in lower case).
enum class Form { Lf, Dos };

class FormatTest : public DropFileTest,
                   public ::testing::WithParamInterface<std::tuple<size_t, Form>> {};

TEST_P(FormatTest, FillsTheProfileAsTheTableSays) {
    const FormatCase c = FormatCases()[std::get<0>(GetParam())];
    const bool dos = std::get<1>(GetParam()) == Form::Dos;
    for (const auto& [name, bytes] : c.files) {
        std::string out;
        for (char ch : bytes) {
            if (dos && c.text && ch == '\n') out += '\r';
            out += ch;
        }
        if (dos && c.text) out += '\x1A';
        Write(dos ? Lower(name) : name, out);
    }
    auto before = Snapshot();
    c.reader();
    EXPECT_EQ(Current(), c.want);
    EXPECT_EQ(gfile, nullptr) << "the reader leaves its file open";
    EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest,
                         ::testing::Combine(::testing::Range(size_t(0), FormatCases().size()),
                                            ::testing::Values(Form::Lf, Form::Dos)),
                         [](const auto& info) {
                             return std::string(FormatCases()[std::get<0>(info.param)].label) +
                                    (std::get<1>(info.param) == Form::Lf ? "Lf" : "Dos");
                         });

// Text lines and fields longer than the profile's 80 characters are cut there;
// bytes of every value but LF, CR, Ctrl-Z and NUL are kept; a NUL ends the
// field; a line of several kilobytes overruns nothing.
TEST_F(DropFileTest, LongLinesAndBinaryBytesAreCutWithoutOverrun) {
    std::string binary;
    for (int b = 1; b < 256; ++b)
        if (b != '\n' && b != '\r' && b != 0x1A) binary += char(b);
    Write("DOOR.SYS", Lines(36, {{1, "COM1:"},
                                 {2, "2400"},
                                 {10, std::string(200, 'N')},
                                 {11, binary},
                                 {12, std::string("555\0HIDDEN", 10)},
                                 {20, "GR"},
                                 {36, std::string(5000, 'A')}}));
    ReadDoorSys();
    EXPECT_EQ(std::string(TDUserName), std::string(80, 'N'));
    EXPECT_EQ(std::string(TDCityState), binary.substr(0, 80));
    EXPECT_EQ(std::string(TDPhoneNumber), "555");
    EXPECT_EQ(std::string(TDAlias), std::string(80, 'A'));
    EXPECT_EQ(TDAnsiColor, 1);
    EXPECT_EQ(TDBaudRate, 2400);

    // First and last name together are cut at 80 characters too.
    Write("DORINFO1.DEF", Lines(12, {{4, "COM1"},
                                     {5, "2400 BAUD,N,8,1"},
                                     {7, std::string(60, 'F')},
                                     {8, std::string(60, 'L')}}));
    ReadDorinfo1Def();
    EXPECT_EQ(std::string(TDUserName), std::string(60, 'F') + " " + std::string(19, 'L'));
    EXPECT_EQ(std::string(TDAlias), std::string(TDUserName));
}

// NextLine cuts a line at 255 characters and reads the rest as the next one.
TEST_F(DropFileTest, NextLineCutsAt255Characters) {
    Write("LONG.TXT", std::string(300, 'x') + "\nend\n");
    std::strcpy(gfilename, Path("LONG.TXT").c_str());
    gfile = dos::fopen(gfilename, "rt");
    ASSERT_NE(gfile, nullptr);
    EXPECT_EQ(std::string(NextLine()), std::string(255, 'x'));
    EXPECT_EQ(std::string(NextLine()), std::string(45, 'x'));
    EXPECT_EQ(std::string(NextLine()), "end");
    char s[16];
    EXPECT_EQ(ReadLine(gfile, s, sizeof s), nullptr);
    dos::fclose(gfile);
    gfile = nullptr;
}

TEST(TrimSpaces, LeadingAllTrailingWhileMoreThanOneCharacterRemains) {
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"  JOHN DOE   ", "JOHN DOE"}, {"A ", "A"}, {"   ", ""}, {"", ""}, {"X", "X"}}) {
        char s[32];
        std::strcpy(s, in.c_str());
        EXPECT_EQ(std::string(TrimSpaces(s)), out) << "'" << in << "'";
    }
}

// ---------------------------------------------------------------- bad input

struct BadCase {
    std::string label;
    void (*reader)();
    Files files;
    std::string failing; // the file the message names
    bool missing;        // "not found" rather than "Error reading file"
};

const std::string kPcb = Record(128, {{125, "1"}});
const std::string kUsers = Record(400, {});

struct TextFormat {
    const char* label;
    const char* file;
    void (*reader)();
    int lines;
};
const TextFormat kTextFormats[] = {
    {"DoorSys", "DOOR.SYS", ReadDoorSys, 36},
    {"Dorinfo1Def", "DORINFO1.DEF", ReadDorinfo1Def, 12},
    {"CallinfoBbs", "CALLINFO.BBS", ReadCallinfoBbs, 35},
    {"SfdoorsDat", "SFDOORS.DAT", ReadSfdoorsDat, 24},
    {"ChainTxt", "CHAIN.TXT", ReadChainTxt, 21},
    {"TribbsSys", "TRIBBS.SYS", ReadTribbsSys, 19},
    {"Door32Sys", "DOOR32.SYS", ReadDoor32Sys, 11},
};

std::vector<BadCase> BadCases() {
    std::vector<BadCase> cases;
    for (const TextFormat& f : kTextFormats) {
        const std::string l = f.label;
        cases.push_back({l + "Missing", f.reader, {}, f.file, true});
        cases.push_back({l + "Empty", f.reader, {{f.file, ""}}, f.file, false});
        cases.push_back(
            {l + "OneLineShort", f.reader, {{f.file, Lines(f.lines - 1, {})}}, f.file, false});
        // A DOS text file ends at its Ctrl-Z, whatever follows.
        std::string z = Lines(f.lines - 1, {});
        for (size_t i = 0; i < z.size(); ++i)
            if (z[i] == '\n') z.insert(i++, 1, '\r');
        cases.push_back(
            {l + "EndsAtCtrlZ", f.reader, {{f.file, z + "\x1A" + "last\r\n"}}, f.file, false});
    }
    cases.push_back(
        {"PcboardSysMissing", ReadPcboardSys, {{"USERS", kUsers}}, "PCBOARD.SYS", true});
    cases.push_back({"UsersMissing", ReadPcboardSys, {{"PCBOARD.SYS", kPcb}}, "USERS", true});
    cases.push_back(
        {"PcboardSysEmpty", ReadPcboardSys, PcboardFiles("", kUsers), "PCBOARD.SYS", false});
    cases.push_back({"PcboardSys127Bytes", ReadPcboardSys,
                     PcboardFiles(kPcb.substr(0, 127), kUsers), "PCBOARD.SYS", false});
    cases.push_back({"Users399Bytes", ReadPcboardSys, PcboardFiles(kPcb, kUsers.substr(0, 399)),
                     "USERS", false});
    return cases;
}

class BadInputTest : public DropFileTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(BadInputTest, PrintsTheMessageAndExitsWith1ChangingNothing) {
    const BadCase c = BadCases()[GetParam()];
    Write(c.files);
    auto before = Snapshot();
    const std::string message = c.missing
                                    ? "\xFE ERROR: " + Path(c.failing) + " not found!\x07\x07\n"
                                    : "\xFE Error reading file: " + Path(c.failing) + "!\n\x07\x07";
    EXPECT_EXIT(
        {
            EchoConsoleToStderr();
            c.reader();
        },
        ::testing::ExitedWithCode(1), ::testing::Eq(message));
    EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(BadInput, BadInputTest, ::testing::Range(size_t(0), BadCases().size()),
                         [](const auto& info) { return BadCases()[info.param].label; });

// ---------------------------------------------------------------- bad fields

// A file long enough whose port, rate or name does not do: a start-up
// failure that names the file and the line.
struct BadField {
    std::string label;
    void (*reader)();
    Files files;
    std::string message; // after "\xFE ERROR: " and the full name of the file
};

std::vector<BadField> BadFields() {
    const std::string door = Sample("DOOR.SYS");
    return {
        {"DoorSysPortWord",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(door, {{1, "COMX:"}})}},
         "DOOR.SYS line 1: \"COMX:\" is not a COM port!"},
        {"DoorSysPortBareNumber",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(door, {{1, "1"}})}},
         "DOOR.SYS line 1: \"1\" is not a COM port!"},
        {"DoorSysPort5",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(door, {{1, "COM5:"}})}},
         "DOOR.SYS line 1: COM5: the door has COM1 to COM4 only!"},
        {"DoorSysRateWord",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(door, {{2, "fast"}})}},
         "DOOR.SYS line 2: \"fast\" is not a connection rate!"},
        {"DoorSysRateNegative",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(door, {{2, "-2400"}})}},
         "DOOR.SYS line 2: \"-2400\" is not a connection rate!"},
        {"DoorSysNameEmpty",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(door, {{10, ""}})}},
         "DOOR.SYS line 10: the caller's name is empty!"},
        {"DoorSysNameBlank",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(door, {{10, "   "}})}},
         "DOOR.SYS line 10: the caller's name is empty!"},
        {"DoorSysNameControl",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(door, {{10, "ALICE\x1b[2J"}})}},
         "DOOR.SYS line 10: the caller's name holds control characters!"},
        {"DoorSysAliasControl",
         ReadDoorSys,
         {{"DOOR.SYS", Edit(door, {{36, "Al\tice"}})}},
         "DOOR.SYS line 36: the caller's alias holds control characters!"},
        {"Dorinfo1DefPort",
         ReadDorinfo1Def,
         {{"DORINFO1.DEF", Edit(Sample("DORINFO1.DEF"), {{4, "PORT1"}})}},
         "DORINFO1.DEF line 4: \"PORT1\" is not a COM port!"},
        {"Dorinfo1DefRate",
         ReadDorinfo1Def,
         {{"DORINFO1.DEF", Edit(Sample("DORINFO1.DEF"), {{5, "BAUD 2400"}})}},
         "DORINFO1.DEF line 5: \"BAUD 2400\" is not a connection rate!"},
        {"Dorinfo1DefNoName",
         ReadDorinfo1Def,
         {{"DORINFO1.DEF", Edit(Sample("DORINFO1.DEF"), {{7, ""}, {8, ""}})}},
         "DORINFO1.DEF line 7: the caller's name is empty!"},
        {"CallinfoBbsCode7",
         ReadCallinfoBbs,
         {{"CALLINFO.BBS", Edit(Sample("CALLINFO.BBS"), {{2, "7"}})}},
         "CALLINFO.BBS line 2: \"7\" is not a rate code (0 to 5), and line 31 gives no rate!"},
        {"CallinfoBbsPort",
         ReadCallinfoBbs,
         {{"CALLINFO.BBS", Edit(Sample("CALLINFO.BBS"), {{29, ""}})}},
         "CALLINFO.BBS line 29: \"\" is not a COM port!"},
        {"SfdoorsDatPort",
         ReadSfdoorsDat,
         {{"SFDOORS.DAT", Edit(Sample("SFDOORS.DAT"), {{6, "COM1"}})}},
         "SFDOORS.DAT line 6: \"COM1\" is not a COM port!"},
        {"SfdoorsDatRate",
         ReadSfdoorsDat,
         {{"SFDOORS.DAT", Edit(Sample("SFDOORS.DAT"), {{5, ""}})}},
         "SFDOORS.DAT line 5: \"\" is not a connection rate!"},
        {"ChainTxtRate",
         ReadChainTxt,
         {{"CHAIN.TXT", Edit(Sample("CHAIN.TXT"), {{20, "x"}})}},
         "CHAIN.TXT line 20: \"x\" is not a connection rate!"},
        {"ChainTxtName",
         ReadChainTxt,
         {{"CHAIN.TXT", Edit(Sample("CHAIN.TXT"), {{3, ""}})}},
         "CHAIN.TXT line 3: the caller's name is empty!"},
        {"TribbsSysPort",
         ReadTribbsSys,
         {{"TRIBBS.SYS", Edit(Sample("TRIBBS.SYS"), {{12, "two"}})}},
         "TRIBBS.SYS line 12: \"two\" is not a COM port!"},
        {"Door32SysCommType",
         ReadDoor32Sys,
         {{"DOOR32.SYS", Edit(Sample("DOOR32.SYS"), {{1, "3"}})}},
         "DOOR32.SYS line 1: \"3\" is not a comm type (0, 1 or 2)!"},
        {"Door32SysHandle",
         ReadDoor32Sys,
         {{"DOOR32.SYS", Edit(Sample("DOOR32.SYS"), {{1, "2"}, {2, "socket"}})}},
         "DOOR32.SYS line 2: \"socket\" is not a comm handle!"},
        {"Door32SysNoName",
         ReadDoor32Sys,
         {{"DOOR32.SYS", Edit(Sample("DOOR32.SYS"), {{6, ""}, {7, ""}})}},
         "DOOR32.SYS line 6: the caller's name is empty!"},
        {"PcboardSysPort", ReadPcboardSys,
         PcboardFiles(Record(128, {{18, "2400 "}, {84, "JOHN DOE"}, {125, "9"}}), kUsers),
         "PCBOARD.SYS byte 125: the COM port is not 0 to 4!"},
        {"PcboardSysName", ReadPcboardSys,
         PcboardFiles(Record(128, {{18, "2400 "}, {84, std::string(25, ' ')}, {125, "1"}}), kUsers),
         "PCBOARD.SYS bytes 84-108: the caller's name is empty!"},
    };
}

class BadFieldTest : public DropFileTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(BadFieldTest, IsAStartUpFailureNamingFileAndLine) {
    const BadField c = BadFields()[GetParam()];
    Write(c.files);
    EXPECT_EXIT(
        {
            EchoConsoleToStderr();
            c.reader();
        },
        ::testing::ExitedWithCode(1),
        ::testing::Eq("\xFE ERROR: " + Path("") + c.message + "\x07\x07\n"));
}

INSTANTIATE_TEST_SUITE_P(BadFields, BadFieldTest, ::testing::Range(size_t(0), BadFields().size()),
                         [](const auto& info) { return BadFields()[info.param].label; });

// ---------------------------------------------------------------- start-up

// One row of the local screen as text.
std::string ScreenRow(int row) {
    const uint8_t* screen = MK_FP(0xB800, 0);
    std::string s;
    for (int col = 0; col < 80; ++col) s += char(screen[((row - 1) * 80 + col) * 2]);
    return s;
}

struct StartCase {
    const char* type; // header line 1
    std::vector<const char*> samples;
    int port; // the sample's COM port, 0 for a local run
    std::string first_name;
    std::vector<std::string> bar; // texts on the status bar
};

std::vector<StartCase> StartCases() {
    return {
        {"GAP",
         {"DOOR.SYS"},
         2,
         "ALICE",
         {"ALICE SMITH", "Security Level: 100", "(38400)", "Time Left:  45"}},
        {"rbbs",
         {"DORINFO1.DEF"},
         1,
         "JOHN",
         {"JOHN DOE", "Security Level: 50", "(2400)", "Time Left:  30"}},
        {"WC",
         {"CALLINFO.BBS"},
         3,
         "BOB",
         {"BOB JONES", "Security Level: 80", "(9600)", "Time Left:  90"}},
        {"SF",
         {"SFDOORS.DAT"},
         1,
         "CAROL",
         {"CAROL WHITE", "Security Level: 255", "(14400)", "Time Left: 120"}},
        {"WWIV",
         {"CHAIN.TXT"},
         2,
         "DAVE",
         {"DAVE BROWN", "Security Level: 200", "(57600)", "Time Left:  60"}},
        {"TriBBS",
         {"TRIBBS.SYS"},
         4,
         "EVE",
         {"EVE BLACK", "Security Level: 20", "(115200)", "Time Left:  75"}},
        {"PCB",
         {"PCBOARD.SYS", "USERS"},
         1,
         "FRANK",
         {"FRANK GREEN", "Security Level: 110", "(9600)", "Time Left: 300"}},
        {"door32",
         {"DOOR32.SYS"},
         0,
         "GRACE",
         {"GRACE HALL", "Security Level: 30", "(LOCAL)", "Time Left:  50"}},
    };
}

class StartTest : public DropFileTest, public ::testing::WithParamInterface<size_t> {};

// The door started on each sample: the configuration's first line names the
// BBS type, its second the drop file's directory; the status bar then shows
// the caller's name, security level, rate and minutes left.
TEST_P(StartTest, StatusBarShowsTheSampleCaller) {
    const StartCase c = StartCases()[GetParam()];
    for (const char* name : c.samples)
        Write(name, ReadWhole(fs::path(RAFFLETON_SOURCE_DIR) / "examples/dropfiles" / name));
    Write("RAFFLE.CFG", std::string(c.type) + "\r\n.\r\nThe Test BBS\r\nThe Sysop\r\n0\r\n");
    std::vector<::testing::Matcher<const std::string&>> shown;
    for (const std::string& text : c.bar) shown.push_back(::testing::HasSubstr(text));
    shown.push_back(::testing::HasSubstr("first name [" + c.first_name + "]"));
    // TDInitialize registers the exit routine: it runs in a child that ends
    // without it, after telling the parent what the bar shows.
    auto start = [this] {
        if (::chdir(dir_.c_str()) != 0) std::_Exit(3);
        EchoConsoleToStderr(); // a start-up failure shows its message
        char program[] = "RAFFLE";
        char config[] = "raffle.cfg";
        char* argv[] = {program, config, nullptr};
        TDInitialize(2, argv);
        std::fprintf(stderr, "%s\n%s\nfirst name [%s]\n", ScreenRow(24).c_str(),
                     ScreenRow(25).c_str(), TDUserFirstName);
        std::_Exit(0);
    };
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(0), ::testing::AllOfArray(shown));
}

// The built door as a BBS starts it on each sample: the configuration's first
// two lines point at the drop file, the caller is on the sample's COM port (a
// FIFO that stays open and silent), the sysop's screen is a terminal.
TEST_P(StartTest, BuiltDoorShowsTheSampleCallerOnTheStatusBar) {
    const StartCase c = StartCases()[GetParam()];
    for (const char* name : c.samples)
        Write(name, ReadWhole(fs::path(RAFFLETON_SOURCE_DIR) / "examples/dropfiles" / name));
    Write("RAFFLE.CFG", std::string(c.type) + "\r\n" + dir_.string() +
                            "\r\nThe Test BBS\r\nThe Sysop\r\n0\r\nDAY=1\r\nWEEK=3\r\n"
                            "MONTH=10\r\nTOTAL=25\r\nSTART=01/01/2000\r\nEND=12/31/2099\r\n");
    ASSERT_EQ(::mkfifo((dir_ / "line").c_str(), 0600), 0);
    // The shell around the door keeps its exit status in a file: tmux may lose
    // a pane's status when the terminal closes first.
    const std::string line = c.port ? " --com" + std::to_string(c.port) + "=stdio" : "";
    const std::string door =
        std::string(RAFFLETON_BINARY) + line + " --console=tty RAFFLE.CFG <>line >/dev/null";
    testsupport::TmuxSession t("/bin/sh -c '" + door + "; echo $? >status'", dir_.string());
    ASSERT_TRUE(t.wait_for(c.bar.back())) << t.screen_text();
    std::vector<std::string> rows = t.screen();
    ASSERT_GE(rows.size(), 25u) << t.screen_text();
    const std::string bar = rows[23] + "\n" + rows[24];
    for (const std::string& text : c.bar) EXPECT_THAT(bar, ::testing::HasSubstr(text));
    t.send_keys("F9");
    std::string status;
    for (int i = 0; i < 200 && status.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = ReadWhole(dir_ / "status");
    }
    EXPECT_EQ(status, "0\n") << t.screen_text();
}

INSTANTIATE_TEST_SUITE_P(Samples, StartTest, ::testing::Range(size_t(0), StartCases().size()),
                         [](const auto& info) {
                             std::string name = StartCases()[info.param].samples[0];
                             return name.substr(0, name.find('.'));
                         });

} // namespace
