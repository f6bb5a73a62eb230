// The machine options: how the stand-in PC is wired, given before the door's
// own arguments on the command line and taken off before the door sees them.
//
//   raffleton [--com1=LINE ... --com4=LINE] [--fossil] [--console=tty|none|DEVICE]
//             [--drive=X:DIR] CONFIG [LOCAL | IRQ]
#pragma once

#include <map>
#include <optional>
#include <string>

namespace pc {

struct MachineOptions {
    // COM1..COM4 (index 0..3): "stdio", "fd:N", "telnet:fd:N" or a device path.
    std::optional<std::string> com[4];
    bool fossil = false;
    // "tty", "none" or a terminal device; empty = decide from the wiring.
    std::string console;
    std::map<char, std::string> drives;
};

// Takes the machine options off argv (argv[0] stays) and compacts the rest.
// Options are recognised until the first argument that is not one. On a bad
// option returns false with a one-line message in `error`.
bool take_machine_options(int& argc, char** argv, MachineOptions& out, std::string& error);

} // namespace pc
