// The recipes of docs/WIRING.md, each run the way its BBS runs the door: the
// example configuration from examples/bbs/<bbs>/ in the contest's directory,
// a drop file in that BBS's own layout and file name in a node directory of
// its own, the command line of the recipe with the BBS's codes filled in, and
// the caller's connection handed over as that BBS hands it over (a socket
// under a descriptor the drop file names, a socket or a pseudo-terminal as
// standard input and output, a serial device, a socat, inetd or systemd
// listener, with a real telnet client for the listeners that take TCP).
// Every visit is a first visit: the caller registers and takes ticket 1.
#include "tests/support/door_process.h"
#include "tests/support/drop_file.h"
#include "tests/support/line_io.h"
#include "tests/support/scratch.h"
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& p) {
    return testsupport::read_file(p.string());
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// DOOR32.SYS as the socket-passing BBSes write it: comm type 2 (telnet), the
// socket's descriptor, the rate, the BBS's name and version, then the caller.
std::string Door32Sys(int handle, const std::string& bbs, const std::string& rate) {
    return testsupport::DropFile(11, {{1, "2"},
                                      {2, std::to_string(handle)},
                                      {3, rate},
                                      {4, bbs},
                                      {5, "12"},
                                      {6, "Jane Doe"},
                                      {7, "Jane"},
                                      {8, "20"},
                                      {9, "45"},
                                      {10, "1"},
                                      {11, "1"}});
}

// DOOR.SYS in the common 52-line layout: port, rate, node, the caller's name,
// city and phone, security, minutes left, GR, the alias on line 36.
std::string DoorSys(const std::string& port, const std::string& rate) {
    return testsupport::DropFile(52, {{1, port},
                                      {2, rate},
                                      {3, "8"},
                                      {4, "1"},
                                      {5, rate},
                                      {6, "Y"},
                                      {7, "Y"},
                                      {8, "Y"},
                                      {9, "Y"},
                                      {10, "JANE DOE"},
                                      {11, "SPRINGFIELD, IL"},
                                      {12, "555-0100"},
                                      {13, "555-0100"},
                                      {14, ""},
                                      {15, "20"},
                                      {18, "2700"},
                                      {19, "45"},
                                      {20, "GR"},
                                      {21, "24"},
                                      {22, "Y"},
                                      {36, "Jane"}});
}

// How the caller reaches the door.
enum class Handover {
    None,          // the caller connects to a listener the test starts
    SocketOnFd,    // a socket under the descriptor `fd`, standard I/O elsewhere
    SocketAsStdio, // a socket as descriptors 0, 1 and 2 (and `fd` when >= 0)
    PtyAsStdio,    // a pseudo-terminal as 0, 1 and 2, the controlling terminal
    PtyDevice,     // a pseudo-terminal the door opens by name, as a serial line
};

class Recipes : public ::testing::Test {
  protected:
    ~Recipes() override {
        if (connection_ >= 0) close(connection_);
    }
    void SetUp() override {
        contest_ = root_ / "contest";
        fs::create_directories(contest_);
    }

    // The example folder examples/bbs/<bbs>/ copied into the contest's
    // directory, as its notes tell the sysop to do.
    void CopyExample(const std::string& bbs) {
        fs::copy(fs::path(RAFFLETON_SOURCE_DIR) / "examples" / "bbs" / bbs, contest_,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // The command line as docs/WIRING.md and the example's notes give it.
    void ExpectDocumented(const std::string& bbs, const std::string& command) {
        std::string guide = ReadFile(fs::path(RAFFLETON_SOURCE_DIR) / "docs" / "WIRING.md");
        EXPECT_NE(guide.find(command), std::string::npos) << "docs/WIRING.md lacks: " << command;
        std::string notes =
            ReadFile(fs::path(RAFFLETON_SOURCE_DIR) / "examples" / "bbs" / bbs / "NOTES");
        EXPECT_NE(notes.find(command), std::string::npos) << bbs << "/NOTES lacks: " << command;
    }

    // Runs `argv` in the contest's directory (the recipe's start-up
    // directory), with the caller handed over as `how`. The door's standard
    // error goes to a pipe the test reads, unless it is the caller's line.
    void Start(std::vector<std::string> argv, Handover how, int fd = -1) {
        testsupport::DoorProcess::Options o;
        o.binary = argv.front();
        argv.erase(argv.begin());
        o.cwd = contest_.string();
        o.out_path = "/dev/null";
        o.own_session = true;
        o.env = {std::string("PATH=") + RAFFLETON_BUILD_DIR + ":" + std::getenv("PATH")};
        // A pseudo-terminal is raw, so that what the caller types reaches
        // the door as typed.
        o.pty = o.pty_raw = how == Handover::PtyAsStdio || how == Handover::PtyDevice;
        if (how == Handover::SocketOnFd) {
            o.caller_fd = fd;
        } else if (how == Handover::SocketAsStdio || how == Handover::PtyAsStdio) {
            o.caller_is_stdio = o.caller_is_stderr = true;
            if (fd > 2) o.caller_fd = fd;
        } else if (how == Handover::PtyDevice) {
            // The BBS holds its line open while the door runs.
            o.pty_by_name = true;
            for (std::string& a : argv)
                if (auto at = a.find("/dev/ttyS0"); at != std::string::npos)
                    a.replace(at, 10, "{pty}");
        }
        door_ = std::make_unique<testsupport::DoorProcess>(argv, o);
        if (how != Handover::None) caller_ = door_->caller();
    }

    // The caller's first visit, as the door asks: the registration, ticket 1,
    // a key at the closing prompt; the door then ends with exit code 0 (when
    // the process started is the door's, not a listener's). `enter` is what
    // the caller's terminal sends for the Enter key.
    void FirstVisit(const std::string& greeting, const std::string& enter, const std::string& name,
                    bool started_the_door = true) {
        ASSERT_TRUE(Expect(greeting)) << got_;
        ASSERT_TRUE(Expect("Enter address line one: ")) << got_;
        for (const char* answer : {"1 Elm St", "", "Springfield, IL", "62701", "555-0100"}) {
            Type(std::string(answer) + enter);
        }
        ASSERT_TRUE(Expect("Your newly selected ticket number is 1")) << got_;
        ASSERT_TRUE(Expect("Press any key.....")) << got_;
        Type("x");
        ASSERT_TRUE(Expect("Thanks!")) << got_;
        if (started_the_door) {
            EXPECT_EQ(door_->finish(10), 0) << Log();
        }
        ExpectRegistered(name);
    }

    // The caller registered under the drop file's name, with ticket 1, in
    // the contest files and in the example's log (LOG=RAFFLE.LOG).
    void ExpectRegistered(const std::string& name) {
        std::string users = ReadFile(contest_ / "RTUSER.DAT");
        EXPECT_EQ(users.size(), 288u);
        EXPECT_NE(users.find(name), std::string::npos);
        EXPECT_NE(users.find("Springfield, IL"), std::string::npos);
        std::string log = ReadFile(contest_ / "RAFFLE.LOG");
        EXPECT_NE(log.find(name + ": registered as caller 1"), std::string::npos) << log;
        EXPECT_NE(log.find(name + ": ticket 1 issued"), std::string::npos) << log;
    }

    // A listener started on 127.0.0.1:`port` (Start with Handover::None) and
    // a real telnet client in a terminal of its own, making the first visit
    // as a caller types it: the door is the telnet server, so the client is
    // in character mode and each key is echoed once, by the door.
    void TelnetVisit(int port) {
        ASSERT_TRUE(Listening(port)) << Log();
        testsupport::TmuxSession client("telnet 127.0.0.1 " + std::to_string(port), root_.string());
        ASSERT_TRUE(client.wait_for("Enter address line one:")) << client.screen_text() << Log();
        client.send_text("1 Elm St");
        // Character mode: the door has the keys before Enter, and echoes them.
        ASSERT_TRUE(client.wait_for("Enter address line one: 1 Elm St")) << client.screen_text();
        client.send_keys("Enter");
        for (const char* answer : {"", "Springfield, IL", "62701", "555-0100"}) {
            if (*answer) client.send_text(answer);
            client.send_keys("Enter");
        }
        ASSERT_TRUE(client.wait_for("Press any key.....")) << client.screen_text();
        client.send_text("x");
        ASSERT_TRUE(client.wait_for("Connection closed by foreign host."))
            << client.screen_text() << Log();
        std::string screen = client.screen_text();
        EXPECT_NE(screen.find("Welcome Guest"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Your newly selected ticket number is 1"), std::string::npos)
            << screen;
        // One echo: doubled, "1 Elm St" would read "11  EEllmm  SStt".
        EXPECT_NE(screen.find("Enter address line one: 1 Elm St\n"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("EEll"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("6622"), std::string::npos) << screen;
        ExpectRegistered("GUEST");
    }

    // Whether something listens on 127.0.0.1:`port`, as the kernel's table
    // of TCP sockets says (a connection to find out would start a door).
    static bool Listening(int port) {
        char local[32];
        std::snprintf(local, sizeof local, "0100007F:%04X", port);
        for (int i = 0; i < 1000; ++i) {
            std::string table = ReadFile("/proc/net/tcp");
            std::istringstream lines(table);
            for (std::string line; std::getline(lines, line);) {
                std::istringstream f(line);
                std::string slot, addr, remote, state;
                f >> slot >> addr >> remote >> state;
                if (addr == local && state == "0A") return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    bool Expect(const std::string& text) {
        return testsupport::read_until(caller_, got_, seen_, text);
    }
    void Type(const std::string& s) {
        ASSERT_EQ(write(caller_, s.data(), s.size()), ssize_t(s.size()));
        std::this_thread::sleep_for(5ms);
    }
    std::string Log() {
        door_->collect();
        return door_->err();
    }

    testsupport::ScratchDir scratch_;
    fs::path root_ = scratch_.path(), contest_;
    std::unique_ptr<testsupport::DoorProcess> door_;
    // The caller's end: the line handed over, or a connection to a listener.
    int caller_ = -1, connection_ = -1;
    std::string got_;
    size_t seen_ = 0;
};

// Replaces every `code` in `command` by `value`, as the BBS does with its
// command-line codes.
std::string Fill(std::string command, const std::string& code, const std::string& value) {
    for (size_t at; (at = command.find(code)) != std::string::npos;)
        command.replace(at, code.size(), value);
    return command;
}

std::vector<std::string> Words(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The recipes whose BBS runs the door's command line itself, its codes
// filled in: `code` becomes the path `value` under the test's root, the drop
// file `drop` (under the root) holds `bytes`, and the caller is handed over
// as `how` (on descriptor `fd`).
struct CommandRecipe {
    const char* name;
    const char* example; // the folder under examples/bbs
    const char* command; // as docs/WIRING.md and the example's notes give it
    const char* code;
    const char* value;
    const char* drop;
    std::string bytes;
    Handover how;
    int fd;
    const char* enter;  // what the caller's terminal sends for Enter
    const char* caller; // the name the caller is registered under
};

void PrintTo(const CommandRecipe& r, std::ostream* os) {
    *os << r.name;
}

const CommandRecipe kCommandRecipes[] = {
    // Synchronet: DOOR32.SYS in the node directory, the socket left open under
    // the descriptor on its line 2 (I/O Method: Socket), %f the drop file's path.
    {"Synchronet", "synchronet", "raffleton --console=none --drop=%f RAFFLE.CFG", "%f",
     "sbbs/node1/DOOR32.SYS", "sbbs/node1/DOOR32.SYS",
     Door32Sys(12, "Synchronet BBS for Linux Version 3.20", "115200"), Handover::SocketOnFd, 12,
     "\r\n", "Jane Doe"},
    // ENiGMA: DOOR.SYS naming COM1 in its per-node drop directory; with io
    // "stdio" the door runs on a pseudo-terminal that is its standard input,
    // output and error.
    {"Enigma", "enigma", "raffleton --com1=stdio --console=none --drop={dropFilePath} RAFFLE.CFG",
     "{dropFilePath}", "enigma-bbs/drop/node1/DOOR.SYS", "enigma-bbs/drop/node1/DOOR.SYS",
     DoorSys("COM1:", "57600"), Handover::PtyAsStdio, -1, "\r", "JANE DOE"},
    // WWIV: door32.sys in the instance's temporary directory, naming the
    // socket that is also the door's standard input, output and error.
    {"Wwiv", "wwiv", "raffleton --console=none --drop=%E RAFFLE.CFG", "%E",
     "wwiv/e/1/temp/door32.sys", "wwiv/e/1/temp/door32.sys", Door32Sys(5, "WWIV 5.9", "0"),
     Handover::SocketAsStdio, 5, "\r\n", "Jane Doe"},
    // A DOS BBS under DOSEMU: its DOOR.SYS as a DOS program writes it (upper
    // case names, CR LF, a Ctrl-Z) on a DOSEMU drive the door maps; line 2 of
    // the configuration is the DOS path; the caller is on the serial line the
    // BBS had (a pseudo-terminal the test holds open, for /dev/ttyS0).
    {"DosBbsUnderDosemu", "dosemu",
     "raffleton --drive=C:/srv/dosemu/drive_c --com1=/dev/ttyS0 --console=none RAFFLE.CFG",
     "/srv/dosemu/drive_c", "drive_c", "drive_c/BBS/NODE1/DOOR.SYS",
     DoorSys("COM1:", "28800") + "\x1A", Handover::PtyDevice, -1, "\r", "JANE DOE"},
};

class CommandRecipes : public Recipes, public ::testing::WithParamInterface<CommandRecipe> {};

TEST_P(CommandRecipes, FirstVisit) {
    const CommandRecipe& r = GetParam();
    ExpectDocumented(r.example, r.command);
    CopyExample(r.example);
    WriteFile(root_ / r.drop, r.bytes);
    Start(Words(Fill(r.command, r.code, (root_ / r.value).string())), r.how, r.fd);
    FirstVisit("Welcome Jane", r.enter, r.caller);
}

INSTANTIATE_TEST_SUITE_P(Recipes, CommandRecipes, ::testing::ValuesIn(kCommandRecipes),
                         [](const auto& info) { return std::string(info.param.name); });

// Mystic: its script from the example started with %P, the node's temporary
// directory holding door32.sys; the socket inherited under the number on
// line 2.
TEST_F(Recipes, Mystic) {
    ExpectDocumented("mystic", "/mystic/doors/raffle/raffle.sh %P");
    ExpectDocumented("mystic", "raffleton --console=none --drop=\"$1\" RAFFLE.CFG");
    CopyExample("mystic");
    fs::path temp = root_ / "mystic" / "temp1";
    WriteFile(temp / "door32.sys", Door32Sys(7, "Mystic BBS v1.12 A48", "38400"));
    Start({"sh", (contest_ / "raffle.sh").string(), temp.string() + "/"}, Handover::SocketOnFd, 7);
    FirstVisit("Welcome Jane", "\r\n", "Jane Doe");
}

// Talisman: its script from the example, started with the node number;
// DOOR32.SYS in nodes/node1/ with the socket inherited.
TEST_F(Recipes, Talisman) {
    ExpectDocumented("talisman", "--drop=\"$talisman/nodes/node$1\"");
    CopyExample("talisman");
    // The script's two directories set to this test's.
    std::string script = ReadFile(contest_ / "raffle.sh");
    script =
        Fill(script, "talisman=/talisman\n", "talisman=" + (root_ / "talisman").string() + "\n");
    script =
        Fill(script, "contest=/talisman/doors/raffle\n", "contest=" + contest_.string() + "\n");
    WriteFile(contest_ / "raffle.sh", script);
    WriteFile(root_ / "talisman" / "nodes" / "node1" / "DOOR32.SYS",
              Door32Sys(9, "Talisman v0.50", "38400"));
    Start({"sh", (contest_ / "raffle.sh").string(), "1"}, Handover::SocketOnFd, 9);
    FirstVisit("Welcome Jane", "\r\n", "Jane Doe");
}

// The same recipe with the drop file missing: the message names it as the
// configuration wrote it.
TEST_F(Recipes, DosBbsUnderDosemuNamesTheMissingDropFileAsWritten) {
    CopyExample("dosemu");
    fs::create_directories(root_ / "drive_c");
    Start(
        {"raffleton", "--drive=C:" + (root_ / "drive_c").string(), "--console=none", "RAFFLE.CFG"},
        Handover::SocketOnFd, 3);
    EXPECT_EQ(door_->finish(10), 1);
    std::string log = Log();
    EXPECT_NE(log.find("C:\\BBS\\NODE1\\DOOR.SYS not found!"), std::string::npos) << log;
}

// A TCP port on 127.0.0.1 that nothing uses now.
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    close(s);
    return ntohs(addr.sin_port);
}

bool Have(const std::string& command) {
    return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// The value of `key=` in a systemd unit file, or empty.
std::string UnitValue(const std::string& unit, const std::string& key) {
    std::istringstream lines(unit);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

// A bare socat listener, the example's script with real socat, listening on
// a Unix socket instead of TCP port 2323: the escaped colons reach the door.
TEST_F(Recipes, SocatListener) {
    ExpectDocumented(
        "listener",
        "EXEC:\"raffleton --com1=telnetd\\:fd\\:3 --console=none RAFFLE.CFG\",fdin=3,fdout=3");
    CopyExample("listener");
    fs::path sock = root_ / "listen.sock";
    std::string script = ReadFile(contest_ / "raffle-socat");
    // The recipe to try the door out takes callers from this machine only.
    ASSERT_NE(script.find("TCP-LISTEN:2323,bind=127.0.0.1,reuseaddr,fork"), std::string::npos);
    script = Fill(script, "TCP-LISTEN:2323,bind=127.0.0.1,reuseaddr,fork",
                  "UNIX-LISTEN:" + sock.string() + ",fork");
    WriteFile(contest_ / "raffle-socat", script);
    // socat in a process group of its own, ended at the test's end.
    Start({"sh", (contest_ / "raffle-socat").string()}, Handover::None);
    caller_ = connection_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    bool connected = false;
    for (int i = 0; i < 500 && !connected; ++i) {
        connected = connect(caller_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (!connected) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(connected) << Log();
    // The door is the telnet server: it asks for character mode.
    ASSERT_TRUE(Expect("\xFF\xFB\x01")) << got_ << Log(); // IAC WILL ECHO
    FirstVisit("Welcome Guest", "\r\n", "GUEST", false);
}

// inetd: Debian's openbsd-inetd on a configuration file of its own, holding
// the example's line with the port on 127.0.0.1, this test's user for the
// system user raffle and the contest's directory for /srv/raffle; a real
// telnet client makes the visit. (-E keeps PATH, which finds the built door;
// an installed one is found without it.)
TEST_F(Recipes, InetdListener) {
    // /usr/sbin is not on every user's PATH.
    const std::string inetd = fs::exists("/usr/sbin/inetd") ? "/usr/sbin/inetd" : "inetd";
    if (!Have(inetd) || !Have("telnet")) GTEST_SKIP() << "needs openbsd-inetd and telnet";
    const std::string recipe = "2323 stream tcp nowait raffle /bin/sh sh /srv/raffle/raffle-inetd";
    ExpectDocumented("listener", recipe);
    CopyExample("listener");
    ASSERT_NE(ReadFile(contest_ / "inetd.conf").find(recipe + "\n"), std::string::npos);
    int port = FreePort();
    ASSERT_GT(port, 0);
    std::string line = Fill(recipe, "2323 ", "127.0.0.1:" + std::to_string(port) + " ");
    line = Fill(line, " raffle ", std::string(" ") + getpwuid(geteuid())->pw_name + " ");
    line = Fill(line, "/srv/raffle", contest_.string());
    WriteFile(root_ / "inetd.conf", line + "\n");
    Start({inetd, "-i", "-E", (root_ / "inetd.conf").string()}, Handover::None);
    TelnetVisit(port);
}

// systemd: the example's socket unit and its service, run the way systemd
// runs them by systemd-socket-activate: one service for each connection
// (Accept=yes) with the socket as standard input and output (--inetd), the
// unit's command line in its working directory; the listener on 127.0.0.1.
TEST_F(Recipes, SystemdSocketUnit) {
    if (!Have("systemd-socket-activate") || !Have("telnet"))
        GTEST_SKIP() << "needs systemd-socket-activate and telnet";
    ExpectDocumented("listener", "systemctl enable --now raffle.socket");
    CopyExample("listener");
    std::string socket_unit = ReadFile(contest_ / "raffle.socket");
    std::string service = ReadFile(contest_ / "raffle@.service");
    EXPECT_EQ(UnitValue(socket_unit, "ListenStream"), "2323");
    EXPECT_EQ(UnitValue(socket_unit, "Accept"), "yes");
    EXPECT_EQ(UnitValue(service, "StandardInput"), "socket");
    EXPECT_EQ(UnitValue(service, "StandardOutput"), "socket");
    EXPECT_EQ(UnitValue(service, "WorkingDirectory"), "/srv/raffle");
    std::vector<std::string> command = Words(UnitValue(service, "ExecStart"));
    ASSERT_FALSE(command.empty());
    ASSERT_EQ(command[0], "/usr/bin/raffleton");
    command[0] = RAFFLETON_BINARY;
    int port = FreePort();
    ASSERT_GT(port, 0);
    std::vector<std::string> argv = {"systemd-socket-activate", "--inetd", "--accept",
                                     "--listen=127.0.0.1:" + std::to_string(port)};
    argv.insert(argv.end(), command.begin(), command.end());
    Start(argv, Handover::None);
    TelnetVisit(port);
}

} // namespace
