// The serial lines behind the UARTs. None are wired until the UART model lands.
#include "pc/host.h"

namespace pc {
bool attach_serial_lines(Machine&, const MachineOptions&, std::string&) { return true; }
} // namespace pc
