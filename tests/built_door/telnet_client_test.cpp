// The door as the telnet server (--com1=telnetd:fd:N) with a real telnet
// client in a real terminal: the client goes to character mode and leaves the
// echo to the door, so a key reaches the door without Enter and every typed
// character is on the caller's screen once; and the terminal, a UTF-8 one,
// shows the door's CP437 art as the PC does.
#include "tests/support/door_process.h"
#include "tests/support/drop_file.h"
#include "tests/support/scratch.h"
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::DoorProcess;
using testsupport::ScratchDir;
using testsupport::TmuxSession;

std::string DoorSys() {
    return testsupport::DoorSys({{1, "COM1:"},
                                 {2, "38400"},
                                 {4, "2"},
                                 {10, "Tess Telnet"},
                                 {19, "30"},
                                 {20, "GR"},
                                 {36, "Tess"}});
}

// A listening socket on the loopback and its port.
int Listen(int& port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port = ntohs(addr.sin_port);
    return listener;
}

// The door as the telnet server on the connection that a client makes to
// `listener` (closed then): null when none came within 10 s.
std::unique_ptr<DoorProcess> DoorForClient(int listener, const ScratchDir& dir) {
    pollfd p{listener, POLLIN, 0};
    int conn = poll(&p, 1, 10000) == 1 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    close(listener);
    if (conn < 0) return nullptr;
    DoorProcess::Options o = testsupport::BuiltDoor(dir.path());
    o.caller_fd = 3;
    o.given_fd = conn;
    auto door = std::make_unique<DoorProcess>(
        std::vector<std::string>{"--com1=telnetd:fd:3", "--console=none", "RAFFLE.CFG"}, o);
    close(conn); // the door's copy is the caller's connection now
    return door;
}

TEST(TelnetClient, GetsCharacterModeAndOneEcho) {
    if (system("command -v telnet >/dev/null 2>&1") != 0) GTEST_SKIP() << "no telnet client";
    ScratchDir dir;
    dir.write("RAFFLE.CFG",
              "GAP\n" + dir.path() + "\nTest BBS\nSysop Name\n0\nSTART=1/1/2000\nEND=12/31/2037\n");
    dir.write("DOOR.SYS", DoorSys());

    int port = 0;
    int listener = Listen(port);
    ASSERT_GE(listener, 0);
    TmuxSession client("telnet 127.0.0.1 " + std::to_string(port), dir.path());
    std::unique_ptr<DoorProcess> started = DoorForClient(listener, dir);
    ASSERT_TRUE(started) << client.screen_text();
    DoorProcess& door = *started;

    ASSERT_TRUE(client.wait_for("Enter address line one:")) << client.screen_text();
    client.send_text("1 Elm St");
    // Character mode: the door has the keys before Enter, and echoes them.
    ASSERT_TRUE(client.wait_for("Enter address line one: 1 Elm St")) << client.screen_text();
    client.send_keys("Enter");
    for (const char* answer : {"Apt 2", "Springfield, IL", "62701", "555-0100"}) {
        client.send_text(answer);
        client.send_keys("Enter");
    }
    ASSERT_TRUE(client.wait_for("Press any key.....")) << client.screen_text();
    // One key, no Enter, ends the visit.
    client.send_text("x");
    ASSERT_TRUE(client.wait_for("Thanks!")) << client.screen_text();
    EXPECT_EQ(door.finish(), 0) << door.err();
    std::string screen = client.screen_text();
    // Each answer is there once: the client did not echo it as well.
    for (const char* echoed : {"Enter address line one: 1 Elm St\n", "Apt 2\n", "62701\n"})
        EXPECT_NE(screen.find(echoed), std::string::npos) << echoed << "\n" << screen;
    // (Doubled, "1 Elm St" would read "11  EEllmm  SStt"; the pane's closing line
    // carries a clock, so a bare "11" proves nothing.)
    EXPECT_EQ(screen.find("11  EE"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("EEll"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Your newly selected ticket number is 1"), std::string::npos) << screen;
    EXPECT_TRUE(client.wait_for("Connection closed by foreign host.")) << client.screen_text();
}

// CP437 art through a real telnet client in a UTF-8 tmux pane: the door
// finds the terminal speaks UTF-8 and the pane shows every glyph in its cell.
TEST(TelnetClient, AUtf8TerminalShowsTheArt) {
    if (system("command -v telnet >/dev/null 2>&1") != 0) GTEST_SKIP() << "no telnet client";
    ScratchDir dir;
    dir.write("RAFFLE.CFG", "GAP\n" + dir.path() +
                                "\nTest BBS\nSysop Name\n0\nSTART=1/1/2000\nEND=12/31/2037\n"
                                "INTRO=ART.ANS\nLOG=raffle.log\n");
    dir.write("DOOR.SYS", DoorSys());
    std::string art = "\x1b[2J\x1b[H\x1b[1;37;40m\xc9" + std::string(78, '\xcd') + "\xbb";
    art += "\x1b[2;1H\x1b[0;33;40m\xba \xb0\xb1\xb2\xdb\xdc\xdf \x03\x04\x05\x06\x10\x11\x18\x19 "
           "\x82\x85\x9b\xe1 \xda\xc4\xbf\xc0\xc4\xd9" +
           std::string(50, ' ') + "\xba";
    art +=
        "\x1b[3;1H\x1b[1;37;40m\xc8" + std::string(78, '\xcd') + "\xbc\x1b[0m\x1b[5;1Hend of art\n";
    dir.write("ART.ANS", art);

    int port = 0;
    int listener = Listen(port);
    ASSERT_GE(listener, 0);
    auto pane = std::make_unique<TmuxSession>(
        "LANG=C.UTF-8 telnet 127.0.0.1 " + std::to_string(port), dir.path());
    TmuxSession& client = *pane;
    std::unique_ptr<DoorProcess> started = DoorForClient(listener, dir);
    ASSERT_TRUE(started) << client.screen_text();
    DoorProcess& door = *started;

    ASSERT_TRUE(client.wait_for("end of art")) << client.screen_text();
    std::vector<std::string> rows = client.screen();
    ASSERT_GE(rows.size(), 3u);
    std::string bar;
    for (int i = 0; i < 78; ++i) bar += "\u2550";
    EXPECT_EQ(rows[0], "\u2554" + bar + "\u2557") << client.screen_text();
    EXPECT_EQ(rows[1], "\u2551 \u2591\u2592\u2593\u2588\u2584\u2580 "
                       "\u2665\u2666\u2663\u2660\u25ba\u25c4\u2191\u2193 "
                       "\u00e9\u00e0\u00a2\u00df \u250c\u2500\u2510\u2514\u2500\u2518" +
                           std::string(50, ' ') + "\u2551")
        << client.screen_text();
    EXPECT_EQ(rows[2], "\u255a" + bar + "\u255d") << client.screen_text();
    EXPECT_EQ(client.screen_text().find("\ufffd"), std::string::npos) << client.screen_text();
    pane.reset(); // the caller goes: the door sees the hang-up
    EXPECT_EQ(door.finish(), 0);
    std::string log = dir.read("raffle.log");
    EXPECT_NE(log.find("UTF-8"), std::string::npos) << log;
}

} // namespace
