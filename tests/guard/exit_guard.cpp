// A test that ends the whole process with exit(0) part way through would
// look like a pass to CTest, which runs each test alone and reads only the
// exit status. This guard turns such an exit into a failure: while a test
// body runs (outside a death test's child, where exiting is the point), an
// exit reports the test by name and ends the process with status 1. A child
// the test forked itself (another node, a visit run apart) may exit as it
// likes: only the test's own process is watched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string running;
pid_t test_pid = 0;

void on_exit_during_test() {
    if (running.empty() || getpid() != test_pid || ::testing::internal::InDeathTestChild()) return;
    std::fprintf(stderr, "\n%s ended the process with exit() before it finished\n",
                 running.c_str());
    std::fflush(stderr);
    _exit(1);
}

class ExitGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& t) override {
        running = std::string(t.test_suite_name()) + "." + t.name();
        test_pid = getpid();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { running.clear(); }
};

struct Install {
    Install() {
        ::testing::UnitTest::GetInstance()->listeners().Append(new ExitGuard);
        std::atexit(on_exit_during_test);
    }
} install;

} // namespace
