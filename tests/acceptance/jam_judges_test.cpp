// The winner notice in a JAM base, judged by programs nobody here wrote:
// Debian's jamnntpd (an NNTP server over JAM bases) serves the notice on
// loopback, and crashmail (a tosser) tosses messages made with its crashwrite
// into the same base before and after the door's notice, with reply linking
// on, so that it reads every header of the base as it goes. The built door
// draws the winner and posts; the project's own reader (rtcheck --jam, and
// TBJamRead) reads the base back whole.
//
// Two habits of the judges shape the tests. jamnntpd 1.3 as Debian builds it
// for 64-bit machines serves only the first article of a base rightly (of
// 1, 2, 3 and 4 messages it served 0, 1, 1 and 2, whoever wrote them), so it
// judges a notice that is the first message of its base, with a tossed one
// after it. crashmail writes index CRCs of its own, not the JAM rule's; the
// door's CRCs are held to the rule, crashmail's only noted.
#include "tests/acceptance/harness.h"

#include "bbsdata/jam.h"
#include "pc/dosfile.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace acceptance {
namespace {

const std::string kOver = "START=01/01/2000\nEND=12/31/2000\n";

// A shell command's output (with standard error) and its exit status.
struct Ran {
    std::string out;
    int status = -1;
};
Ran Shell(const std::string& command) {
    std::string all = testsupport::run_capture("(" + command + ") 2>&1; echo \"rc=$?\"");
    Ran r;
    size_t at = all.rfind("rc=");
    if (at != std::string::npos) {
        r.status = std::atoi(all.c_str() + at + 3);
        r.out = all.substr(0, at);
    }
    return r;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool Judge(const char* program) {
    return Shell(std::string("command -v ") + program).status == 0;
}

// The JAM base of the tests, where crashmail and the doors meet.
class Area {
  public:
    explicit Area(const Scratch& d) : d_(d), base_((d / "msgs/raffle")) {
        ::mkdir((d / "msgs").c_str(), 0755);
        for (const char* sub : {"inb", "outb", "pkt", "tmp"}) ::mkdir((d / sub).c_str(), 0755);
        std::string dir = d.path();
        d.write("cm.prefs", "SYSOP \"The Sysop\"\n"
                            "LOGFILE \"" +
                                dir +
                                "/cm.log\"\nLOGLEVEL 6\n"
                                "DUPEFILE \"" +
                                dir +
                                "/cm.dupes\" 200\nDUPEMODE IGNORE\n"
                                "STATSFILE \"" +
                                dir +
                                "/cm.stats\"\nDEFAULTZONE 2\n"
                                "INBOUND \"" +
                                dir + "/inb\"\nOUTBOUND \"" + dir +
                                "/outb\"\n"
                                "TEMPDIR \"" +
                                dir + "/tmp\"\nCREATEPKTDIR \"" + dir +
                                "/tmp\"\n"
                                "PACKETDIR \"" +
                                dir +
                                "/outb\"\n"
                                "JAM_LINK\n"
                                "AKA 2:200/1.0\nDOMAIN \"FidoNet\"\n"
                                "NODE 2:200/2.0 \"\" \"\" AUTOADD\n"
                                "AREA \"BAD\" 2:200/1.0 JAM \"" +
                                dir +
                                "/msgs/bad\"\n"
                                "AREA \"RAFFLE\" 2:200/1.0 JAM \"" +
                                base_ + "\"\n");
    }
    const std::string& base() const { return base_; }

    // One echomail message written with crashwrite and tossed by crashmail.
    void Toss(const std::string& to, const std::string& subject, const std::string& text) {
        d_.write("toss.txt", text);
        Ran w = Shell("crashwrite DIR " + Quote((d_ / "pkt")) +
                      " FROMNAME 'Tosser Tom' FROMADDR 2:200/2 TONAME " + Quote(to) + " SUBJECT " +
                      Quote(subject) + " AREA RAFFLE TEXT " + Quote((d_ / "toss.txt")));
        ASSERT_EQ(w.status, 0) << w.out;
        Ran t = Shell("crashmail SETTINGS " + Quote((d_ / "cm.prefs")) + " TOSSDIR " +
                      Quote((d_ / "pkt")) + " NOSECURITY");
        ASSERT_EQ(t.status, 0) << t.out;
        ASSERT_NE(t.out.find("Area RAFFLE -- 1 messages"), std::string::npos) << t.out;
        ASSERT_NE(t.out.find("Linking JAM area RAFFLE"), std::string::npos) << t.out;
        ASSERT_EQ(t.out.find("Bad messages:      1"), std::string::npos) << t.out;
    }

    TBJAMBASE Read() const {
        pc::install_test_machine();
        TBJAMBASE b;
        char error[512];
        EXPECT_EQ(TBJamRead(base_.c_str(), b, error, sizeof error), TBJAM_OK) << error;
        EXPECT_TRUE(b.Problems.empty()) << b.Problems.front();
        return b;
    }

  private:
    const Scratch& d_;
    std::string base_;
};

// A contest over, in its own directory: `winner` holds its only ticket.
void SetUpContest(const Scratch& d, const std::string& base, const std::string& winner,
                  const std::string& notice) {
    d.write("RAFFLE.CFG", Config("GAP", ".", "MSG=NOTICE.TXT\nJAM=" + base + "\n" + kOver));
    d.write("DOOR.SYS", DoorSys{}.text());
    Caller w{winner, "1 Prize Road", "", "Winnerville, ZZ", "11111", "555-0111", 0, 0, 0, 0, 1};
    d.write("RTUSER.DAT", CallerRecordBytes(w));
    d.write("RTTICKET.DAT", TicketHeaderBytes(kNoWinner, 1) + TicketEntryBytes(1, 946684800));
    d.write("NOTICE.TXT", notice);
}

Start OnASocket() {
    Start s;
    s.line = Start::Line::Socket;
    s.terminal = false;
    return s;
}

// The caller's part of a drawing visit: the winner's line, then the key.
void FinishVisit(Door& door, const std::string& winner, int exit_code = 0) {
    ASSERT_TRUE(door.caller()->wait_for(winner + " wins on 1 entries!", 90s))
        << door.caller()->screen_text() << door.console_log();
    ASSERT_TRUE(door.caller()->wait_for("Press any key.....")) << door.caller()->screen_text();
    door.caller()->type("x");
    EXPECT_EQ(door.wait_exit(), exit_code) << door.console_log();
}

// ---- NNTP over loopback ----

int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(s);
        return -1;
    }
    ::close(s);
    return ntohs(a.sin_port);
}

// jamnntpd serving the base as group RAFFLE on a loopback port, for the life
// of the object.
class NntpServer {
  public:
    NntpServer(const Scratch& d, const std::string& base) {
        d.write("nntp.groups", "RAFFLE A 2:200/1.0 " + base + "\n");
        d.write("nntp.allow", "127.0.0.1 A A\n");
        d.write("nntp.users", "");
        port_ = FreePort();
        std::vector<std::string> args = {
            "jamnntpd",          "-port",     std::to_string(port_), "-groups",
            (d / "nntp.groups"), "-allow",    (d / "nntp.allow"),    "-users",
            (d / "nntp.users"),  "-xlat",     "/etc/jamnntpd.xlat",  "-logfile",
            (d / "nntp.log"),    "-noecholog"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string out = (d / "nntp.out");
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execvp("jamnntpd", argv.data());
            ::_exit(127);
        }
    }
    ~NntpServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

  private:
    int port_ = -1;
    pid_t pid_ = -1;
};

class NntpClient {
  public:
    // Connects, trying for up to five seconds while the server starts.
    explicit NntpClient(int port) {
        for (int i = 0; i < 50 && fd_ < 0; ++i) {
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                fd_ = s;
            } else {
                ::close(s);
                std::this_thread::sleep_for(100ms);
            }
        }
    }
    ~NntpClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }

    // One line without its CR LF; empty on time-out or close.
    std::string Line() {
        for (;;) {
            size_t end = buf_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = buf_.substr(0, end);
                buf_.erase(0, end + 2);
                return line;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return {};
            char chunk[4096];
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buf_.append(chunk, size_t(n));
        }
    }
    std::string Command(const std::string& cmd) {
        std::string line = cmd + "\r\n";
        if (::write(fd_, line.data(), line.size()) != ssize_t(line.size())) return {};
        return Line();
    }
    // The lines of a multi-line answer up to its closing dot.
    std::vector<std::string> Block() {
        std::vector<std::string> lines;
        for (std::string l = Line(); l != "."; l = Line()) {
            if (l.empty() && !connected()) break;
            lines.push_back(l.rfind("..", 0) == 0 ? l.substr(1) : l);
            if (lines.size() > 10000) break;
        }
        return lines;
    }

  private:
    int fd_ = -1;
    std::string buf_;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

class JamJudges : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* p : {"jamnntpd", "crashmail", "crashwrite"})
            ASSERT_TRUE(Judge(p)) << p << " is missing: scripts/deps installs it";
    }
};

TEST_F(JamJudges, JamnntpdServesTheNoticeOfANewBase) {
    Scratch d;
    Area area(d);
    SetUpContest(d, "msgs/raffle", "BOB WINNER",
                 "You have won the grand raffle.\n\nCall the sysop.\n");
    {
        Door door(d, OnASocket());
        FinishVisit(door, "BOB WINNER");
    }
    area.Toss("Bob Winner", "Re: You Win!!", "Well done, Bob.\n");
    TBJAMBASE b = area.Read();
    ASSERT_EQ(b.Messages.size(), 2u);
    EXPECT_EQ(b.Messages[0].Index.ToCRC, TBJamCrc("bob winner"));
    EXPECT_EQ(b.Messages[1].Number, 2u);
    EXPECT_EQ(b.Messages[1].Field(TBJAM_SF_SENDERNAME), "Tosser Tom");

    NntpServer server(d, area.base());
    NntpClient nntp(server.port());
    ASSERT_TRUE(nntp.connected()) << d.read("nntp.out");
    EXPECT_EQ(nntp.Line().substr(0, 4), "200 ");
    EXPECT_EQ(nntp.Command("GROUP RAFFLE").substr(0, 4), "211 ");
    std::string status = nntp.Command("ARTICLE 1");
    ASSERT_EQ(status.substr(0, 4), "220 ") << status << d.read("nntp.log");
    std::vector<std::string> article = nntp.Block();
    std::string text = Joined(article);
    auto has = [&](const std::string& line) {
        return std::find(article.begin(), article.end(), line) != article.end();
    };
    EXPECT_TRUE(has("X-JAM-From: The Sysop")) << text;
    EXPECT_TRUE(has("X-JAM-To: BOB WINNER")) << text;
    EXPECT_TRUE(has("Subject: You Win!!")) << text;
    EXPECT_TRUE(has("X-JAM-Attributes: Local TypeLocal")) << text;
    EXPECT_NE(text.find("From: \"The Sysop -> BOB WINNER\""), std::string::npos) << text;
    // The body after the blank line that ends the head.
    auto blank = std::find(article.begin(), article.end(), "");
    ASSERT_NE(blank, article.end()) << text;
    std::vector<std::string> body(blank + 1, article.end());
    EXPECT_EQ(body,
              (std::vector<std::string>{"You have won the grand raffle.", "", "Call the sysop."}))
        << text;
    nntp.Command("QUIT");

    Ran check = Shell(std::string(RAFFLETON_BUILD_DIR) + "/rtcheck --jam " + Quote(area.base()));
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("Message 1\n  From:    The Sysop\n  To:      BOB WINNER\n"
                             "  Subject: You Win!!\n"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("    You have won the grand raffle.\n     \n    Call the sysop.\n"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("OK: 2 messages"), std::string::npos) << check.out;
}

TEST_F(JamJudges, CrashmailTossesBeforeAndAfterTheNoticeInItsBase) {
    Scratch d;
    Area area(d);
    area.Toss("All", "Before", "Tossed before the drawing.\n");
    SetUpContest(d, area.base(), "CAROL BROWN", "Carol, you won.\n");
    {
        Door door(d, OnASocket());
        FinishVisit(door, "CAROL BROWN");
    }
    area.Toss("Carol Brown", "Re: You Win!!", "Tossed after the drawing.\n");
    TBJAMBASE b = area.Read();
    ASSERT_EQ(b.Messages.size(), 3u);
    EXPECT_EQ(b.Header.ActiveMsgs, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b.Messages[i].Number, i + 1);
        EXPECT_EQ(b.Messages[i].Header.MessageNumber, i + 1);
    }
    const TBJAMMESSAGE& notice = b.Messages[1];
    EXPECT_EQ(notice.Field(TBJAM_SF_SENDERNAME), "The Sysop");
    EXPECT_EQ(notice.Field(TBJAM_SF_RECEIVERNAME), "CAROL BROWN");
    EXPECT_EQ(notice.Field(TBJAM_SF_SUBJECT), "You Win!!");
    EXPECT_EQ(notice.Text, "Carol, you won.\r");
    EXPECT_EQ(notice.Index.ToCRC, TBJamCrc("carol brown"));
    EXPECT_EQ(notice.Header.Attribute, TBJAM_ATTR_LOCAL | TBJAM_ATTR_TYPELOCAL);
    EXPECT_EQ(b.Messages[0].Text.rfind("Tossed before the drawing.\r", 0), 0u);
    EXPECT_EQ(b.Messages[2].Text.rfind("Tossed after the drawing.\r", 0), 0u);
    EXPECT_EQ(b.Messages[2].Field(TBJAM_SF_SUBJECT), "Re: You Win!!");
}

TEST_F(JamJudges, FourContestsDrawingAtOnceGetOneMessageEach) {
    Scratch shared;
    Area area(shared);
    // The base does not exist yet: an empty .jhr, whose JAM lock a tosser
    // holds while the four doors draw, so that they all meet at the lock.
    shared.write("msgs/raffle.jhr", "");
    int held = ::open((shared / "msgs/raffle.jhr").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(held, F_SETLK, &fl), 0);

    const std::vector<std::string> winners = {"ANN ONE", "BEN TWO", "CID THREE", "DOT FOUR"};
    std::vector<std::unique_ptr<Scratch>> dirs;
    std::vector<std::unique_ptr<Door>> doors;
    for (size_t i = 0; i < winners.size(); ++i) {
        dirs.push_back(std::make_unique<Scratch>());
        SetUpContest(*dirs[i], area.base(), winners[i],
                     "Contest " + std::to_string(i + 1) + ": " + winners[i] + " won.\n");
    }
    for (size_t i = 0; i < winners.size(); ++i)
        doors.push_back(std::make_unique<Door>(*dirs[i], OnASocket()));
    // Each door has drawn and waits for the lock (the winner's line comes
    // after the notice).
    std::this_thread::sleep_for(1500ms);
    for (size_t i = 0; i < winners.size(); ++i)
        EXPECT_FALSE(doors[i]->caller()->wait_for(" wins on ", 0ms)) << i;
    fl.l_type = F_UNLCK;
    ASSERT_EQ(::fcntl(held, F_SETLK, &fl), 0);
    ::close(held);
    for (size_t i = 0; i < winners.size(); ++i) FinishVisit(*doors[i], winners[i]);

    TBJAMBASE b = area.Read();
    ASSERT_EQ(b.Messages.size(), 4u);
    EXPECT_EQ(b.Header.ActiveMsgs, 4u);
    std::vector<bool> seen(winners.size());
    for (uint32_t n = 0; n < 4; ++n) {
        const TBJAMMESSAGE& m = b.Messages[n];
        EXPECT_EQ(m.Number, n + 1);
        EXPECT_EQ(m.Header.MessageNumber, n + 1);
        std::string to = m.Field(TBJAM_SF_RECEIVERNAME);
        auto it = std::find(winners.begin(), winners.end(), to);
        ASSERT_NE(it, winners.end()) << to;
        size_t i = size_t(it - winners.begin());
        EXPECT_FALSE(seen[i]) << to << " twice";
        seen[i] = true;
        EXPECT_EQ(m.Text, "Contest " + std::to_string(i + 1) + ": " + to + " won.\r");
        EXPECT_EQ(m.Index.ToCRC, TBJamCrc(to.c_str()));
    }

    // crashmail appends after them with the next number and leaves them be.
    area.Toss("All", "After the four", "Number five.\n");
    TBJAMBASE after = area.Read();
    ASSERT_EQ(after.Messages.size(), 5u);
    EXPECT_EQ(after.Messages[4].Number, 5u);
    EXPECT_EQ(after.Messages[4].Header.MessageNumber, 5u);
    for (uint32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(after.Messages[n].Text, b.Messages[n].Text);
        EXPECT_EQ(after.Messages[n].Subfields.size(), 3u);
    }
    Ran check = Shell(std::string(RAFFLETON_BUILD_DIR) + "/rtcheck --jam " + Quote(area.base()));
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("OK: 5 messages"), std::string::npos) << check.out;
}

TEST_F(JamJudges, AFailedNoticeIsTheSysopsProblemReport) {
    Scratch d;
    ::mkdir((d / "msgs").c_str(), 0755);
    d.write("msgs/raffle.jhr", "not a message base");
    SetUpContest(d, "msgs/raffle", "BOB WINNER", "You won.\n");
    {
        Door door(d, OnASocket());
        FinishVisit(door, "BOB WINNER", 1);
        EXPECT_TRUE(door.caller()->wait_for(
            "Problems with the configuration of this door, notify sysop!", 0ms));
        EXPECT_EQ(door.caller()->received().find("JAM base"), std::string::npos);
    }
    std::string log = d.read("console.log");
    EXPECT_NE(log.find("Unable to post the winner notice to JAM base msgs/raffle: msgs/raffle "
                       "is not a JAM message base"),
              std::string::npos)
        << log;
    EXPECT_EQ(d.read("msgs/raffle.jhr"), "not a message base");
    EXPECT_EQ(ParseTickets(d.read("RTTICKET.DAT")).winner, 1);
}

// The door's post into a base that does not exist yet, in a child process
// whose writes fail with errno `error` (ENOSPC, EIO), or that is killed when
// `error` is 0, once `budget` bytes have reached its files. True when the
// post went in.
bool PostStopped(const std::string& base, int error, int64_t budget) {
    pid_t pid = ::fork();
    if (pid == 0) {
        pc::install_test_machine();
        if (error)
            pc::set_write_fault(error, budget);
        else
            pc::set_write_kill(budget);
        TBJAMNEWMESSAGE m;
        m.from_name = "The Sysop";
        m.to_name = "Dan Winner";
        m.subject = "You Win!!";
        m.text = "You won.\r";
        m.text_length = 9;
        m.date_written = m.date_processed = 946684800;
        m.attribute = TBJAM_ATTR_LOCAL | TBJAM_ATTR_TYPELOCAL;
        ::_exit(TBJamPost(base.c_str(), m, nullptr, nullptr, 0) == TBJAM_OK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The names in `dir` that start with `prefix`.
std::vector<std::string> FilesOf(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A new base whose first post fails or is stopped at any write: there is no
// base then, or a sound one; a failed post leaves no file of it. The next
// post mends a base header that a stop left one message short, and crashmail
// tosses into what is there (making the base itself when there is none).
TEST_F(JamJudges, ANewBaseStoppedAtAnyWriteIsNoneOrSound) {
    // The bytes of the first post: the base header, the text, the message
    // header (76 bytes and three subfields), the index record, ModCounter
    // and the changed byte of ActiveMsgs. A stop at the start of each write
    // and one byte into it.
    const int64_t writes[] = {1024, 9, 76 + (8 + 9) + (8 + 10) + (8 + 9), 8, 4, 1};
    std::vector<int64_t> budgets;
    int64_t at = 0;
    for (int64_t n : writes) {
        budgets.push_back(at);
        if (n > 1) budgets.push_back(at + 1);
        at += n;
    }
    const std::string rtcheck = std::string(RAFFLETON_BUILD_DIR) + "/rtcheck --jam ";
    for (int how : {ENOSPC, EIO, 0}) {
        for (int64_t budget : budgets) {
            SCOPED_TRACE(std::string(how ? std::strerror(how) : "kill") + " at byte " +
                         std::to_string(budget));
            Scratch d;
            Area area(d);
            EXPECT_FALSE(PostStopped(area.base(), how, budget));
            bool there = ::access((area.base() + ".jhr").c_str(), F_OK) == 0;
            if (how && !there) {
                EXPECT_EQ(FilesOf((d / "msgs"), "raffle"), std::vector<std::string>{});
            }
            if (there) {
                Ran check = Shell(rtcheck + Quote(area.base()));
                // A stop inside the index record, or between it and the base
                // header's count: what the next post mends.
                bool mended_next =
                    check.out.find("ends inside an index record") != std::string::npos ||
                    check.out.find("the base header counts 0 active messages, the index holds "
                                   "1") != std::string::npos;
                EXPECT_TRUE(check.status == 0 || (!how && mended_next)) << check.out;
            }
            // The next post (which mends the count), then crashmail.
            uint32_t posted_first = 0;
            if (there) {
                pc::install_test_machine();
                TBJAMBASE before;
                char error[512];
                ASSERT_EQ(TBJamRead(area.base().c_str(), before, error, sizeof error), TBJAM_OK)
                    << error;
                posted_first = uint32_t(before.Messages.size());
                EXPECT_TRUE(PostStopped(area.base(), how, 1 << 20));
                Ran check = Shell(rtcheck + Quote(area.base()));
                EXPECT_EQ(check.status, 0) << check.out;
            }
            area.Toss("Dan Winner", "Re: You Win!!", "Tossed after.\n");
            TBJAMBASE b = area.Read();
            const uint32_t expected = posted_first + (there ? 2 : 1);
            EXPECT_EQ(b.Messages.size(), expected);
            EXPECT_EQ(b.Header.ActiveMsgs, expected);
            Ran check = Shell(rtcheck + Quote(area.base()));
            EXPECT_EQ(check.status, 0) << check.out;
        }
    }
}

// A drawing stopped after it recorded the winner and before it posted the
// notice: every later visit says in the log that the notice is missing, and
// --check says it as a problem; after a drawing that posted, neither does.
TEST_F(JamJudges, ANoticeNeverPostedIsSaidInTheLogAndByCheck) {
    const std::string said = "the winner notice to EVE WINNER is not in JAM base ";
    const std::string checked = "EVE WINNER is drawn as the winner, but the notice to the "
                                "winner is not in the base";
    for (bool drawn_before : {true, false}) {
        SCOPED_TRACE(drawn_before ? "stopped before the notice" : "a whole drawing");
        Scratch d;
        Area area(d);
        area.Toss("All", "Before", "Tossed before the drawing.\n");
        SetUpContest(d, area.base(), "EVE WINNER", "Eve, you won.\n");
        d.write("RAFFLE.CFG",
                Config("GAP", ".",
                       "MSG=NOTICE.TXT\nJAM=" + area.base() + "\nLOG=raffle.log\n" + kOver));
        if (drawn_before)
            d.write("RTTICKET.DAT",
                    TicketHeaderBytes(1, 946684800) + TicketEntryBytes(1, 946684800));
        {
            Door door(d, OnASocket());
            FinishVisit(door, "EVE WINNER");
        }
        std::string log = d.read("raffle.log");
        EXPECT_EQ(log.find(said) != std::string::npos, drawn_before) << log;
        EXPECT_EQ(log.find("notice posted to JAM base") != std::string::npos, !drawn_before) << log;
        Ran check =
            Shell("cd " + Quote(d.path()) + " && " + RAFFLETON_BINARY + " --check RAFFLE.CFG");
        EXPECT_EQ(check.out.find(checked) != std::string::npos, drawn_before) << check.out;
        EXPECT_EQ(check.status, drawn_before ? 1 : 0) << check.out;
    }
}

} // namespace
} // namespace acceptance
