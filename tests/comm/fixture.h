// A fresh machine and a fresh serial driver for each test, with a scripted
// line on COM1 (and COM2).
#pragma once

#include "comm/serial.h"
#include "comm/tdcomm.h"
#include "pc/hostline.h"
#include "pc/hw.h"
#include "pc/machine.h"
#include "pc/pic8259.h"
#include "pc/uart16550.h"

#include <gtest/gtest.h>

// Gives a test a known starting point: a newly installed machine, the driver's globals at set
// values and in-memory lines on COM1 and COM2 (indexes 0 and 1). The test then calls the TDComm
// functions, feeds or inspects the lines, and can capture the port accesses a call makes.
class CommTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m = &pc::install_test_machine();
        TDCommResetState();
        TDBaudRate = 2400;
        TDLockedBaudRate = 0;
        TDSerialPort = 1;
        TDNonStandardIRQ = 0;
        TDFOSSIL = 0;
        com1 = &pc::attach_memory_line(*m, 0);
        com2 = &pc::attach_memory_line(*m, 1);
    }
    void TearDown() override { m->port_log = nullptr; }

    // Records the port accesses made by `f`.
    template <class F> std::vector<pc::Machine::PortAccess> ports_of(F f) {
        log.clear();
        m->port_log = &log;
        f();
        // Left set, the pointer would go on adding the test's later accesses to log, which the
        // next ports_of call empties.
        m->port_log = nullptr;
        return log;
    }
    static std::vector<pc::Machine::PortAccess>
    writes(const std::vector<pc::Machine::PortAccess>& all) {
        std::vector<pc::Machine::PortAccess> w;
        for (auto a : all)
            if (a.write) w.push_back(a);
        return w;
    }
    std::string read_all() {
        std::string s;
        while (TDCommKeyPressed()) s.push_back(char(TDCommGetch()));
        return s;
    }

    pc::Machine* m = nullptr;
    pc::MemoryLine* com1 = nullptr;
    pc::MemoryLine* com2 = nullptr;
    std::vector<pc::Machine::PortAccess> log;
};
