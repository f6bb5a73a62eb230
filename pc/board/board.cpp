// The board: what is wired to what. The 8259 pair at 0x20/0x21 and
// 0xA0/0xA1 as the processor's interrupt controller, and the four serial
// cards at their standard bases, each card's interrupt output jumpered to its
// usual request line (COM1 and COM3 on 4, COM2 and COM4 on 3).
#include "board/machine.h"
#include "board/pic8259.h"
#include "board/uart16550.h"

namespace pc {

void Machine::install_serial_hardware() {
    pics_ = &own<Pic8259Pair>();
    map_ports(0x20, 2, pics_);
    map_ports(0xA0, 2, pics_);
    set_interrupt_controller(pics_);
    static constexpr struct {
        uint16_t base;
        int line;
    } kPorts[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
    for (int i = 0; i < 4; ++i) {
        uarts_[size_t(i)] = &own<Uart16550>(kPorts[i].base, IrqLine(pics_, kPorts[i].line));
        map_ports(kPorts[i].base, 8, uarts_[size_t(i)]);
    }
}

} // namespace pc
