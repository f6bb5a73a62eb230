// Reading the caller's side of a line.
#include "tests/support/line_io.h"

#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace testsupport {

// Polls before each read, so that a quiet line does not block the test. drain() returns as soon as
// nothing is ready, while read_until() goes on against one deadline fixed at its start.
std::string drain(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, size_t(n));
    }
    return s;
}

bool read_until(int fd, std::string& got, size_t& seen, const std::string& text) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find(text, seen) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, size_t(n));
    }
    // Bytes after the match stay in got for the next search: "ab" found at 3 moves seen to 5.
    seen = got.find(text, seen) + text.size();
    return true;
}

} // namespace testsupport
