// The machine's trace: what crosses the machine, in the order it crosses.
#include "pc/hostline.h"
#include "pc/hw.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "pc/uart16550.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace pc::uart;
// COM1's base port; the register names are offsets, so B + IER is 3F9 in the record.
constexpr uint16_t B = 0x3F8;

uint8_t received = 0;
// Reading RBR takes the byte and drops the request, and only then is the EOI sent to the 8259.
void com1_handler() {
    inportb(B + IIR);
    received = inportb(B + RBR);
    outportb(0x20, 0x20);
}

TEST(Trace, RecordsPortsInterruptsSoftwareInterruptsAndLineBytes) {
    pc::install_line_signal_handlers();
    pc::Machine& m = pc::install_test_machine();
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    m.manual_clock()->advance_us(7000000); // the trace counts from its start
    m.set_trace(std::make_unique<pc::Trace>(out, m.clock()));
    auto& line = m.own<pc::HostLine>("COM1", sv[0], sv[0]);
    line.set_trace(m.trace());
    m.add_poller(&line);
    m.uart(0).attach_line(&line);

    // With interrupts off, the byte's arrival is recorded as a raised irq, and delivery waits for
    // enable().
    disable();
    setvect(0x0C, com1_handler);
    outportb(0x21, inportb(0x21) & ~0x10);
    outportb(B + IER, IER_ERBFI);
    outportb(B + MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    // 1.5 s here plus the 1 ms wait below gives the 1.501000 stamps.
    m.manual_clock()->advance_us(1500000);
    ASSERT_EQ(write(sv[1], "A", 1), 1);
    m.wait_us(1000);
    enable(); // delivers what came in
    EXPECT_EQ(received, 'A');
    REGS r{};
    r.h.ah = 0x01;
    int86(0x16, &r, &r);
    outportb(B + THR, 'B');
    m.wait_us(1000);

    // Must come before text is read: open_memstream guarantees the buffer and size only after a
    // flush or close.
    m.set_trace(nullptr); // closes the record
    std::string got(text, size);
    std::free(text);
    close(sv[0]);
    close(sv[1]);
    pc::install_test_machine();

    // The lowered irq stands before the read of 3F8 that causes it, since a read is recorded with
    // the value it returned.
    EXPECT_EQ(got, "0.000000 in   021 F8\n"
                   "0.000000 out  021 E8\n"
                   "0.000000 out  3F9 01\n"
                   "0.000000 out  3FC 0B\n"
                   "1.501000 COM1 <- 41" +
                       std::string(48, ' ') +
                       "|A|\n"
                       "1.501000 irq  4 raised\n"
                       "1.501000 int  0C delivered\n"
                       "1.501000 in   3FA 04\n"
                       "1.501000 irq  4 lowered\n"
                       "1.501000 in   3F8 41\n"
                       "1.501000 out  020 20\n"
                       "1.501000 eoi  4\n"
                       "1.501000 int86 16 AH=01\n"
                       "1.501000 out  3F8 42\n"
                       "1.501000 COM1 -> 42" +
                       std::string(48, ' ') + "|B|\n");
}

} // namespace
