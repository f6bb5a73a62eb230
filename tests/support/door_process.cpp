// The door's child process: the caller's line made first (a socket pair or a
// pseudo-terminal), then fork, the descriptors put in place, every other one
// closed, and exec.
#include "tests/support/door_process.h"

#include "tests/support/line_io.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Starts a program in a forked child whose descriptors are laid out as the options ask, and keeps
// the other ends for the test. The constructor makes the line and the pipes, forks and execs;
// expect() and wait() then gather the line's bytes in got_ and the pipes' bytes in out_ and err_.
// A positive pid_ means a child still to be reaped, and caller_ is -1 once there is no line, so
// later calls return early on either.
extern char** environ;

namespace testsupport {

DoorProcess::DoorProcess(const std::vector<std::string>& args, const Options& opts) : opts_(opts) {
    // Writing to a line whose other end has closed then fails, and type() returns false, instead
    // of the signal ending the test program.
    std::signal(SIGPIPE, SIG_IGN);
    bool own_line = opts.given_fd < 0 && (opts.caller_fd >= 0 || opts.caller_is_stderr ||
                                          opts.caller_is_stdio || opts.pty_by_name);
    // With a given_fd no line is made here and caller_ stays -1, so expect() and type() return
    // false at once.
    int door_end = opts.given_fd;
    if (own_line && opts.pty) {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        pty_name_ = ::ptsname(master);
        if (opts.pty_raw) {
            termios t{};
            ::tcgetattr(slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
        }
        caller_ = master;
        door_end = slave;
        // With door_end at -1 the parent does not close the slave after the fork. The child loses
        // its copy in the closing loop, so the program has to open the device by name.
        if (opts.pty_by_name) {
            held_ = slave;
            door_end = -1;
        }
    } else if (own_line) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
        caller_ = sv[0];
        door_end = sv[1];
    }
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if ((opts.out_path.empty() && ::pipe(out) != 0) || (opts.err_path.empty() && ::pipe(err) != 0))
        return;
    if (opts.output_unread) {
        ::close(out[0]);
        out[0] = -1;
        ::close(err[1]);
        // Standard error joins the pipe that has no reader. err[0] has lost its only writer, so
        // reading it gives the end of the stream.
        err[1] = ::dup(out[1]);
    }

    // Everything the child needs is made before fork: from there to exec it
    // makes only async-signal-safe calls.
    std::vector<std::string> words = args;
    words.insert(words.begin(), opts.binary);
    for (std::string& w : words)
        for (size_t at; (at = w.find("{pty}")) != std::string::npos;) w.replace(at, 5, pty_name_);
    // argv and envp hold pointers into words and environment, so neither of those may change from
    // here to the exec.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = opts.env;
    for (char** e = environ; *e; ++e) {
        std::string name(*e, std::strcspn(*e, "="));
        bool overridden = false;
        // The "=" is part of the match: TERMINFO=x in opts.env does not drop an inherited TERM,
        // while TERM=ansi does.
        for (const std::string& s : opts.env) overridden |= s.rfind(name + "=", 0) == 0;
        if (!overridden) environment.push_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        bool ctty = opts.pty && opts.pty_ctty;
        // Only a session leader can take a controlling terminal, so this comes before TIOCSCTTY.
        // It also makes pid_ the number of the process group that the destructor kills.
        if (opts.own_session || ctty) ::setsid();
        if (caller_ >= 0) ::close(caller_); // or the caller's hang-up never reaches the door
        if (out[0] >= 0) ::close(out[0]);
        if (err[0] >= 0) ::close(err[0]);
        int null = ::open("/dev/null", O_RDWR);
        // The files are opened before chdir(), so a relative out_path or err_path starts from the
        // test's directory, not from cwd.
        int out_fd = opts.out_path.empty()
                         ? out[1]
                         : ::open(opts.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err_fd = opts.err_path.empty()
                         ? err[1]
                         : ::open(opts.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The exit codes tell a failed start apart: 96 a descriptor could not be opened, 97 the
        // directory could not be entered, 98 the exec failed.
        if (null < 0 || out_fd < 0 || err_fd < 0) _exit(96);
        if (ctty && door_end >= 0) ::ioctl(door_end, TIOCSCTTY, 0);
        ::dup2(opts.caller_is_stdio ? door_end : null, 0);
        ::dup2(opts.caller_is_stdio ? door_end : out_fd, 1);
        ::dup2(opts.caller_is_stderr ? door_end : err_fd, 2);
        if (opts.caller_fd >= 0) {
            ::dup2(door_end, opts.caller_fd);
            ::fcntl(opts.caller_fd, F_SETFD, 0); // dup2 onto itself keeps close-on-exec
        }
        for (int fd = 3; fd < 256; ++fd)
            if (fd != opts.caller_fd) ::close(fd);
        if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) _exit(97);
        environ = envp.data(); // execvp looks the program up on this PATH
        ::execvp(argv[0], argv.data());
        _exit(98);
    }
    // Without closing these copies the test would not see the end of the stream when the program
    // exits. A given_fd stays open, since it is the test's.
    if (own_line && door_end >= 0) ::close(door_end);
    for (int fd : {out[1], err[1]})
        if (fd >= 0) ::close(fd);
    out_fd_ = out[0];
    err_fd_ = err[0];
    for (int fd : {out_fd_, err_fd_})
        if (fd >= 0) ::fcntl(fd, F_SETFL, O_NONBLOCK);
}

DoorProcess::~DoorProcess() {
    if (pid_ > 0) {
        if (opts_.own_session) {
            // A listener is asked to stop first (inetd then removes its pid
            // file), then its whole group is ended.
            ::kill(pid_, SIGTERM);
            // At most 100 turns of 10 ms, about one second, for the listener to stop by itself.
            for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(-pid_, SIGKILL);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {caller_, held_, out_fd_, err_fd_})
        if (fd >= 0) ::close(fd);
}

bool DoorProcess::expect(const std::string& text) {
    if (caller_ < 0) return false;
    // Emptying the pipes first lets a program that is blocked on a full one go on and send the
    // text.
    read_pipes(0);
    return read_until(caller_, got_, seen_, text);
}

bool DoorProcess::type(const std::string& bytes) {
    if (caller_ < 0) return false;
    bool whole = ::write(caller_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::usleep(5000);
    return whole;
}

void DoorProcess::hang_up() {
    if (caller_ >= 0) ::close(caller_);
    caller_ = -1;
}

void DoorProcess::send_signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

void DoorProcess::read_pipes(int timeout_ms) {
    for (;;) {
        // poll() passes over a negative descriptor, so output that goes to a file needs no case of
        // its own.
        pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        if (::poll(p, 2, timeout_ms) <= 0) return;
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? out_ : err_).append(buf, size_t(n));
                any = true;
            }
        }
        // A pipe at its end reports POLLHUP on each poll, so without this check the loop would not
        // finish.
        if (!any) return;
    }
}

int DoorProcess::wait(std::chrono::milliseconds timeout, bool kill_late) {
    if (pid_ <= 0) return -1;
    auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // The pipes and the line are emptied on each turn, because a program blocked on a full one
        // would not reach its exit.
        read_pipes(10);
        if (caller_ >= 0) got_ += drain(caller_);
        if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
        if (std::chrono::steady_clock::now() > end) {
            if (kill_late) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
            return -1;
        }
    }
    pid_ = -1;
    // Takes what was written between the last reading and the exit.
    read_pipes(50);
    if (caller_ >= 0) got_ += drain(caller_);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGTERM (15) gives 143 from finish_or_kill() and -1 from finish().
    return kill_late && WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int DoorProcess::finish(int seconds) {
    return wait(std::chrono::seconds(seconds), false);
}

int DoorProcess::finish_or_kill(std::chrono::milliseconds timeout) {
    return wait(timeout, true);
}

} // namespace testsupport
