// The one way the tests start the built door (or a program that starts it: a
// BBS's script, a listener) in a child process, as a BBS or a sysop starts
// it: its arguments, a directory to run in, standard input on /dev/null,
// standard output and standard error on pipes the test reads (or in files),
// and optionally the caller's line: the door's end of a socket pair or of a
// pseudo-terminal, on a descriptor of its own or as standard input and
// output, whose other end is the caller's (read and written by the test).
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class DoorProcess {
  public:
    struct Options {
        // The program: the built door (tests pass RAFFLETON_BINARY), or a
        // name looked up on the PATH the program gets.
        std::string binary;
        std::string cwd;
        // The door's end of the caller's line goes on this descriptor; -1: none.
        int caller_fd = -1;
        // Instead of a line of the launcher's own, this descriptor of the
        // test's (a TCP connection it accepted) goes on caller_fd; the test
        // keeps its own.
        int given_fd = -1;
        // Also on standard error (a BBS that hands the socket over as fds 0-2).
        bool caller_is_stderr = false;
        // Also on standard input and output.
        bool caller_is_stdio = false;
        // The line is a pseudo-terminal rather than a socket pair: the
        // door's end is its controlling terminal (in a session of its own)
        // unless pty_ctty is false.
        bool pty = false;
        bool pty_ctty = true;
        // The pseudo-terminal's door end put in raw mode before the start.
        bool pty_raw = false;
        // The door opens the pseudo-terminal by name, as a serial device:
        // "{pty}" in the arguments becomes its name, and the launcher holds
        // its end open while the door runs (as a BBS holds its line).
        bool pty_by_name = false;
        // A session and process group of its own, asked to stop (SIGTERM)
        // and then killed as a whole at the end: a listener and its doors.
        bool own_session = false;
        // Standard output and standard error into these files (such as
        // /dev/null) instead of pipes.
        std::string out_path, err_path;
        // Standard output and standard error on a pipe whose reader has gone
        // before the start: every write to them fails.
        bool output_unread = false;
        // "NAME=value" settings over the test's own environment.
        std::vector<std::string> env;
    };
    DoorProcess(const std::vector<std::string>& args, const Options& opts);
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    // Reads what the door sent the caller until `text` has come (false after
    // 10 s or when the line closes).
    bool expect(const std::string& text);
    // Bytes from the caller; false when not all of them were written.
    bool type(const std::string& bytes);
    void hang_up();
    // Sends the door a signal, as a host that ends it does.
    void send_signal(int sig);
    // The exit code (-1 when the door did not end within `seconds`, or ended
    // by a signal). Standard output and error are read to their end.
    int finish(int seconds = 20);
    // As finish(), but a door ended by a signal gives 128 + its number, and
    // one that has not ended in time is killed.
    int finish_or_kill(std::chrono::milliseconds timeout);
    // Reads what standard output and standard error have now.
    void collect() { read_pipes(0); }
    const std::string& received() const { return got_; }
    // Everything the door wrote on standard output and standard error.
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    // The caller's end of the line (-1 when none, or hung up).
    int caller() const { return caller_; }
    // The pseudo-terminal's name (pty lines).
    const std::string& pty_name() const { return pty_name_; }
    pid_t pid() const { return pid_; }

  private:
    void read_pipes(int timeout_ms);
    int wait(std::chrono::milliseconds timeout, bool kill_late);
    Options opts_;
    pid_t pid_ = -1;
    int caller_ = -1, held_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string got_, out_, err_, pty_name_;
    size_t seen_ = 0;
};

// Runs the built door to its end without a caller: its exit code, standard
// output and standard error.
struct DoorResult {
    int rc = -1;
    std::string out, err;
};
#ifdef RAFFLETON_BINARY
// The options that start the built door in `cwd`, for a test to add to.
inline DoorProcess::Options BuiltDoor(const std::string& cwd) {
    DoorProcess::Options o;
    o.binary = RAFFLETON_BINARY;
    o.cwd = cwd;
    return o;
}

inline DoorResult run_door(const std::vector<std::string>& args, const std::string& cwd) {
    DoorProcess p(args, BuiltDoor(cwd));
    DoorResult r;
    r.rc = p.finish();
    r.out = p.out();
    r.err = p.err();
    return r;
}
#endif

} // namespace testsupport
