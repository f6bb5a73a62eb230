// Builds the machine the door runs on from the machine options: the host
// clock, the sysop's terminal (or none), the serial lines and drives.
#pragma once

#include "board/machine.h"
#include "host/options.h"

#include <memory>
#include <string>

namespace pc {

// Null with a one-line message in `error` when the wiring cannot be made. For
// a check run (opts.check) no line is opened and no terminal taken: a device
// path named by an option must only exist and be open to reading and writing.
std::unique_ptr<Machine> build_host_machine(const MachineOptions& opts, std::string& error);

// The two halves of the wiring, each in its own module: the sysop's terminal
// (terminal.cpp) and the serial lines with the FOSSIL driver (lines.cpp).
// Each returns false with a one-line message when it cannot be made.
bool attach_terminal(Machine& m, const MachineOptions& opts, std::string& error);
bool attach_serial_lines(Machine& m, const MachineOptions& opts, std::string& error);
void detach_terminal();
// The greeting of each telnet server line (HostLine::greet), before the
// program's first byte; at most a few seconds, and nothing on other lines.
void greet_callers(Machine& m);
// A check run's console: no terminal; the console text on standard output;
// has_console says whether a visit with the same options would have one.
void attach_check_console(Machine& m, const MachineOptions& opts);

// Ends the machine: restores the sysop's terminal and leaves the last screen
// readable. Run at program exit, after the program's own exit routines.
void shutdown_host_machine();

} // namespace pc
