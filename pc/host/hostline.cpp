#include "host/hostline.h"

#include "board/trace.h"
#include "board/uart16550.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

namespace {

// The signal that asked the program to end, or 0; and a pipe the handler
// writes a byte into, so that a wait that was about to begin when the signal
// came ends at once instead of sleeping to its time-out.
volatile sig_atomic_t g_end_signal = 0;
int g_signal_pipe[2] = {-1, -1};

void on_end_signal(int sig) {
    if (!g_end_signal) g_end_signal = sig;
    if (g_signal_pipe[1] >= 0) {
        int saved = errno;
        (void)!::write(g_signal_pipe[1], "", 1);
        errno = saved;
    }
}

// Wakes the machine's wait when an end signal comes. Once the signal is seen
// the pipe is emptied and no longer waited on.
class EndSignalWatch : public Poller, public Machine::Owned {
  public:
    void poll(int64_t) override {}
    void fds(std::vector<int>& out) const override {
        if (!seen_ && g_signal_pipe[0] >= 0) out.push_back(g_signal_pipe[0]);
    }
    void after_wait(int64_t) override {
        if (seen_ || !g_end_signal) return;
        char bytes[16];
        while (::read(g_signal_pipe[0], bytes, sizeof bytes) > 0) {
        }
        seen_ = true;
    }

  private:
    bool seen_ = false;
};

bool is_socket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool same_file(int a, int b) {
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

// The termios speed nearest to 115200 / divisor that a device takes.
speed_t nearest_speed(uint16_t divisor) {
    static constexpr struct {
        long rate;
        speed_t code;
    } kRates[] = {{50, B50},        {75, B75},       {110, B110},     {134, B134},
                  {150, B150},      {200, B200},     {300, B300},     {600, B600},
                  {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
                  {9600, B9600},    {19200, B19200}, {38400, B38400}, {57600, B57600},
                  {115200, B115200}};
    long want = 115200 / (divisor ? divisor : 1);
    speed_t best = B9600;
    long best_diff = -1;
    for (const auto& r : kRates) {
        long d = r.rate > want ? r.rate - want : want - r.rate;
        if (best_diff < 0 || d < best_diff) {
            best = r.code;
            best_diff = d;
        }
    }
    return best;
}

} // namespace

bool is_end_signal_pipe(int fd) {
    return fd >= 0 && (fd == g_signal_pipe[0] || fd == g_signal_pipe[1]);
}

void watch_end_signals(Machine& m) {
    m.add_poller(&m.own<EndSignalWatch>());
}

void install_line_signal_handlers() {
    std::signal(SIGPIPE, SIG_IGN);
    if (g_signal_pipe[0] < 0 && ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_signal_pipe[0] = g_signal_pipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART; // poll() still wakes with EINTR
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);
}

const char* end_signal_name() {
    switch (g_end_signal) {
    case 0: return nullptr;
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "a signal";
    }
}

// ---------------------------------------------------------------- host line

HostLine::HostLine(std::string name, int in_fd, int out_fd)
    : name_(std::move(name)), in_fd_(in_fd), out_fd_(out_fd) {
    setup_descriptors();
}

HostLine::HostLine(std::string name, std::string path, bool lazy)
    : name_(std::move(name)), path_(std::move(path)), lazy_(lazy) {}

bool HostLine::open_device(std::string& error) {
    lazy_ = false;
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = name_ + ": " + path_ + ": " + std::strerror(errno);
        return false;
    }
    in_fd_ = out_fd_ = fd;
    own_fd_ = true;
    setup_descriptors();
    return true;
}

void HostLine::adopt(int fd) {
    lazy_ = false;
    path_.clear();
    in_fd_ = out_fd_ = fd;
    setup_descriptors();
    apply_format();
    apply_control();
    changed();
}

bool HostLine::uses(int fd) const {
    if (fd < 0 || lazy_) return false;
    return fd == in_fd_ || fd == out_fd_ || same_file(fd, in_fd_) || same_file(fd, out_fd_);
}

void HostLine::set_telnet(bool on) {
    if (on && !telnet_)
        telnet_ = std::make_unique<TelnetFilter>();
    else if (!on)
        telnet_.reset();
    bytewise_ = telnet_ || utf8_out_;
}

void HostLine::set_telnet_server() {
    telnet_ = std::make_unique<TelnetFilter>(TelnetFilter::End::Server);
    bytewise_ = true;
    if (out_fd_ >= 0 && !hung_up_) telnet_->start(out_);
}

void HostLine::set_utf8(bool on) {
    utf8_out_ = on ? &Utf8Forms::get() : nullptr;
    utf8_in_ = Utf8Decoder();
    bytewise_ = telnet_ || utf8_out_;
}

namespace {

int64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The column of the last complete cursor-position report (ESC [ row ; col R)
// in `data`, or 0.
int reported_column(const std::vector<uint8_t>& data) {
    int column = 0;
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] != 0x1B || data[i + 1] != '[') continue;
        size_t j = i + 2;
        int row = 0, col = 0;
        bool digits = false;
        while (j < data.size() && data[j] >= '0' && data[j] <= '9' && row < 10000) {
            row = row * 10 + (data[j++] - '0');
            digits = true;
        }
        if (!digits || j >= data.size() || data[j++] != ';') continue;
        digits = false;
        while (j < data.size() && data[j] >= '0' && data[j] <= '9' && col < 10000) {
            col = col * 10 + (data[j++] - '0');
            digits = true;
        }
        if (digits && j < data.size() && data[j] == 'R') column = col;
    }
    return column;
}

} // namespace

void HostLine::greet() {
    if (!telnet_ || !telnet_->server() || out_fd_ < 0 || hung_up_) return;
    const TelnetTerminal& term = telnet_->terminal();
    int64_t start = monotonic_us();
    bool probe_sent = false;
    int column = 0;
    std::vector<uint8_t> data; // what came that is not telnet: the probe's answer, or thrown away
    for (;;) {
        int64_t now = monotonic_us();
        bool settled = term.type_settled && term.size_settled;
        if (detect_charset_ && !probe_sent && (settled || now - start >= kProbeAfterUs)) {
            // CR, é in UTF-8 (two bytes), and a request for the cursor's place.
            for (uint8_t b : {uint8_t('\r'), uint8_t(0xC3), uint8_t(0xA9), uint8_t(0x1B),
                              uint8_t('['), uint8_t('6'), uint8_t('n')})
                telnet_->output(b, out_);
            probe_sent = true;
        }
        flush();
        if (hung_up_ || now - start >= kGreetingUs) break;
        if (settled && (!detect_charset_ || column)) break;
        int64_t until = start + (detect_charset_ && !probe_sent ? kProbeAfterUs : kGreetingUs);
        pollfd p[2] = {{in_fd_, POLLIN, 0}, {out_fd_, POLLOUT, 0}};
        int count = pending_output() ? 2 : 1;
        if (::poll(p, nfds_t(count), int((until - now + 999) / 1000)) < 0 && errno != EINTR) break;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            size_t had = in_.size();
            read_input();
            data.insert(data.end(), in_.begin() + long(had), in_.end());
            in_.resize(had);
            if (detect_charset_ && probe_sent && !column) column = reported_column(data);
        }
    }
    // The probe's character is wiped, whatever the terminal made of it.
    if (probe_sent)
        for (uint8_t b : {'\r', ' ', ' ', '\r'}) telnet_->output(b, out_);
    flush();
    if (detect_charset_) set_utf8(column == 1 || column == 2);
    in_.clear();
    in_head_ = 0;
    if (trace_) {
        std::string note = "greeting: " + terminal_summary();
        if (detect_charset_)
            note += column ? "; the probe moved the cursor to column " + std::to_string(column)
                           : "; no answer to the probe";
        trace_->note(name_.c_str(), note);
    }
}

std::string HostLine::terminal_summary() const {
    std::string s;
    if (telnet_ && telnet_->terminal().type.size()) s += "terminal " + telnet_->terminal().type;
    if (telnet_ && telnet_->terminal().columns) {
        if (!s.empty()) s += ", ";
        s += std::to_string(telnet_->terminal().columns) + "x" +
             std::to_string(telnet_->terminal().rows);
    }
    if (!s.empty()) s += ", ";
    s += utf8() ? "UTF-8" : "CP437";
    return s;
}

void HostLine::setup_descriptors() {
    socket_ = is_socket(in_fd_) && (out_fd_ == in_fd_ || is_socket(out_fd_));
    if (!socket_) {
        // Non-blocking for the run; the flags go back at the end, since an
        // inherited descriptor shares them with the BBS that handed it over.
        in_flags_ = fcntl(in_fd_, F_GETFL);
        if (in_flags_ != -1 && !(in_flags_ & O_NONBLOCK))
            fcntl(in_fd_, F_SETFL, in_flags_ | O_NONBLOCK);
        else
            in_flags_ = -1;
        if (out_fd_ != in_fd_) {
            out_flags_ = fcntl(out_fd_, F_GETFL);
            if (out_flags_ != -1 && !(out_flags_ & O_NONBLOCK))
                fcntl(out_fd_, F_SETFL, out_flags_ | O_NONBLOCK);
            else
                out_flags_ = -1;
        }
    }
    // A terminal carries the caller's bytes unchanged: raw, no echo, no
    // translation; local so that carrier is read, not acted on by the kernel;
    // and no hang-up when the program closes it.
    term_fd_ = isatty(in_fd_) ? in_fd_ : out_fd_ != in_fd_ && isatty(out_fd_) ? out_fd_ : -1;
    if (term_fd_ >= 0 && tcgetattr(term_fd_, &term_saved_attr_) == 0) {
        term_saved_ = true;
        termios t = term_saved_attr_;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= tcflag_t(~(HUPCL | CRTSCTS));
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(term_fd_, TCSANOW, &t);
        int bits = 0;
        has_modem_ = ioctl(term_fd_, TIOCMGET, &bits) == 0;
        if (has_modem_) {
            device_modem_.cts = bits & TIOCM_CTS;
            device_modem_.dsr = bits & TIOCM_DSR;
            device_modem_.ri = bits & TIOCM_RI;
            device_modem_.dcd = bits & TIOCM_CAR;
            dtr_ = bits & TIOCM_DTR;
            rts_ = bits & TIOCM_RTS;
        }
    }
}

HostLine::~HostLine() {
    // What is still buffered goes out, within a bounded time; a far side
    // that takes nothing for 100 ms keeps the rest.
    for (int tries = 0; !out_.empty() && !hung_up_ && out_fd_ >= 0 && tries < 20; ++tries) {
        size_t before = pending_output();
        flush();
        if (out_.empty()) break;
        if (tries > 0 && pending_output() == before) break;
        pollfd p{out_fd_, POLLOUT, 0};
        if (::poll(&p, 1, 100) == 0) break;
    }
    if (term_saved_) {
        term_saved_attr_.c_cflag &= tcflag_t(~HUPCL); // closing must not hang up
        tcsetattr(term_fd_, TCSADRAIN, &term_saved_attr_);
    }
    if (in_flags_ != -1) fcntl(in_fd_, F_SETFL, in_flags_);
    if (out_flags_ != -1) fcntl(out_fd_, F_SETFL, out_flags_);
    if (own_fd_) ::close(in_fd_);
    if (dead_ && !dead_reported_ && !same_file(2, 0) && !same_file(2, 1))
        std::fprintf(stderr, "raffleton: %s: no carrier: %s\n", name_.c_str(),
                     dead_reason_.c_str());
}

std::string HostLine::open_problem() {
    if (!dead_) return {};
    dead_reported_ = true;
    return dead_reason_;
}

void HostLine::activate() {
    if (!lazy_) return;
    std::string error;
    if (!open_device(error)) {
        dead_ = true;
        dead_reason_ = error.substr(name_.size() + 2);
        changed();
        return;
    }
    apply_format();
    apply_control();
    changed();
}

Line::ModemInputs HostLine::modem() const {
    ModemInputs m;
    if (lazy_) return m; // not opened yet: nothing connected
    if (dead_) {
        m.cts = true; // output is thrown away rather than held for minutes
        return m;
    }
    if (has_modem_) {
        m = device_modem_;
        if (hung_up_) m.dcd = false;
        return m;
    }
    m.cts = m.dsr = true;
    m.dcd = !hung_up_;
    return m;
}

int HostLine::read() {
    if (in_head_ == in_.size()) return -1;
    int b = in_[in_head_++];
    if (in_head_ == in_.size()) {
        in_.clear();
        in_head_ = 0;
    }
    return b;
}

void HostLine::set_control(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
    apply_control();
    bool was_held = hold_input_ && !port_rts_;
    port_rts_ = rts;
    if (was_held && rts && available()) changed();
}

void HostLine::set_format(uint16_t divisor, uint8_t lcr) {
    if (divisor == divisor_ && lcr == lcr_) return;
    divisor_ = divisor;
    lcr_ = lcr;
    apply_format();
}

void HostLine::apply_control() {
    if (!has_modem_ || term_fd_ < 0) return;
    int bits = 0;
    if (ioctl(term_fd_, TIOCMGET, &bits) != 0) return;
    bits = dtr_ ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
    bits = rts_ ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
    ioctl(term_fd_, TIOCMSET, &bits);
}

void HostLine::apply_format() {
    // A stream is not paced and has no format; only a serial device takes them.
    if (!has_modem_ || term_fd_ < 0 || divisor_ == 0) return;
    termios t{};
    if (tcgetattr(term_fd_, &t) != 0) return;
    speed_t sp = nearest_speed(divisor_);
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
    static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag = (t.c_cflag & tcflag_t(~(CSIZE | CSTOPB | PARENB | PARODD))) | kSizes[lcr_ & 3];
    if (lcr_ & 0x04) t.c_cflag |= CSTOPB;
    if (lcr_ & 0x08) {
        t.c_cflag |= PARENB;
        if (!(lcr_ & 0x10)) t.c_cflag |= PARODD; // bit 4 = even parity
    }
    tcsetattr(term_fd_, TCSADRAIN, &t);
}

void HostLine::fds(std::vector<int>& out) const {
    if (in_fd_ >= 0 && !hung_up_ && !lazy_ && in_.size() < kInputCap && !input_stopped())
        out.push_back(in_fd_);
}

void HostLine::out_fds(std::vector<int>& out) const {
    if (out_fd_ >= 0 && !hung_up_ && pending_output()) out.push_back(out_fd_);
}

int64_t HostLine::max_wait_us() const {
    // The flush before the wait may itself have news for the port (room
    // again, or the far side gone): then the wait must not block.
    if (news_) return 0;
    return has_modem_ && !hung_up_ ? kModemLookUs : INT64_MAX;
}

void HostLine::hang_up() {
    if (hung_up_) return;
    hung_up_ = true;
    news_ = true;
    if (Machine* m = installed_machine()) m->note_news();
    out_.clear();
    out_head_ = 0;
}

void HostLine::service(int64_t now_us) {
    due_us_ = now_us + kServiceIntervalUs;
    if (in_fd_ < 0) return;
    bool was_hung_up = hung_up_;
    ModemInputs was = device_modem_;
    size_t had = available();
    if (g_end_signal) hang_up();
    flush();
    read_input();
    if (has_modem_ && !hung_up_) {
        int bits = 0;
        if (ioctl(term_fd_, TIOCMGET, &bits) == 0) {
            device_modem_.cts = bits & TIOCM_CTS;
            device_modem_.dsr = bits & TIOCM_DSR;
            device_modem_.ri = bits & TIOCM_RI;
            device_modem_.dcd = bits & TIOCM_CAR;
        }
    }
    if (available() != had || hung_up_ != was_hung_up || !(device_modem_ == was)) changed();
}

void HostLine::read_input() {
    if (hung_up_ || in_.size() >= kInputCap || input_stopped()) return;
    // A socket is read at once: recv() without waiting tells all that poll()
    // would (nothing yet, bytes, the far side gone), in one call, which is
    // the one a key's echo waits on. A terminal with no byte reads 0, as at
    // an end, so it is asked first.
    if (!socket_) {
        pollfd p{in_fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) hang_up();
            return;
        }
    }
    uint8_t buf[4096];
    ssize_t n =
        socket_ ? ::recv(in_fd_, buf, sizeof buf, MSG_DONTWAIT) : ::read(in_fd_, buf, sizeof buf);
    if (n > 0) {
        if (trace_) [[unlikely]]
            trace_->line_bytes(name_.c_str(), true, buf, size_t(n));
        take_input(buf, size_t(n));
    } else if (n == 0) {
        hang_up(); // end of file: the far side has gone
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        hang_up(); // EIO from a pty whose far side closed, ECONNRESET, ...
    }
}

void HostLine::take_input(const uint8_t* buf, size_t n) {
    if (!telnet_ && !utf8_out_) {
        in_.insert(in_.end(), buf, buf + n);
        return;
    }
    std::vector<uint8_t> data;
    std::vector<uint8_t>& sink = utf8_out_ ? data : in_;
    if (telnet_) {
        std::vector<uint8_t> replies;
        telnet_->input(buf, n, sink, replies);
        out_.insert(out_.end(), replies.begin(), replies.end());
        if (trace_ && telnet_->terminal().size_reports > size_reports_) [[unlikely]] {
            size_reports_ = telnet_->terminal().size_reports;
            trace_->note(name_.c_str(), "window size " + terminal_summary());
        }
    } else {
        data.assign(buf, buf + n);
    }
    if (utf8_out_) utf8_in_.input(data.data(), data.size(), in_);
}

void HostLine::write_slow(uint8_t b) {
    if (utf8_out_)
        utf8_output(b);
    else if (telnet_)
        telnet_output(b);
    else
        out_.push_back(b);
    if (out_.size() >= flush_at_) flush();
}

size_t HostLine::write_run(const uint8_t* s, size_t n) {
    if (out_fd_ < 0 || hung_up_) return n; // nobody there: the bytes are gone
    size_t i = 0;
    while (i < n && room()) {
        // What write() would take byte by byte without a flush, within the
        // cap; the byte that calls for a flush goes as write() sends it. On
        // a telnet line, so do the bytes it does not send as they are.
        size_t fit = std::min(n - i, kOutputCap - pending_output());
        fit = std::min(fit, flush_at_ > out_.size() + 1 ? flush_at_ - 1 - out_.size() : 0);
        if (bytewise_) [[unlikely]] {
            if (utf8_out_) fit = utf8_out_->plain_prefix(s + i, fit);
            if (telnet_) fit = telnet_->plain_prefix(s + i, fit);
        }
        if (fit == 0) {
            write_slow(s[i++]);
            if (hung_up_) break; // the far side went with that byte
            continue;
        }
        out_.insert(out_.end(), s + i, s + i + fit);
        i += fit;
    }
    return i;
}

void HostLine::telnet_output(uint8_t b) {
    telnet_->output(b, out_);
}

void HostLine::utf8_output(uint8_t b) {
    const Utf8Forms::Form& f = utf8_out_->form[b];
    for (int i = 0; i < f.length; ++i) {
        if (telnet_)
            telnet_->output(f.bytes[i], out_);
        else
            out_.push_back(f.bytes[i]);
    }
}

void HostLine::flush() {
    // With nothing queued the line stays as it is: a byte written to a line
    // idle since the start or since the last wait still goes at once.
    if (out_.empty() || out_fd_ < 0) return;
    flush_at_ = out_.size() + kFlushThreshold;
    if (hung_up_) {
        out_.clear();
        out_head_ = 0;
        return;
    }
    bool was_full = !room();
    size_t done = out_head_;
    while (done < out_.size()) {
        ssize_t n = socket_ ? ::send(out_fd_, out_.data() + done, out_.size() - done,
                                     MSG_DONTWAIT | MSG_NOSIGNAL)
                            : ::write(out_fd_, out_.data() + done, out_.size() - done);
        if (n > 0) {
            if (trace_) [[unlikely]]
                trace_->line_bytes(name_.c_str(), false, out_.data() + done, size_t(n));
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        hang_up(); // EPIPE, EIO, ECONNRESET
        return;
    }
    // What went is dropped from the front only once it is most of the
    // buffer, so a far side that takes a little at a time costs no copying.
    if (done == out_.size()) {
        out_.clear();
        out_head_ = 0;
    } else if (done > out_.size() / 2) {
        out_.erase(out_.begin(), out_.begin() + long(done));
        out_head_ = 0;
    } else {
        out_head_ = done;
    }
    // The next flush at the threshold comes a threshold's worth of bytes
    // later: a far side that takes nothing costs no system call per byte.
    flush_at_ = out_.size() + kFlushThreshold;
    if (was_full && room()) {
        news_ = true;
        changed();
    }
}

} // namespace pc
