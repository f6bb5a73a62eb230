// Several nodes (processes) posting into one conference at the same moment.
#include "tests/bbsdata/tribbs_env.h"

#include <chrono>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using tbtest::record;
using tbtest::TriBBSTest;

// Real time, with every wait a thousand times shorter: the layer's one-second
// retry waits take a millisecond, so contended locks are retried quickly
// without the manual clock's instant give-up.
class QuickClock : public pc::Clock {
  public:
    int64_t now_us() override {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
    void wait_us(int64_t us, const std::vector<int>&) override {
        // The division turns a one-second wait of 1,000,000 into 1,001 microseconds, and the added
        // one keeps even a wait below 1,000 from becoming no sleep at all. The handle list is
        // ignored, so nothing ends the sleep early.
        std::this_thread::sleep_for(std::chrono::microseconds(us / 1000 + 1));
    }
};

// Each pair of node and number gives a different text, so a set of the stored texts shows lost,
// doubled or mixed-up messages.
std::string body(int node, int n) {
    return "node " + std::to_string(node) + " message " + std::to_string(n) + "\rsecond line\r";
}

TEST_F(TriBBSTest, ConcurrentPostersKeepNumbersTextsAndCounters) {
    constexpr int kNodes = 6;
    constexpr int kEach = 12;
    make();
    std::vector<pid_t> pids;
    for (int node = 0; node < kNodes; ++node) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The forked child inherits the manual clock that SetUp installed, so it puts in its
            // own real-time machine before TBInitialize starts the layer.
            pc::install(
                std::make_unique<pc::Machine>(pc::MachineConfig{}, std::make_unique<QuickClock>()));
            pc::machine().console_echo = [](uint8_t c) { std::fputc(c, stderr); };
            TBInitialize();
            int failures = 0;
            for (int n = 0; n < kEach; ++n) {
                std::string text = body(node, n);
                // The length counts the terminating zero, which the check on the last byte of each
                // stored text relies on.
                if (TBPostMessage(2, "Sysop Sam", "John Smith", "You Win!!", "03/15/95 14:07",
                                  text.c_str(), int32_t(text.size() + 1), nullptr) != TBPOST_OK)
                    ++failures;
            }
            // _exit runs no destructors and flushes no streams, so the data files are closed
            // explicitly first. It also keeps the child from returning into the parent's test run.
            TBCloseDataFiles();
            _exit(failures ? 2 : 0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    constexpr int kAll = kNodes * kEach;
    std::vector<uint8_t> hdr = tbtest::slurp(path("MWORK/M0002.HDR"));
    std::vector<uint8_t> txt = tbtest::slurp(path("MWORK/M0002.TXT"));
    ASSERT_EQ(hdr.size(), size_t(kAll) * 1024);
    std::set<int32_t> numbers;
    std::set<std::string> texts;
    // Keyed by offset, the map yields the texts in file order, whatever order the headers have.
    std::map<int32_t, int32_t> spans; // offset -> length
    for (int i = 0; i < kAll; ++i) {
        const uint8_t* h = hdr.data() + size_t(i) * 1024;
        int32_t number = TBGet32(h, 303), offset = TBGet32(h, 295), length = TBGet32(h, 299);
        EXPECT_EQ(number, i + 1) << "headers in ascending order";
        numbers.insert(number);
        ASSERT_GE(offset, 0);
        // These bounds and the zero below are asserted, not just expected, because the string
        // built from the raw pointer reads on until it meets a zero.
        ASSERT_LE(size_t(offset) + size_t(length), txt.size());
        ASSERT_EQ(txt[size_t(offset + length - 1)], 0);
        texts.insert(std::string(reinterpret_cast<const char*>(txt.data() + offset)));
        spans[offset] = length;
    }
    EXPECT_EQ(numbers.size(), size_t(kAll));
    EXPECT_EQ(texts.size(), size_t(kAll)); // every header its own text
    int32_t end = 0;
    // The first text must start at 0, and each later one exactly where the one before it ended.
    for (auto [offset, length] : spans) {
        EXPECT_EQ(offset, end) << "texts neither overlap nor leave gaps";
        end = offset + length;
    }
    EXPECT_EQ(size_t(end), txt.size());
    for (int node = 0; node < kNodes; ++node)
        for (int n = 0; n < kEach; ++n) EXPECT_EQ(texts.count(body(node, n)), 1u);

    // Six nodes posting twelve messages each make 72. Had two nodes read the same old count before
    // writing it back, one increment would be lost and the total would fall short.
    EXPECT_EQ(TBGet32(record(path("MWORK/MCONF.DAT"), 1024, 2).data(), 47), kAll);
    EXPECT_EQ(TBGet16(record(path("SYSDAT1.DAT"), 4096, 1).data(), 1431), kAll);
    EXPECT_EQ(TBGet32(record(path("MWORK/USERS.DAT"), 1024, 3).data(), 448), kAll);
    EXPECT_EQ(TBGet16(record(path("MWORK/USERS.SPM"), 13, 2).data(), 8), kAll);
}

} // namespace
