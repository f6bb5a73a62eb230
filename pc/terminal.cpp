// The sysop's terminal. Headless form until the terminal renderer lands.
#include "pc/host.h"

namespace pc {
bool attach_terminal(Machine&, const MachineOptions&, std::string&) { return true; }
void detach_terminal() {}
} // namespace pc
