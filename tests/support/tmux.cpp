// A program in a tmux pane: started, typed at, its screen read.
#include "tests/support/tmux.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}
std::atomic<int> sessions{0};
} // namespace

std::string run_capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TmuxSession::TmuxSession(const std::string& command, const std::string& cwd, int width,
                         int height) {
    socket_ = "raffleton-test-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
    // The program's exit status goes to a file of its own: tmux does not
    // always record the status of a program that ends at once.
    // The server starts with remain-on-exit already set (from its own
    // configuration file), so that a program that ends at once still leaves
    // its exit status and last screen to read.
    config_ = "/tmp/" + socket_ + ".conf";
    if (FILE* f = std::fopen(config_.c_str(), "w")) {
        std::fputs("set -g remain-on-exit on\nset -g status off\n", f);
        std::fclose(f);
    }
    std::string cmd = "tmux -L " + socket_ + " -f " + config_ + " new-session -d -x " +
                      std::to_string(width) + " -y " + std::to_string(height) + " -c " +
                      quote(cwd) + " " + quote(command + "; echo $? > " + config_ + ".status");
    run_capture("TERM=xterm-256color " + cmd + " 2>&1");
}

TmuxSession::~TmuxSession() {
    tmux("kill-server");
    std::remove(config_.c_str());
    std::remove((config_ + ".status").c_str());
}

std::string TmuxSession::tmux(const std::string& args) const {
    return run_capture("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void TmuxSession::send_keys(const std::string& keys) {
    tmux("send-keys -t 0 " + keys);
}

void TmuxSession::send_text(const std::string& text) {
    tmux("send-keys -t 0 -l " + quote(text));
}

std::vector<std::string> TmuxSession::screen() const {
    std::vector<std::string> rows;
    std::istringstream in(tmux("capture-pane -p -t 0"));
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows.push_back(line);
    }
    return rows;
}

std::string TmuxSession::screen_text() const {
    // With the scroll-back: once the program has ended, tmux's own
    // "Pane is dead" line can push the last screen's rows up into it.
    return tmux("capture-pane -p -S -200 -t 0");
}

std::string TmuxSession::screen_with_colours() const {
    return tmux("capture-pane -p -e -N -t 0");
}

bool TmuxSession::cursor(int& row, int& col) const {
    std::istringstream in(tmux("display-message -p -t 0 '#{cursor_y} #{cursor_x}'"));
    int y = -1, x = -1;
    if (!(in >> y >> x) || y < 0 || x < 0) return false;
    row = y + 1;
    col = x + 1;
    return true;
}

bool TmuxSession::wait_for(const std::string& text, std::chrono::milliseconds timeout) const {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (screen_text().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

int TmuxSession::wait_exit(std::chrono::milliseconds timeout) const {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (FILE* f = std::fopen((config_ + ".status").c_str(), "r")) {
            int status = -1;
            int got = std::fscanf(f, "%d", &status);
            std::fclose(f);
            if (got == 1) return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

} // namespace testsupport
