// The machine core: memory, I/O bus, interrupt system, clocks and the
// instruction boundary.
#include "board/machine.h"

#include "board/cga.h"
#include "board/pic8259.h"
#include "board/trace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace pc {

namespace {

// Owns the installed machine; detail::g_installed is a bare pointer to the same object, and
// install() sets both.
std::unique_ptr<Machine> g_machine;

// Routines of the program and services of the BIOS get entry addresses in a
// code area at F000:1000, 16 bytes each.
constexpr uint16_t kCodeSeg = 0xF000;
// Entry i starts at 0x1000 + 16 * i, so entry 2 is F000:1020. Offsets have 16 bits, which gives
// the area room for 3840 entries.
constexpr uint16_t kCodeBase = 0x1000;
constexpr uint16_t kEntrySize = 16;

} // namespace

// ---------------------------------------------------------------- clocks

int64_t HostClock::now_us() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t HostClock::poll_time_us() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void HostClock::wait_us(int64_t us, const std::vector<int>& fds) {
    wait_io_us(us, fds, {});
}

void HostClock::wait_io_us(int64_t us, const std::vector<int>& in, const std::vector<int>& out) {
    if (us <= 0) return;
    std::vector<pollfd> p;
    p.reserve(in.size() + out.size());
    for (int fd : in) p.push_back(pollfd{fd, POLLIN, 0});
    for (int fd : out) {
        // A descriptor wanted for both reading and writing gets one pollfd with both event bits,
        // so poll() sees it once.
        auto same = std::find_if(p.begin(), p.end(), [fd](const pollfd& q) { return q.fd == fd; });
        if (same != p.end())
            same->events |= POLLOUT;
        else
            p.push_back(pollfd{fd, POLLOUT, 0});
    }
    // Rounded up to whole milliseconds: 1 us becomes 1 ms. Rounding down would give a timeout of
    // 0, and a caller waiting in a loop would spin.
    int ms = int(std::min<int64_t>((us + 999) / 1000, INT_MAX));
    if (p.empty()) {
        timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000};
        // nanosleep() leaves the unslept remainder in ts, so a sleep cut short by a signal carries
        // on for the rest of its time.
        while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
        }
        return;
    }
    ::poll(p.data(), p.size(), ms);
}

void ManualClock::set_local(int year, int month, int day, int hour, int min, int sec) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    // A negative value lets mktime() work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    now_ = int64_t(::mktime(&tm)) * 1000000;
}

// ---------------------------------------------------------------- keys

namespace {
// Scan codes of a US keyboard for the printable ASCII characters.
uint8_t scan_of(uint8_t ch) {
    static const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static const uint8_t first[] = {0x02, 0x10, 0x1E, 0x2B};
    if (ch == 13) return 0x1C;
    if (ch == 8) return 0x0E;
    if (ch == 27) return 0x01;
    if (ch == 9) return 0x0F;
    if (ch == ' ') return 0x39;
    uint8_t c = (ch >= 'A' && ch <= 'Z') ? uint8_t(ch - 'A' + 'a') : ch;
    static const char* shifted = "!@#$%^&*()_+";
    // A shifted digit shares the key of its digit: '#' is at index 2 and gives 0x04, just as '3'
    // does in the first row.
    for (int i = 0; i < 12; ++i)
        if (c == uint8_t(shifted[i])) return uint8_t(0x02 + i);
    for (int r = 0; r < 4; ++r) {
        const char* p = std::strchr(rows[r], c);
        // Codes run on along a row, so 'd', third in its row, is 0x1E + 2 = 0x20. strchr() also
        // matches the terminator, so the test of c keeps character 0 from getting a code past the
        // row's end.
        if (p && c) return uint8_t(first[r] + (p - rows[r]));
    }
    return 0;
}
} // namespace

void KeyBuffer::push_char(uint8_t ch) {
    // Scan code in the high byte, character in the low one: 'A' is pushed as 0x1E41.
    push(uint16_t(scan_of(ch) << 8 | ch));
}

// ---------------------------------------------------------------- machine

Machine::Machine(MachineConfig cfg, std::unique_ptr<Clock> clock)
    : cfg_(std::move(cfg)), clock_(clock ? std::move(clock) : std::make_unique<ManualClock>()) {
    coarse_ = clock_->coarse_polling();
    video_.adapter = cfg_.adapter;
    video_.mode = cfg_.initial_video_mode;
    if (video_.adapter == Adapter::MDA) {
        video_.cursor_start = 11;
        video_.cursor_end = 12;
    }
    video_ports_ = std::make_unique<ColourAdapter>();
    map_ports(ColourAdapter::kModeControl, 1, video_ports_.get());
    map_ports(ColourAdapter::kStatus, 1, video_ports_.get());
    install_bios();
    install_serial_hardware();
}

Machine::~Machine() = default;

void Machine::set_trace(std::unique_ptr<Trace> trace) {
    trace_owner_ = std::move(trace);
    trace_ = trace_owner_.get();
    // pics_ was set by install_serial_hardware() in the constructor. A null trace switches tracing
    // off here and in the controllers alike.
    pics_->set_trace(trace_);
}

void Machine::map_ports(uint16_t first, uint16_t count, IoDevice* dev) {
    // The counter is wider than a port number so that a range reaching port 65535 ends instead of
    // wrapping to 0. A later mapping replaces an earlier one, and the table does not own its
    // devices.
    for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; ++p) ports_[p] = dev;
}

uint8_t Machine::in(uint16_t port) {
    boundary();
    uint8_t v = ports_[port] ? ports_[port]->in(port) : 0xFF;
    if (port_log || trace_) [[unlikely]]
        note_port_access(false, port, v);
    return v;
}

void Machine::out(uint16_t port, uint8_t value) {
    boundary();
    // Noted before the device acts, so that anything the write sets off is logged after it. in()
    // has to note afterwards, since it needs the value read.
    if (port_log || trace_) [[unlikely]]
        note_port_access(true, port, value);
    if (ports_[port]) ports_[port]->out(port, value);
}

size_t Machine::out_string(uint16_t port, const uint8_t* s, size_t n) {
    if (n == 0) return 0;
    if (IoDevice* dev = ports_[port]) {
        boundary();
        // A device that takes nothing in bulk returns 0, and the string then goes out byte by byte
        // below.
        if (size_t done = dev->out_string(port, s, n)) {
            if (port_log || trace_) [[unlikely]]
                for (size_t i = 0; i < done; ++i) note_port_access(true, port, s[i]);
            // The boundary after the string delivers what came in with it.
            boundary();
            return done;
        }
    }
    // At least one byte goes out, then the loop stops early on news or a newly raised interrupt
    // request, so the caller must be ready to send the rest itself. A request already pending at
    // the start, say with interrupts disabled, does not count; otherwise each call would send a
    // single byte.
    uint32_t seen = news();
    bool was_requested = pic_ && pic_->requested();
    size_t done = 0;
    do {
        out(port, s[done++]);
    } while (done < n && news() == seen && (was_requested || !(pic_ && pic_->requested())));
    return done;
}

void Machine::note_port_access(bool write, uint16_t port, uint8_t value) {
    if (port_log) port_log->push_back({write, port, value});
    if (trace_) {
        if (write)
            trace_->port_write(port, value);
        else
            trace_->port_read(port, value);
    }
}

FarAddr Machine::vector(int n) const {
    // Four bytes per vector from address 0, offset first and low byte first: vector 0x14 is at
    // 0x50, with its segment at 0x52.
    uint32_t a = uint32_t(n & 0xFF) * 4;
    return FarAddr{uint16_t(memory_[a + 2] | memory_[a + 3] << 8),
                   uint16_t(memory_[a] | memory_[a + 1] << 8)};
}

void Machine::set_vector(int n, FarAddr v) {
    uint32_t a = uint32_t(n & 0xFF) * 4;
    memory_[a] = uint8_t(v.off);
    memory_[a + 1] = uint8_t(v.off >> 8);
    memory_[a + 2] = uint8_t(v.seg);
    memory_[a + 3] = uint8_t(v.seg >> 8);
}

namespace {
FarAddr entry_of(size_t index) {
    return FarAddr{kCodeSeg, uint16_t(kCodeBase + index * kEntrySize)};
}
} // namespace

FarAddr Machine::add_routine(isr_t routine, const std::vector<uint8_t>& stub) {
    // A routine installed twice keeps one entry, so a vector saved and put
    // back compares equal.
    for (size_t i = 0; i < routines_.size(); ++i)
        if (routines_[i].isr == routine && stub.empty()) return entry_of(i);
    routines_.push_back(Routine{routine, {}});
    FarAddr a = entry_of(routines_.size() - 1);
    uint8_t* p = mem(a);
    std::memset(p, 0xCF, kEntrySize); // IRET
    if (!stub.empty()) std::memcpy(p, stub.data(), std::min<size_t>(stub.size(), kEntrySize));
    return a;
}

FarAddr Machine::add_service(std::function<void(REGS&)> service, const std::vector<uint8_t>& stub) {
    // Unlike add_routine(), this makes a new entry at each call, since std::function objects
    // cannot be compared with each other.
    routines_.push_back(Routine{nullptr, std::move(service)});
    FarAddr a = entry_of(routines_.size() - 1);
    uint8_t* p = mem(a);
    std::memset(p, 0xCF, kEntrySize);
    // The bytes are there for programs that inspect the entry; interrupt() finds the service by
    // address and does not execute them. The FOSSIL stub, for example, has 0x54 0x19 at offset 6,
    // which reads as 0x1954. Anything beyond 16 bytes is cut off so the next entry stays intact.
    if (!stub.empty()) std::memcpy(p, stub.data(), std::min<size_t>(stub.size(), kEntrySize));
    return a;
}

void Machine::interrupt(int n, REGS& r, SREGS* segs) {
    boundary();
    if (trace_) [[unlikely]]
        trace_->software_interrupt(n & 0xFF, r.h.ah);
    FarAddr v = vector(n);
    if (v.seg != kCodeSeg || v.off < kCodeBase) return; // no routine there: as IRET
    size_t index = (v.off - kCodeBase) / kEntrySize;
    // Only the exact start of an entry counts: F000:1020 is entry 2, while F000:1028 leaves a
    // remainder of 8 and returns with the registers untouched.
    if ((v.off - kCodeBase) % kEntrySize != 0 || index >= routines_.size()) return;
    Routine& rt = routines_[index];
    // An INT clears the interrupt flag; IRET puts the caller's back.
    bool saved = if_;
    SREGS outer = segs_; // a routine may itself call one
    // The routine sees these through segments(), as the FOSSIL block write does for ES. Without a
    // caller's block they are default values, not those of an enclosing call.
    segs_ = segs ? *segs : SREGS{};
    if_ = false;
    if (rt.service)
        rt.service(r);
    else if (rt.isr)
        rt.isr();
    if_ = saved;
    if (segs) *segs = segs_;
    segs_ = outer;
}

void Machine::full_boundary() {
    // Routines and pollers run from here do port I/O themselves and so come back to this function.
    // The guard makes that a no-op, so hardware interrupts do not nest and pollers are not
    // re-entered.
    if (in_boundary_) return;
    in_boundary_ = true;
    // On the host clock the pollers run once per step of its coarse reading
    // (a millisecond or so), looked at every 32nd boundary, not at every port
    // access: each of them throttles itself to about that anyway, and a wait
    // always ends with a fresh poll of every one. On a manual clock they run
    // at every boundary.
    if (!pollers_.empty() && (!coarse_ || (boundaries_ & 31) == 0)) {
        int64_t now = clock_->poll_time_us();
        if (now != last_poll_us_ || !coarse_) {
            last_poll_us_ = now;
            ++news_;
            // Indexed, with the size read again each time, so a poller added during a poll does
            // not invalidate the loop.
            for (size_t i = 0; i < pollers_.size(); ++i) pollers_[i]->poll(now);
        }
    }
    // The controller is asked again after each routine, so everything deliverable is handled in
    // one boundary, including requests raised by the routines themselves.
    while (if_ && pic_ && pic_->requested()) {
        std::optional<int> vec = pic_->acknowledge();
        if (!vec) break;
        FarAddr v = vector(*vec);
        size_t index = (v.off - kCodeBase) / kEntrySize;
        if (v.seg != kCodeSeg || v.off < kCodeBase || index >= routines_.size()) continue;
        if_ = false;
        ++news_;
        if (trace_) [[unlikely]]
            trace_->delivered(*vec);
        Routine& rt = routines_[index];
        if (rt.isr) {
            rt.isr();
        } else if (rt.service) {
            // A service reached by a hardware interrupt has no caller, so it gets zeroed registers
            // and its results are dropped.
            REGS r{};
            rt.service(r);
        }
        // Set without saving the old value, because the loop is entered only with the flag on. It
        // also undoes a disable() left behind by the routine, as IRET would.
        if_ = true;
    }
    in_boundary_ = false;
}

void Machine::add_poller(Poller* p) {
    // Not owned: a poller must be removed before it is destroyed.
    pollers_.push_back(p);
}

void Machine::remove_poller(Poller* p) {
    pollers_.erase(std::remove(pollers_.begin(), pollers_.end(), p), pollers_.end());
}

void Machine::wait_us(int64_t us) {
    // The lists are members so that their storage is reused from one wait to the next.
    std::vector<int>& fds = wait_in_;
    std::vector<int>& out = wait_out_;
    fds.clear();
    out.clear();
    for (Poller* p : pollers_) {
        p->before_wait();
        p->fds(fds);
        p->out_fds(out);
        // The shortest limit among the pollers wins; if one gives 0, HostClock does not sleep at
        // all.
        us = std::min(us, p->max_wait_us());
    }
    if (trace_) [[unlikely]]
        trace_->flush();
    if (out.empty())
        clock_->wait_us(us, fds);
    else
        clock_->wait_io_us(us, fds, out);
    // Read after the sleep, so each poller gets the time of waking. after_wait() runs for all of
    // them regardless of the throttle in full_boundary(), and the boundary that follows can
    // deliver the interrupts they raised.
    int64_t now = clock_->now_us();
    ++news_;
    for (size_t i = 0; i < pollers_.size(); ++i) pollers_[i]->after_wait(now);
    boundary();
}

void Machine::local_time_of_day(int& hour, int& min, int& sec, int& hund) {
    int64_t us = clock_->now_us();
    int64_t second = us / 1000000;
    // The conversion to local time is done once per second of clock time; calls within the same
    // second reuse it and only the hundredths are worked out anew.
    if (second != local_second_) {
        time_t t = time_t(second);
        local_tm_ = std::tm{};
        localtime_r(&t, &local_tm_);
        local_second_ = second;
    }
    const std::tm& tm = local_tm_;
    hour = tm.tm_hour;
    min = tm.tm_min;
    sec = tm.tm_sec;
    hund = int((us % 1000000) / 10000);
}

void Machine::update_bda() {
    // Timer ticks since midnight at 0040:006C, 1573040 a day (about 18.2 a
    // second); the midnight flag at 0040:0070 is left alone.
    int h, m, s, hund;
    local_time_of_day(h, m, s, hund);
    int64_t since_midnight_cs = ((int64_t(h) * 60 + m) * 60 + s) * 100 + hund;
    // Noon is 4320000 hundredths, which gives 786520 ticks, half a day's count. The product needs
    // the 64-bit type, as it passes 32 bits within the first minute.
    uint32_t ticks = uint32_t(since_midnight_cs * 1573040 / 8640000);
    uint8_t* p = mem(0x46C);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(ticks >> (8 * i));
}

// ---------------------------------------------------------------- install

namespace detail {
Machine* g_installed = nullptr;
}

void install(std::unique_ptr<Machine> m) {
    // The new machine is the installed one while the old one goes.
    detail::g_installed = m.get();
    // This destroys the previous machine. g_installed must already point at the new one, or code
    // run by the old machine's destructor would find a machine half gone.
    g_machine = std::move(m);
}

} // namespace pc
