// The fixture and inspector commands, run as a sysop would run them.
#include "tests/bbsdata/tribbs_env.h"

#include <sys/wait.h>

namespace {

using tbtest::TriBBSTest;

struct Ran {
    int status;
    std::string out;
};

// The command goes through the shell, which is why names with spaces are quoted inside it. Error
// output is merged into the captured text, and a status of -1 means the pipe failed to open or the
// command did not exit normally.
Ran run(const std::string& cmd) {
    Ran r{-1, ""};
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // The output has been read to its end by now, so the command cannot be stuck on a full pipe
    // while pclose waits for it.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST_F(TriBBSTest, FixtureAndInspectCommands) {
    const std::string bin = RAFFLETON_BUILD_DIR;
    Ran made = run(bin + "/tribbs_fixture " + dir +
                   " --sysop 'Sysop Sam' --conferences 2 --user 'John Smith,Johnny'"
                   " --user 'Mary Ann'");
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(std::filesystem::file_size(path("MWORK/USERS.IDX")), size_t(TB_INDEX_SLOTS) * 65);
    EXPECT_EQ(std::filesystem::file_size(path("MWORK/MCONF.DAT")), 2048u);
    EXPECT_EQ(std::filesystem::file_size(path("MWORK/USERS.SPM")), 4u * 13);

    TBInitialize();
    // The alias given after the comma finds its user too, and case does not matter.
    EXPECT_EQ(TBSearchIndices("johnny"), 1);
    EXPECT_EQ(TBSearchIndices("MARY ANN"), 2);
    const char text[] = "Hello\r";
    ASSERT_EQ(TBPostMessage(2, "Sysop Sam", "Mary Ann", "You Win!!", "01/02/96 03:04", text,
                            int32_t(sizeof text), nullptr),
              TBPOST_OK);
    // The lister is a separate process, so the files are closed before it reads them.
    TBCloseDataFiles();

    Ran listed = run(bin + "/tribbs_list " + dir + " 2");
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("To:      Mary Ann"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("| Hello"), std::string::npos) << listed.out;
    // Nothing was posted in conference 1.
    EXPECT_EQ(run(bin + "/tribbs_list " + dir + " 1").status, 1);
    EXPECT_EQ(run(bin + "/tribbs_fixture").status, 1);
    // A path beneath a regular file cannot become a directory.
    EXPECT_EQ(run(bin + "/tribbs_fixture " + dir + "/SYSDAT1.DAT/x").status, 1);
}

} // namespace
