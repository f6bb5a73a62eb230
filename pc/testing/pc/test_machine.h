// The test machine: a machine on a manual clock with a scripted line on
// every serial port. Part of pc's test hooks (the library pc_testing, which
// only tests, benchmarks and fuzzers link): the door and the tools are built
// without it.
#pragma once

#include "board/line.h"
#include "board/machine.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pc {

// A line for tests: the test feeds the far side's bytes, sets the modem
// inputs and reads what was sent. on_poll runs at every instruction boundary.
class MemoryLine : public Line, public Poller, public Machine::Owned {
  public:
    MemoryLine() { modem_.cts = modem_.dsr = modem_.dcd = true; }
    void feed(const std::string& bytes);
    void set_modem(ModemInputs m) {
        modem_ = m;
        changed();
    }
    void set_carrier(bool on) {
        modem_.dcd = on;
        changed();
    }

    size_t available() const override { return in_.size() - head_; }
    int read() override;
    bool room() const override { return has_room; }
    void write(uint8_t b) override { sent.push_back(char(b)); }
    ModemInputs modem() const override { return modem_; }
    void set_control(bool d, bool r) override {
        dtr = d;
        rts = r;
    }
    void set_format(uint16_t div, uint8_t l) override {
        divisor = div;
        lcr = l;
    }
    void activate() override { ++activations; }
    void poll(int64_t) override {
        if (on_poll) on_poll();
    }
    // Tells the client that room came back.
    void set_room(bool on) {
        has_room = on;
        changed();
    }

    std::string sent;
    bool dtr = false, rts = false, has_room = true;
    uint16_t divisor = 0;
    uint8_t lcr = 0;
    int activations = 0;
    std::function<void()> on_poll;

  private:
    std::string in_;
    size_t head_ = 0;
    ModemInputs modem_;
};

// Wires a MemoryLine to COMn (index 0-3) of the machine, for tests.
MemoryLine& attach_memory_line(Machine& m, int index);

// Installs a test machine: manual clock, VGA, default probes, and on each of
// COM1..COM4 a MemoryLine with a caller connected (carrier and CTS up),
// reached through uart(n).line().
Machine& install_test_machine(MachineConfig cfg = {});

} // namespace pc
