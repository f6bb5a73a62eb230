// Test helpers for the file layers: a second process (another node) that
// runs a body and steps in time with the test, and the scratch directory.
#pragma once

#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testnode {

// A scratch directory of the tests' own (tests/support/scratch.h).
using testsupport::ScratchDir;

// The other node: a forked child running `body`. The two sides take turns:
// each side's step() tells the other to go on and waits for its answer.
class OtherNode {
  public:
    explicit OtherNode(std::function<int(OtherNode&)> body) {
        std::signal(SIGPIPE, SIG_IGN);
        if (::pipe(to_child_) != 0 || ::pipe(to_parent_) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            child_ = true;
            ::close(to_child_[1]);
            ::close(to_parent_[0]);
            int code = body(*this);
            ::_exit(code);
        }
        ::close(to_child_[0]);
        ::close(to_parent_[1]);
    }
    ~OtherNode() {
        if (!child_ && pid_ > 0) join();
    }
    // Child: reports it is ready and waits until the parent says go on.
    // Parent: says go on and waits until the child is ready again (or gone).
    // Returns false when the other side has ended.
    bool step() {
        char c = 1;
        int out = child_ ? to_parent_[1] : to_child_[1];
        int in = child_ ? to_child_[0] : to_parent_[0];
        if (::write(out, &c, 1) != 1) return false;
        return ::read(in, &c, 1) == 1;
    }
    // Parent: waits for the child's first report.
    bool ready() {
        char c;
        return ::read(to_parent_[0], &c, 1) == 1;
    }
    void kill() { ::kill(pid_, SIGKILL); }
    // Parent: lets the child run to its end; its exit code, or -1 when killed.
    int join() {
        if (pid_ <= 0) return -1;
        ::close(to_child_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(to_parent_[0]);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    int to_child_[2]{}, to_parent_[2]{};
    pid_t pid_ = -1;
    bool child_ = false;
};

} // namespace testnode
