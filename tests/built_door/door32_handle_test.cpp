// The built door on the telnet connection a DOOR32.SYS names: the caller's
// socket inherited as descriptor 8, no machine option for it, the whole visit
// driven from the caller's side with the telnet protocol on top.
#include "tests/support/door_process.h"
#include "tests/support/drop_file.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string IAC = "\xFF", WILL = "\xFB", DO = "\xFD", SB = "\xFA", SE = "\xF0";

class Door32Run : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        dir_.write("RAFFLE.CFG", "DOOR32\n" + dir_.path() + "\nTest BBS\nSysop Name\n0\n" +
                                     "START=1/1/2000\nEND=12/31/2037\nDAY=5\n");
    }
    void drop_file(const std::string& handle) {
        dir_.write("door32.sys", testsupport::DropFile(12, {{1, "2"},
                                                            {2, handle},
                                                            {3, "0"},
                                                            {4, "Test BBS 1.0"},
                                                            {5, "7"},
                                                            {6, "Jane Doe"},
                                                            {7, "Jane"},
                                                            {8, "20"},
                                                            {9, "45"},
                                                            {10, "1"},
                                                            {11, "3"},
                                                            {12, ""}}));
    }

    // Starts the door with the door's end of a socket pair as descriptor 8
    // and its standard error on a pipe the test reads.
    void start() {
        testsupport::DoorProcess::Options o = testsupport::BuiltDoor(dir_.path());
        o.caller_fd = 8;
        o.out_path = "/dev/null";
        // With the FOSSIL driver loaded, it too reaches the line put on the
        // descriptor.
        std::vector<std::string> args = {"--console=none"};
        if (GetParam()) args.push_back("--fossil");
        args.push_back("RAFFLE.CFG");
        door_ = std::make_unique<testsupport::DoorProcess>(args, o);
    }

    // Reads what the door sends until `text` has arrived (false after 10 s).
    bool expect(const std::string& text) { return door_->expect(text); }
    // Sends bytes as separate writes, so that the door may read them apart.
    void type(const std::string& s) { ASSERT_TRUE(door_->type(s)); }
    // The door's exit code (-1 when it did not end within 10 s, or by a signal).
    int finish() { return door_->finish(10); }
    std::string log() { return door_->err(); }

    testsupport::ScratchDir dir_;
    std::unique_ptr<testsupport::DoorProcess> door_;
};

TEST_P(Door32Run, WholeVisitOverTelnetOnDescriptor8) {
    drop_file("8");
    start();
    // The client's own negotiation, as it arrives after the BBS's: window
    // size, its will to echo, split in the middle of a subnegotiation.
    type(IAC + WILL + "\x1F" + IAC + SB + "\x1F\x00"s);
    type("\x50\x00\x18"s + IAC + SE + IAC + DO + "\x01");
    ASSERT_TRUE(expect("Enter address line one: ")) << door_->received();
    // Enter as CR NUL and as CR LF; a 0xFF typed by the caller comes doubled.
    type("1 Elm St" + IAC + IAC + "\r\0"s);
    type("\r\n");
    type("Springfield, IL\r\n62701\r\0"s);
    type("555-0100\r\n");
    ASSERT_TRUE(expect("Your newly selected ticket number is 1\n\r")) << door_->received();
    ASSERT_TRUE(expect("Press any key.....")) << door_->received();
    type("x");
    ASSERT_TRUE(expect("Thanks!\n\r")) << door_->received();
    EXPECT_EQ(finish(), 0) << log();
    EXPECT_NE(door_->received().find("Welcome Jane\n\r"), std::string::npos) << door_->received();
    EXPECT_NE(door_->received().find("\x1b[0;"), std::string::npos); // ANSI: emulation 1
    EXPECT_NE(door_->received().find("1 Elm St\xFF\xFF\n\r"), std::string::npos)
        << door_->received();
    // Apart from that echo the door sent no telnet command: it answered nothing.
    std::string rest = door_->received();
    rest.erase(rest.find("\xFF\xFF"), 2);
    EXPECT_EQ(rest.find('\xFF'), std::string::npos) << door_->received();
    // The caller's record holds the address as typed, with one 0xFF.
    std::string record = dir_.read("RTUSER.DAT");
    EXPECT_EQ(record.size(), 288u);
    EXPECT_NE(record.find("1 Elm St\xFF"s + '\0'), std::string::npos);
    EXPECT_NE(record.find("Springfield, IL"), std::string::npos);
}

TEST_P(Door32Run, HandleThatIsNotOpenIsRefused) {
    drop_file("9");
    start();
    EXPECT_EQ(finish(), 1);
    // The directory as the configuration wrote it; the file as the door names it.
    const std::string text = log();
    EXPECT_NE(text.find("\u25A0 ERROR: " + dir_.path() +
                        "/DOOR32.SYS: comm handle 9 is not an open descriptor!\n"),
              std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(Paths, Door32Run, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fossil" : "Uart"; });

} // namespace
