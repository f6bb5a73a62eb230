#include "support/tmux.h"

#include <atomic>
#include <cstdio>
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
    // A session of its own server, with remain-on-exit so the last screen can
    // be read after the program ends. The shell in the pane keeps the program's exit status in a file: a tmux
    // server now and then misses the end of its pane's process (a zombie it
    // never reaps, a dead pane without a status), most often when many
    // servers run at once.
    status_file_ = "/tmp/" + socket_ + ".status";
    ::unlink(status_file_.c_str());
    std::string shell = command + "; echo $? > " + status_file_ + ".new && mv " + status_file_ +
                        ".new " + status_file_;
    std::string cmd = "tmux -L " + socket_ + " -f /dev/null new-session -d -x " +
                      std::to_string(width) + " -y " + std::to_string(height) + " -c " +
                      quote(cwd) + " " + quote(shell) +
                      " \\; set-option -g remain-on-exit on \\; set-option -g status off";
    run_capture("TERM=xterm-256color " + cmd + " 2>&1");
}

TmuxSession::~TmuxSession() {
    tmux("kill-server");
    ::unlink(status_file_.c_str());
}

std::string TmuxSession::tmux(const std::string& args) const {
    return run_capture("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void TmuxSession::send_keys(const std::string& keys) { tmux("send-keys -t 0 " + keys); }

void TmuxSession::send_text(const std::string& text) { tmux("send-keys -t 0 -l " + quote(text)); }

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
        FILE* f = std::fopen(status_file_.c_str(), "r");
        if (f) {
            int status = -1;
            int n = std::fscanf(f, "%d", &status);
            std::fclose(f);
            if (n == 1) return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

} // namespace testsupport
