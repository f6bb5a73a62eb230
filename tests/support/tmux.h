// Drives a program in a real terminal: a tmux session of its own (a private
// server socket per session), keys sent with send-keys, the screen read with
// capture-pane, the exit status kept with remain-on-exit.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class TmuxSession {
  public:
    // Starts `command` (run by /bin/sh -c) in `cwd` on an 80 by 25 terminal.
    TmuxSession(const std::string& command, const std::string& cwd, int width = 80,
                int height = 25);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux key names ("F6", "Home", "Enter", "M-d") or literal text.
    void send_keys(const std::string& keys);
    void send_text(const std::string& text);
    // The visible screen, one string a row (UTF-8), trailing spaces kept off.
    std::vector<std::string> screen() const;
    // The screen and the scroll-back above it, as one text.
    std::string screen_text() const;
    // The visible screen with its colours: a row a line, SGR sequences where
    // the attributes change, every cell of a row kept.
    std::string screen_with_colours() const;
    // The cursor, 1-based; false when tmux does not tell.
    bool cursor(int& row, int& col) const;
    // Waits until the screen holds `text`; false on time-out.
    bool wait_for(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits for the program to end; its exit status, or -1 on time-out.
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    std::string tmux(const std::string& args) const;
    std::string socket_;
    std::string config_;
};

// Runs a shell command and returns what it printed on standard output.
std::string run_capture(const std::string& command);

} // namespace testsupport
