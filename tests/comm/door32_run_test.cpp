// The built door on the telnet connection a DOOR32.SYS names: the caller's
// socket inherited as descriptor 8, no machine option for it, the whole visit
// driven from the caller's side with the telnet protocol on top.
#include "support/line_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string IAC = "\xFF", WILL = "\xFB", DO = "\xFD", SB = "\xFA", SE = "\xF0";

class Door32Run : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        char tmpl[] = "/tmp/door32_run_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::ofstream(dir_ / "RAFFLE.CFG", std::ios::binary)
            << "DOOR32\n"
            << dir_.string() << "\nTest BBS\nSysop Name\n0\n"
            << "START=1/1/2000\nEND=12/31/2037\nDAY=5\n";
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {caller_, log_})
            if (fd >= 0) close(fd);
        fs::remove_all(dir_);
    }
    void drop_file(const std::string& handle) {
        std::ofstream(dir_ / "door32.sys", std::ios::binary)
            << "2\r\n"
            << handle << "\r\n0\r\nTest BBS 1.0\r\n7\r\nJane Doe\r\nJane\r\n20\r\n45\r\n1\r\n"
            << "3\r\n\r\n";
    }

    // Starts the door with the door's end of a socket pair as descriptor 8
    // and its standard error on a pipe the test reads.
    void start() {
        int sv[2], err[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        ASSERT_EQ(pipe(err), 0);
        caller_ = sv[0];
        log_ = err[0];
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            close(caller_); // or the caller's hang-up never reaches the door
            close(log_);
            dup2(sv[1], 8);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err[1], 2);
            if (chdir(dir_.c_str()) != 0) _exit(97);
            // With the FOSSIL driver loaded, it too reaches the line put on
            // the descriptor.
            std::vector<const char*> argv = {RAFFLETON_BINARY, "--console=none"};
            if (GetParam()) argv.push_back("--fossil");
            argv.push_back("RAFFLE.CFG");
            argv.push_back(nullptr);
            execv(RAFFLETON_BINARY, const_cast<char* const*>(argv.data()));
            _exit(98);
        }
        close(sv[1]);
        close(err[1]);
    }

    // Reads what the door sends until `text` has arrived (false after 10 s).
    bool expect(const std::string& text) {
        return testsupport::read_until(caller_, got_, seen_, text);
    }
    // Sends bytes as separate writes, so that the door may read them apart.
    void type(const std::string& s) {
        ASSERT_EQ(write(caller_, s.data(), s.size()), ssize_t(s.size()));
        usleep(5000);
    }
    // The door's exit code (-1 when it did not end within 10 s, or by a signal).
    int finish() { return testsupport::wait_exit(pid_); }
    std::string log() {
        std::string s;
        char buf[4096];
        for (ssize_t n; (n = read(log_, buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
        return s;
    }

    fs::path dir_;
    int caller_ = -1, log_ = -1;
    pid_t pid_ = -1;
    std::string got_;
    size_t seen_ = 0;
};

TEST_P(Door32Run, WholeVisitOverTelnetOnDescriptor8) {
    drop_file("8");
    start();
    // The client's own negotiation, as it arrives after the BBS's: window
    // size, its will to echo, split in the middle of a subnegotiation.
    type(IAC + WILL + "\x1F" + IAC + SB + "\x1F\x00"s);
    type("\x50\x00\x18"s + IAC + SE + IAC + DO + "\x01");
    ASSERT_TRUE(expect("Enter address line one: ")) << got_;
    // Enter as CR NUL and as CR LF; a 0xFF typed by the caller comes doubled.
    type("1 Elm St" + IAC + IAC + "\r\0"s);
    type("\r\n");
    type("Springfield, IL\r\n62701\r\0"s);
    type("555-0100\r\n");
    ASSERT_TRUE(expect("Your newly selected ticket number is 1\n\r")) << got_;
    ASSERT_TRUE(expect("Press any key.....")) << got_;
    type("x");
    ASSERT_TRUE(expect("Thanks!\n\r")) << got_;
    EXPECT_EQ(finish(), 0) << log();
    EXPECT_NE(got_.find("Welcome Jane\n\r"), std::string::npos) << got_;
    EXPECT_NE(got_.find("\x1b[0;"), std::string::npos); // ANSI: emulation 1
    EXPECT_NE(got_.find("1 Elm St\xFF\xFF\n\r"), std::string::npos) << got_;
    // Apart from that echo the door sent no telnet command: it answered nothing.
    std::string rest = got_;
    rest.erase(rest.find("\xFF\xFF"), 2);
    EXPECT_EQ(rest.find('\xFF'), std::string::npos) << got_;
    // The caller's record holds the address as typed, with one 0xFF.
    std::ifstream users(dir_ / "RTUSER.DAT", std::ios::binary);
    std::string record((std::istreambuf_iterator<char>(users)), std::istreambuf_iterator<char>());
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
    EXPECT_NE(text.find("\u25A0 ERROR: " + dir_.string() +
                        "/DOOR32.SYS: comm handle 9 is not an open descriptor!\n"),
              std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(Paths, Door32Run, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fossil" : "Uart"; });

} // namespace
