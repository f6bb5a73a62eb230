// Builds the machine the door runs on from the machine options: the host
// clock, the sysop's terminal (or none), the serial lines and drives.
#pragma once

#include "pc/machine.h"
#include "pc/options.h"

#include <memory>
#include <string>

namespace pc {

// Null with a one-line message in `error` when the wiring cannot be made.
std::unique_ptr<Machine> build_host_machine(const MachineOptions& opts, std::string& error);

// Ends the machine: restores the sysop's terminal and leaves the last screen
// readable. Run at program exit, after the program's own exit routines.
void shutdown_host_machine();

} // namespace pc
