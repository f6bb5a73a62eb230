// The built door in a child process, as a BBS or a sysop starts it: its
// arguments, a directory to run in, standard output and standard error on
// pipes the test reads, standard input on /dev/null, and optionally the door's
// end of a socket pair on a descriptor of its own, whose other end is the
// caller's (read and written by the test).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class DoorProcess {
  public:
    struct Options {
        // The built door (tests pass RAFFLETON_BINARY).
        std::string binary;
        std::string cwd;
        // The door's end of a socket pair goes on this descriptor; -1: none.
        int caller_fd = -1;
        // Instead of a socket pair, this descriptor of the test's (a TCP
        // connection it accepted) goes on caller_fd; the test keeps its own.
        int given_fd = -1;
        // Also on standard error (a BBS that hands the socket over as fds 0-2).
        bool caller_is_stderr = false;
        // Also on standard input and output.
        bool caller_is_stdio = false;
    };
    DoorProcess(const std::vector<std::string>& args, const Options& opts);
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    // Reads what the door sent the caller until `text` has come (false after
    // 10 s or when the line closes).
    bool expect(const std::string& text);
    // Bytes from the caller.
    void type(const std::string& bytes);
    void hang_up();
    // Sends the door a signal, as a host that ends it does.
    void send_signal(int sig);
    // The exit code (-1 when the door did not end within `seconds`, or ended
    // by a signal). Standard output and error are read to their end.
    int finish(int seconds = 20);
    const std::string& received() const { return got_; }
    // Everything the door wrote on standard output and standard error.
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    void read_pipes(int timeout_ms);
    pid_t pid_ = -1;
    int caller_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string got_, out_, err_;
    size_t seen_ = 0;
};

// Runs the built door to its end without a caller: its exit code, standard
// output and standard error.
struct DoorResult {
    int rc = -1;
    std::string out, err;
};
#ifdef RAFFLETON_BINARY
inline DoorResult run_door(const std::vector<std::string>& args, const std::string& cwd) {
    DoorProcess::Options o;
    o.binary = RAFFLETON_BINARY;
    o.cwd = cwd;
    DoorProcess p(args, o);
    DoorResult r;
    r.rc = p.finish();
    r.out = p.out();
    r.err = p.err();
    return r;
}
#endif

// A fresh scratch directory under /tmp, removed by its destructor.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file (binary) in the directory.
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

  private:
    std::string path_;
};

} // namespace testsupport
