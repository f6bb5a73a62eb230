// A contest directory on a file system that keeps locks or writes from the
// other machines that share it: the door refuses before it writes anything,
// and --check says the same. The file system is what a made-up mount table
// says of the test's directory.
#include "tests/contest/fixture.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>

namespace contest_test {
namespace {

class SharedFsTest : public ContestTest {
  protected:
    // The root on ext4, then the test's directory as `type`.
    void MountAs(const std::string& type, const std::string& options = "rw") {
        mountinfo_ = dir_ + ".mountinfo";
        WriteText(mountinfo_, "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "36 22 0:50 / " +
                                  dir_ + " rw,relatime shared:7 - " + type + " server:/x " +
                                  options + "\n");
        pc::machine().config().mountinfo = mountinfo_;
    }
    // What a GlusterFS client shows under the mount's root: its command line
    // and the translators of its graph.
    void GlusterMeta(const std::string& cmdline, const std::string& translators) {
        std::filesystem::create_directories(dir_ + "/.meta/graphs/active");
        WriteText(dir_ + "/.meta/cmdline", "{\n  \"Cmdlinestr\": \"" + cmdline + "\"\n}");
        std::string volfile;
        for (size_t at = 0; at < translators.size();) {
            size_t end = translators.find(' ', at);
            if (end == std::string::npos) end = translators.size();
            volfile +=
                "volume v-x\n    type " + translators.substr(at, end - at) + "\nend-volume\n";
            at = end + 1;
        }
        WriteText(dir_ + "/.meta/graphs/active/volfile", volfile);
    }
    void TearDown() override {
        // By name: a visit run in a child process wrote it from there.
        std::remove((dir_ + ".mountinfo").c_str());
        ContestTest::TearDown();
    }
    std::string mountinfo_;
};

const char kGlusterCoherent[] = "glusterfs --volfile-server=10.0.0.1 --volfile-id=v "
                                "--direct-io-mode=yes --attribute-timeout=0 --entry-timeout=0 "
                                "--negative-timeout=0 /mnt";

TEST_F(SharedFsTest, TheFileSystemsThatKeepLocksOrWritesFromOtherMachines) {
    const std::string lone = ", which does not share locks between machines";
    const struct {
        const char* type;
        const char* options;
        const char* gluster_cmdline; // .meta/cmdline of a GlusterFS mount
        const char* gluster_graph;   // the translators of its graph
        std::string problem;
    } cases[] = {
        {"ext4", "rw", "", "", ""},
        {"fuse.sshfs", "rw,user_id=0,group_id=0", "", "", "fuse.sshfs" + lone},
        {"nfs4", "rw,vers=4.2,local_lock=none,addr=10.0.0.1", "", "", ""},
        {"nfs4", "rw,vers=4.2,local_lock=all", "", "", "nfs4 mounted with local_lock=all" + lone},
        {"nfs", "rw,vers=3,nolock", "", "", "nfs mounted with nolock" + lone},
        {"cifs", "rw,vers=3.1.1", "", "", ""},
        {"cifs", "rw,vers=3.1.1,nobrl", "", "", "cifs mounted with nobrl" + lone},
        {"fuse.glusterfs", "rw", kGlusterCoherent, "protocol/client performance/io-threads", ""},
        // As installed: four caching translators, no mount options.
        {"fuse.glusterfs", "rw", "glusterfs --volfile-server=10.0.0.1 --volfile-id=v /mnt",
         "protocol/client performance/write-behind performance/quick-read performance/md-cache "
         "performance/io-threads",
         "fuse.glusterfs, whose caches hide one machine's writes from another: set "
         "performance.write-behind, performance.quick-read and performance.stat-prefetch off on "
         "the volume and mount it with direct-io-mode=yes, attribute-timeout=0, entry-timeout=0 "
         "and negative-timeout=0"},
        {"fuse.glusterfs", "rw",
         "glusterfs --volfile-id=v --direct-io-mode=yes --attribute-timeout=1 --entry-timeout=0 "
         "--negative-timeout=0 /mnt",
         "protocol/client",
         "fuse.glusterfs, whose caches hide one machine's writes from another: mount it with "
         "attribute-timeout=0"},
    };
    for (const auto& c : cases) {
        MountAs(c.type, c.options);
        std::filesystem::remove_all(dir_ + "/.meta");
        if (c.gluster_cmdline[0]) GlusterMeta(c.gluster_cmdline, c.gluster_graph);
        EXPECT_EQ(dos::shared_fs_problem("."), c.problem) << c.type << " " << c.options;
    }
    // The mount nearest the directory is the one that holds it.
    std::string parent = std::filesystem::path(dir_).parent_path().string();
    WriteText(mountinfo_, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n36 22 0:50 / " + parent +
                              " rw - fuse.sshfs h:/x rw\n40 36 8:2 / " + dir_ +
                              " rw - ext4 /dev/sdb1 rw\n");
    EXPECT_EQ(dos::shared_fs_problem("."), "");
}

TEST_F(SharedFsTest, TheDoorRefusesAnSshfsDirectoryBeforeItWritesAnything) {
    WriteText("RAFFLE.CFG", "GAP\nC:\\BBS\nTest BBS\nSysop Name\n0\nLOG=raffle.log\n");
    auto on_sshfs = [this] { MountAs("fuse.sshfs", "rw,user_id=0,group_id=0"); };
    const std::string said =
        "contest directory is on fuse.sshfs, which does not share locks between machines";

    EXPECT_EQ(RunVisit("Jane Doe\r1 Elm St\r\rSpringfield, IL\r62701\r555-0100\rx",
                       {"RAFFLE.CFG", "LOCAL"}, on_sshfs),
              1);
    EXPECT_TRUE(OnConsole(said + "\n")) << console_;
    EXPECT_TRUE(OnScreen("Problems with the configuration of this door, notify sysop!"));
    EXPECT_FALSE(OnScreen("ticket number"));
    EXPECT_FALSE(Exists("RTUSER.DAT"));
    EXPECT_FALSE(Exists("RTTICKET.DAT"));
    Bytes log_bytes = ReadFile("raffle.log");
    std::string log(log_bytes.begin(), log_bytes.end());
    EXPECT_NE(log.find("problem: " + said), std::string::npos) << log;

    // --check says the same, on contest files made before the move, and
    // leaves them as they are.
    WriteFile("RTUSER.DAT", CallerBytes("JANE DOE", 0, 0, 0, 0, 0));
    WriteFile("RTTICKET.DAT", HeaderBytes(kNoWinner, 0));
    EXPECT_EQ(RunVisit("", {"--check", "RAFFLE.CFG", "LOCAL"}), 0) << console_;
    EXPECT_EQ(RunVisit("", {"--check", "RAFFLE.CFG", "LOCAL"}, on_sshfs), 1);
    EXPECT_TRUE(OnConsole(said)) << console_;
    EXPECT_EQ(ReadFile("RTTICKET.DAT"), HeaderBytes(kNoWinner, 0));
}

TEST_F(SharedFsTest, ALiveNodesPlaceWithoutItsLockTellsLocksThatDoNotReach) {
    const std::string not_shared = ", which does not share locks between machines: node process ";
    // A node of this machine takes its place and stays. The presence file is
    // then copied over by one without the lock, which the node opens too: a
    // node whose lock does not reach this one, as this one sees it.
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    pid_t node = fork();
    if (node == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        char c = dos::presence_enter("RTNODES.DAT").empty() ? '1' : '0';
        if (::write(ready[1], &c, 1) != 1 || ::read(hold[0], &c, 1) != 1) _exit(97);
        int copy = ::open("RTNODES.DAT", O_RDWR);
        if (::write(ready[1], &c, 1) != 1) _exit(97);
        ::read(hold[0], &c, 1); // until the test lets go
        _exit(copy >= 0 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char took = 0;
    ASSERT_EQ(::read(ready[0], &took, 1), 1);
    ASSERT_EQ(took, '1');
    WriteFile("RTNODES.COPY", ReadFile("RTNODES.DAT"));
    ASSERT_EQ(std::rename("RTNODES.COPY", "RTNODES.DAT"), 0);
    ASSERT_EQ(::write(hold[1], "g", 1), 1);
    ASSERT_EQ(::read(ready[0], &took, 1), 1);

    OpenContestFiles();
    EXPECT_FALSE(DoorOk);
    EXPECT_TRUE(OnConsole(not_shared + std::to_string(node) +
                          " holds its place in RTNODES.DAT under a lock that does not show here"))
        << console_;
    EXPECT_FALSE(Exists("RTTICKET.DAT"));

    // Once that node is gone its place is free.
    ::close(hold[1]);
    int status = 0;
    ASSERT_EQ(waitpid(node, &status, 0), node);
    ResetContestState();
    OpenContestFiles();
    EXPECT_TRUE(DoorOk) << console_;
    EXPECT_TRUE(Exists("RTTICKET.DAT"));
    CloseContestFiles();

    // The node took the place left and gave it back empty.
    EXPECT_EQ(ReadFile("RTNODES.DAT"), Bytes(64, 0));
}

} // namespace
} // namespace contest_test
