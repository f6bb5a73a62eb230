// The stand-in PC itself: memory, the I/O bus, the interrupt system, the
// machine clock and the devices and BIOS services that hang off them.
//
// One Machine is installed at a time; the free functions of pc/hw.h and
// pc/crt.h act on it. Tests install a fresh one per test (pc::install), so no
// state survives from one test to the next.
#pragma once

#include "board/pages.h"
#include "pc/hw.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace pc {

class Pic8259Pair;
class Trace;
class Uart16550;

// ---------------------------------------------------------------- clock

// The machine clock. now_us() is wall time in microseconds since 1 January
// 1970 UTC (local time comes from the host's time zone). wait_us() is how
// the machine passes time while nothing else happens: the host clock blocks
// in poll() on the machine's descriptors, the manual clock advances itself.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual int64_t now_us() = 0;
    // Returns early when one of the host descriptors becomes ready.
    virtual void wait_us(int64_t us, const std::vector<int>& fds) = 0;
    // The same, also returning when one of `out` can take output again.
    virtual void wait_io_us(int64_t us, const std::vector<int>& in, const std::vector<int>& out) {
        (void)out;
        wait_us(us, in);
    }
    // The time handed to the pollers at an instruction boundary, which runs
    // at every port access: it may lag now_us() by a few milliseconds.
    virtual int64_t poll_time_us() { return now_us(); }
    // True when poll_time_us() moves in coarse steps, so that pollers need
    // to run only when it has moved. A manual clock moves only when a test
    // says so, and its pollers run at every boundary.
    virtual bool coarse_polling() const { return false; }
};

class HostClock : public Clock {
  public:
    int64_t now_us() override;
    // The coarse system clock. The machine asks for it at every 8th
    // boundary only: boundaries come well under a microsecond apart while
    // the program runs, and every wait ends with a fresh reading.
    int64_t poll_time_us() override;
    bool coarse_polling() const override { return true; }
    void wait_us(int64_t us, const std::vector<int>& fds) override;
    void wait_io_us(int64_t us, const std::vector<int>& in, const std::vector<int>& out) override;
};

// A clock for tests: time moves only when set, advanced, or waited on.
class ManualClock : public Clock {
  public:
    explicit ManualClock(int64_t start_us = 0) : now_(start_us) {}
    int64_t now_us() override { return now_; }
    void wait_us(int64_t us, const std::vector<int>&) override { now_ += us; }
    void set_us(int64_t us) { now_ = us; }
    void advance_us(int64_t us) { now_ += us; }
    // Sets the clock to a local date and time.
    void set_local(int year, int month, int day, int hour = 0, int min = 0, int sec = 0);

  private:
    int64_t now_;
};

// ---------------------------------------------------------------- bus

// A device on the I/O bus. Ports it claims are routed to it.
class IoDevice {
  public:
    virtual ~IoDevice() = default;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
    // A string output to `port` taken in bulk: what out() of each byte in
    // turn would do, ending after a byte during which the device's inputs
    // changed. Returns how many were taken; 0 when the device has no bulk
    // path for it now, and the machine then writes them byte by byte.
    virtual size_t out_string(uint16_t port, const uint8_t* s, size_t n) {
        (void)port, (void)s, (void)n;
        return 0;
    }
};

// Something that must look at the host at instruction boundaries (a host line
// moving bytes into a UART, a terminal reading keys). poll() is called often:
// it must be cheap when nothing is ready. fds() lists the host descriptors the
// machine should wait on while idle.
class Poller {
  public:
    virtual ~Poller() = default;
    virtual void poll(int64_t now_us) = 0;
    virtual void fds(std::vector<int>& out) const { (void)out; }
    // Host descriptors with output queued that could not be written: the
    // machine's wait also ends when one of them can take more.
    virtual void out_fds(std::vector<int>& out) const { (void)out; }
    // The longest a wait may block before this poller must look again (a
    // device whose modem lines can only be read, not waited on).
    virtual int64_t max_wait_us() const { return INT64_MAX; }
    // Called when the machine is about to wait (flush output, redraw), and
    // when the wait is over (read what woke it). Neither is throttled.
    virtual void before_wait() {}
    virtual void after_wait(int64_t now_us) { poll(now_us); }
};

// The programmable interrupt controller as the processor sees it.
class InterruptController {
  public:
    virtual ~InterruptController() = default;
    // The vector of the highest-priority request that is pending, unmasked
    // and not blocked by one in service; it is then marked in service.
    virtual std::optional<int> acknowledge() = 0;
    // False while no request line is up at all: the instruction boundary
    // then asks nothing.
    bool requested() const { return requested_; }

  protected:
    bool requested_ = false;
};

// ---------------------------------------------------------------- video

enum class Adapter { VGA, CGA, MDA };

// Text video memory, the adapter's registers and the BIOS video state.
struct VideoState {
    Adapter adapter = Adapter::VGA;
    uint8_t mode = 3;
    uint8_t page = 0;
    uint8_t cursor_row = 0; // 0-based, page 0
    uint8_t cursor_col = 0;
    uint8_t cursor_start = 6;
    uint8_t cursor_end = 7;
    bool cursor_hidden() const { return (cursor_start & 0x20) != 0; }
    // Memory of the text screen in use: B800:0000, or B000:0000 in mode 7.
    uint16_t segment() const { return mode == 7 ? 0xB000 : 0xB800; }
};

// ---------------------------------------------------------------- keyboard

// The BIOS keyboard buffer: (scan code << 8) | character.
class KeyBuffer {
  public:
    void push(uint16_t key) {
        keys_.push_back(key);
        ++pushes_;
    }
    // A key with a character (scan code from a US layout when it has one).
    void push_char(uint8_t ch);
    // A key without a character: 256 + scan code as the door sees it.
    void push_extended(uint16_t code) { push(uint16_t((code - 256) << 8)); }
    bool empty() const { return keys_.empty(); }
    uint16_t front() const { return keys_.front(); }
    uint16_t pop() {
        uint16_t k = keys_.front();
        keys_.pop_front();
        return k;
    }
    void clear() { keys_.clear(); }
    uint32_t pushes() const { return pushes_; }

  private:
    std::deque<uint16_t> keys_;
    uint32_t pushes_ = 0;
};

// ---------------------------------------------------------------- probes

// What the DOS and multitasker probes answer. By default a plain DOS 6.22
// with file sharing loaded and no multitasker.
struct Probes {
    bool share_installed = true;
    // Where set, asked at the first file-sharing query for share_installed
    // (the host's lock probe makes a file; a visit asks only once its first
    // screen is on its way).
    std::function<bool()> share_probe;
    uint8_t dos_major = 6, dos_minor = 22;
    bool desqview = false;
    uint8_t windows_1600_al = 0x00; // AL answered by INT 2Fh AX=1600h
    // Counts of the time-slice release calls made, for tests.
    int desqview_releases = 0;
    int multiplex_1680_releases = 0;
    int os2_idle_calls = 0;
};

// ---------------------------------------------------------------- machine

struct MachineConfig {
    Adapter adapter = Adapter::VGA;
    uint8_t initial_video_mode = 3;
    Probes probes;
    // DOS drive letter (upper case) to host directory. Unmapped letters mean
    // the host root.
    std::map<char, std::string> drives;
    // Current drive at start, 0 = A:. Default C:.
    int current_drive = 2;
    // The host's table of mounts, which tells the file system a directory is
    // on (dos::shared_fs_problem); tests put a made-up one in its place.
    std::string mountinfo = "/proc/self/mountinfo";
};

class Machine {
  public:
    // A machine with a manual clock when `clock` is null.
    explicit Machine(MachineConfig cfg = {}, std::unique_ptr<Clock> clock = nullptr);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- memory ----
    static constexpr uint32_t kMemorySize = 0x110000;
    uint8_t* mem(uint32_t linear) { return &memory_[linear % kMemorySize]; }
    uint8_t* mem(FarAddr a) { return mem(a.linear()); }

    // ---- I/O bus ----
    void map_ports(uint16_t first, uint16_t count, IoDevice* dev);
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);
    // REP OUTSB (pc/hw.h outportsb): in bulk where the device takes it so
    // (IoDevice::out_string), else byte by byte through out().
    size_t out_string(uint16_t port, const uint8_t* s, size_t n);
    // Port writes and reads are recorded here while enabled (for tests).
    struct PortAccess {
        bool write;
        uint16_t port;
        uint8_t value;
    };
    std::vector<PortAccess>* port_log = nullptr;

    // ---- interrupts ----
    bool interrupts_enabled() const { return if_; }
    void set_interrupt_flag(bool on) {
        if_ = on;
        if (on) boundary();
    }
    void set_interrupt_controller(InterruptController* pic) { pic_ = pic; }
    FarAddr vector(int n) const;
    void set_vector(int n, FarAddr a);
    // Gives a routine an entry address in the machine's code area. `stub`
    // bytes are copied to the entry (a driver's signature, for instance).
    FarAddr add_routine(isr_t routine, const std::vector<uint8_t>& stub = {});
    FarAddr add_service(std::function<void(REGS&)> service, const std::vector<uint8_t>& stub = {});
    // Software interrupt through the vector table, with the segment
    // registers in `segs` (null: all 0), which the routine may change.
    void interrupt(int n, REGS& r, SREGS* segs = nullptr);
    // The segment registers of the software interrupt being served.
    SREGS& segments() { return segs_; }
    // The instruction boundary: poll the host, deliver a pending interrupt.
    // Most boundaries have neither to do, and cost a count and a flag test:
    // on the host clock the pollers are looked at every 32nd boundary only,
    // and the interrupt controller only while a request line is up.
    void boundary() {
        if (coarse_ && (++boundaries_ & 31) != 0 && !(if_ && pic_ && pic_->requested())) return;
        full_boundary();
    }
    // A count that moves whenever something may have come in from outside:
    // the pollers ran, an interrupt was delivered, the machine waited, a key
    // was pushed, a line hung up. While it stands still no key, received
    // byte or modem line can have changed.
    uint32_t news() const { return news_ + keys_.pushes(); }
    void note_news() { ++news_; }

    // ---- time ----
    Clock& clock() { return *clock_; }
    ManualClock* manual_clock() { return dynamic_cast<ManualClock*>(clock_.get()); }
    // Passes time: flushes and redraws first, then waits on the host
    // descriptors for at most `us` (or advances a manual clock). It ends
    // early when a descriptor has input or a hang-up, or when a line with
    // output queued can take more.
    void wait_us(int64_t us);
    // A wait for something to happen (a key, a byte, room on a line), which
    // an event ends early: on the host clock wait_us itself. On any other
    // clock it passes at most kEventStepUs and returns, as a host wait
    // returns for a key or a byte, so that a wait for a far deadline lets a
    // test's scripted keys and lines have their look every step of the way.
    void wait_event_us(int64_t us) { wait_us(!coarse_ && us > kEventStepUs ? kEventStepUs : us); }
    static constexpr int64_t kEventStepUs = 20000;
    // Seconds since local midnight and hundredths, from the machine clock.
    void local_time_of_day(int& hour, int& min, int& sec, int& hund);

    // ---- devices and services ----
    void add_poller(Poller* p);
    void remove_poller(Poller* p);
    VideoState& video() { return video_; }
    KeyBuffer& keys() { return keys_; }
    Probes& probes() { return cfg_.probes; }
    MachineConfig& config() { return cfg_; }
    // Owned devices live as long as the machine.
    struct Owned {
        virtual ~Owned() = default;
    };
    template <class T, class... A> T& own(A&&... a) {
        static_assert(std::is_base_of_v<Owned, T>);
        auto p = std::make_unique<T>(std::forward<A>(a)...);
        T& ref = *p;
        owned_.push_back(std::move(p));
        return ref;
    }

    // Called from dos::putch for a beep; the terminal sets it.
    std::function<void()> beep;
    // Called for each character the DOS console writes, after it is on the
    // screen (a headless machine copies console text to the host here).
    std::function<void(uint8_t)> console_echo;
    // Set when the sysop's terminal has hung up: no local key can come any
    // more.
    bool console_lost = false;
    // False when the wiring gave the machine no sysop's terminal (headless);
    // in a check run, whether the visit that the same options start would
    // have one. A test machine's scripted keyboard counts as one.
    bool has_console = true;
    // Runs the sysop's shell on the sysop's terminal (set by the terminal).
    std::function<int()> run_shell;

    // Texts the sysop must see even when the program clears its screen at
    // the end (start-up failures, problem reports), with whether the
    // program's own log holds each and whether the headless echo already
    // wrote it out. The host shows them once the program has ended.
    struct SysopReport {
        std::string text; // code page 437, as the program wrote it
        bool logged = false;
        bool echoed = false;
    };
    std::vector<SysopReport> sysop_reports;
    // The host's answers about its wiring (unset on a test machine): why
    // the device behind COM port 1-4 could not be opened ("" when it could,
    // or was not tried); and the name of the signal that asked the program
    // to end ("" for none).
    std::function<std::string(int)> port_problem;
    std::function<const char*()> end_signal;

    // Brings the BIOS data area's timer tick count up to date.
    void update_bda();

    // ---- trace ----
    // The trace of what crosses the machine (board/trace.h), or null: ports,
    // interrupts, software interrupts, and the bytes of the host lines that
    // are given it (HostLine::set_trace).
    Trace* trace() const { return trace_; }
    void set_trace(std::unique_ptr<Trace> trace);

    // ---- serial hardware ----
    // The 8259 pair (0x20/0x21, 0xA0/0xA1) and the UARTs of COM1..COM4
    // (index 0..3), built with the machine (board/pic8259.h, board/uart16550.h).
    Pic8259Pair& pics() { return *pics_; }
    Uart16550& uart(int index) { return *uarts_[size_t(index) & 3]; }

  private:
    void full_boundary();
    // Records a port access in port_log and the trace. Out of line, so that
    // in() and out() stay short while neither is on.
    [[gnu::noinline, gnu::cold]] void note_port_access(bool write, uint16_t port, uint8_t value);
    void install_serial_hardware();
    Pic8259Pair* pics_ = nullptr;
    std::array<Uart16550*, 4> uarts_{};

    struct Routine {
        isr_t isr = nullptr;
        std::function<void(REGS&)> service;
    };
    void install_bios();

    MachineConfig cfg_;
    std::unique_ptr<Clock> clock_;
    ZeroPages<uint8_t> memory_{kMemorySize};
    ZeroPages<IoDevice*> ports_{65536};
    bool if_ = true;
    SREGS segs_{};
    bool in_boundary_ = false;
    bool coarse_ = false; // the clock's coarse_polling(), fixed with the clock
    unsigned boundaries_ = 0;
    uint32_t news_ = 0;
    int64_t last_poll_us_ = -1;
    // The descriptors of the last wait, kept so that a wait allocates nothing.
    std::vector<int> wait_in_, wait_out_;
    // The local time of the last second asked for: a wait for a key asks the
    // time of day several times a second, and a conversion to local time
    // costs thousands of instructions.
    int64_t local_second_ = INT64_MIN;
    std::tm local_tm_{};
    InterruptController* pic_ = nullptr;
    std::vector<Routine> routines_;
    std::vector<Poller*> pollers_;
    VideoState video_;
    KeyBuffer keys_;
    std::vector<std::unique_ptr<Owned>> owned_;
    std::unique_ptr<IoDevice> video_ports_;
    std::unique_ptr<Trace> trace_owner_;
    Trace* trace_ = nullptr;
};

// The installed machine. One is installed before any call of pc/hw.h or
// pc/crt.h; tests install a fresh one for each test.
namespace detail {
extern Machine* g_installed;
}
inline Machine& machine() {
    return *detail::g_installed;
}
// The installed machine, or null (while the program ends).
inline Machine* installed_machine() {
    return detail::g_installed;
}
void install(std::unique_ptr<Machine> m);

} // namespace pc
