#include "support/door_process.h"

#include "support/line_io.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

DoorProcess::DoorProcess(const std::vector<std::string>& args, const Options& opts) {
    std::signal(SIGPIPE, SIG_IGN);
    int sv[2] = {-1, -1}, out[2], err[2];
    bool caller =
        (opts.caller_fd >= 0 && opts.given_fd < 0) || opts.caller_is_stderr || opts.caller_is_stdio;
    if (caller && socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        if (caller) ::close(sv[0]); // or the caller's hang-up never reaches the door
        ::close(out[0]);
        ::close(err[0]);
        int null = ::open("/dev/null", O_RDWR);
        dup2(opts.caller_is_stdio ? sv[1] : null, 0);
        dup2(opts.caller_is_stdio ? sv[1] : out[1], 1);
        dup2(opts.caller_is_stderr ? sv[1] : err[1], 2);
        if (opts.caller_fd >= 0) {
            dup2(opts.given_fd >= 0 ? opts.given_fd : sv[1], opts.caller_fd);
            fcntl(opts.caller_fd, F_SETFD, 0); // dup2 onto itself keeps close-on-exec
        }
        for (int fd = 3; fd < 256; ++fd)
            if (fd != opts.caller_fd) ::close(fd);
        if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(97);
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        copy.insert(copy.begin(), opts.binary);
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(opts.binary.c_str(), argv.data());
        _exit(98);
    }
    if (caller) {
        ::close(sv[1]);
        caller_ = sv[0];
    }
    ::close(out[1]);
    ::close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

DoorProcess::~DoorProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {caller_, out_fd_, err_fd_})
        if (fd >= 0) ::close(fd);
}

bool DoorProcess::expect(const std::string& text) {
    if (caller_ < 0) return false;
    read_pipes(0);
    return read_until(caller_, got_, seen_, text);
}

void DoorProcess::type(const std::string& bytes) {
    if (caller_ < 0) return;
    (void)!::write(caller_, bytes.data(), bytes.size());
    usleep(5000);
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
        if (!any) return;
    }
}

int DoorProcess::finish(int seconds) {
    if (pid_ <= 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        read_pipes(10);
        if (caller_ >= 0) got_ += drain(caller_);
        if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
        if (std::chrono::steady_clock::now() > end) return -1;
    }
    pid_ = -1;
    read_pipes(50);
    if (caller_ >= 0) got_ += drain(caller_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ScratchDir::ScratchDir() {
    char tmpl[] = "/tmp/raffleton-sysop-XXXXXX";
    const char* d = mkdtemp(tmpl);
    path_ = d ? d : "/tmp";
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
    std::ofstream(*this / name, std::ios::binary) << bytes;
}

std::string ScratchDir::read(const std::string& name) const {
    std::ifstream f(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace testsupport
