// The machine options: how the stand-in PC is wired, given before the door's
// own arguments on the command line and taken off before the door sees them.
//
//   raffleton [--com1=LINE ... --com4=LINE] [--fossil] [--console=tty|none|DEVICE]
//             [--drive=X:DIR] [--trace=FILE] [--drop=PATH] [--check] CONFIG [LOCAL | IRQ]
//   raffleton --help | --version
//
// Two options among them are the program's rather than the machine's:
// --drop=PATH and --check are recognised here, so that they may stand among
// the machine options in any order, and handed on to the program at the front
// of its arguments (--drop first, then --check), for it to act on. --check
// also changes the machine: a check run gets no terminal and no lines (a
// device path is only looked at), and its console text goes to standard
// output.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace pc {

struct MachineOptions {
    // COM1..COM4 (index 0..3): "stdio", "fd:N", "telnet:fd:N", "telnetd:fd:N"
    // or a device path, with the caller's character set after a comma
    // (",cp437", ",utf8", or ",auto" on telnetd) when one is given.
    std::optional<std::string> com[4];
    bool fossil = false;
    // "tty", "none" or a terminal device; empty = decide from the wiring.
    std::string console;
    std::map<char, std::string> drives;
    // --help and --version: the start-up code prints and ends.
    bool help = false;
    bool version = false;
    // A check run (handed on to the program as well).
    bool check = false;
    // --trace=FILE: the machine's trace goes there; empty when not given.
    std::string trace;
    // --drop=PATH, handed on to the program; empty when not given.
    std::string drop;
};

// The character set of a caller's terminal, from a line's suffix: what the
// door's CP437 bytes are sent as. Unsaid: detected on a telnetd line, CP437
// on every other.
enum class Charset { Unsaid, Cp437, Utf8, Auto };

// Splits a line's value into the line and its character set; false when the
// suffix is not one.
bool split_charset(const std::string& value, std::string& line, Charset& charset);

// Takes the machine options off argv (argv[0] stays) and compacts the rest,
// with the program's own options (--drop=PATH, --check) put back in front of
// it. Options are recognised until the first argument that is not one. On a
// bad option returns false with a one-line message in `error`; `unknown` is
// set when the option is not one at all (rather than one with a bad value).
bool take_machine_options(int& argc, char** argv, MachineOptions& out, std::string& error,
                          bool* unknown = nullptr);

// The machine options' part of the usage text: one option a line or two,
// indented, ending with a line feed.
const char* machine_options_help();

} // namespace pc
