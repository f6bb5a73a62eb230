/*
 * Reads the leading "--" arguments of the command line into a MachineOptions and closes the gap
 * they leave in argv. Values are checked for their form alone: no device, descriptor or file is
 * touched here. attach_serial_lines later splits the stored line values again with split_charset
 * and counts on the form valid_line let through. The first bad option ends the parse with argv
 * still whole, since argv is rewritten after the last option has passed.
 */
#include "host/options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

bool valid_line(const std::string& value) {
    std::string v;
    Charset charset;
    if (!split_charset(value, v, charset)) return false;
    // Auto needs a greeting to ask the terminal, so "telnetd:fd:5,auto" passes and "fd:5,auto"
    // does not.
    if (charset == Charset::Auto && v.rfind("telnetd:", 0) != 0) return false;
    if (v == "stdio") return true;
    std::string fd = v;
    if (fd.rfind("telnet:", 0) == 0)
        fd = fd.substr(7);
    else if (fd.rfind("telnetd:", 0) == 0)
        fd = fd.substr(8);
    if (fd.rfind("fd:", 0) == 0) {
        std::string n = fd.substr(3);
        // At most six digits, 999999, fit an int, so the std::stoi in attach_serial_lines cannot
        // throw on a value accepted here.
        if (n.empty() || n.size() > 6) return false;
        for (char c : n)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        return true;
    }
    // What is left has to be an absolute path. The telnet prefixes go with fd:N alone:
    // "telnet:/dev/ttyS0" is refused.
    return v.size() > 0 && v[0] == '/' && fd == v;
}

} // namespace

// The last comma divides, so "/dev/a,b,cp437" is the path "/dev/a,b", while "/dev/a,b" fails
// because "b" is no character set. `line` must not be the same string as `value`: it is assigned
// first, and `value` is still read after that.
bool split_charset(const std::string& value, std::string& line, Charset& charset) {
    line = value;
    charset = Charset::Unsaid;
    auto comma = value.rfind(',');
    if (comma == std::string::npos) return true;
    line = value.substr(0, comma);
    std::string name = value.substr(comma + 1);
    if (name == "cp437")
        charset = Charset::Cp437;
    else if (name == "utf8")
        charset = Charset::Utf8;
    else if (name == "auto")
        charset = Charset::Auto;
    else
        return false;
    return true;
}

const char* machine_options_help() {
    return "Machine options (how the stand-in PC is wired):\n"
           "  --com1=LINE ... --com4=LINE\n"
           "        what is behind COM1 to COM4: stdio (standard input and output),\n"
           "        fd:N (an inherited descriptor: a socket, a pty, a pipe),\n"
           "        telnet:fd:N (fd:N with the telnet protocol, behind a BBS's telnet\n"
           "        server), telnetd:fd:N (the door is the telnet server itself) or a\n"
           "        serial device path; a port left unwired is /dev/ttyS0 to /dev/ttyS3\n"
           "  --comN=LINE,CHARSET\n"
           "        the caller's character set on that line: cp437 (the door's bytes as\n"
           "        they are), utf8 (sent and read as UTF-8), or auto (telnetd only:\n"
           "        asked of the caller's terminal); unsaid, telnetd lines detect it\n"
           "        and every other line is cp437. A BBS that hands the door its\n"
           "        caller translates for it, so behind a BBS keep cp437\n"
           "  --fossil\n"
           "        load a FOSSIL driver over the lines\n"
           "  --console=tty|none|DEVICE\n"
           "        the sysop's screen and keyboard: this terminal, none (console text\n"
           "        goes to standard error unless that is the caller's line), or\n"
           "        another terminal device\n"
           "  --drive=X:DIR\n"
           "        DOS drive X: is the host directory DIR\n"
           "  --trace=FILE\n"
           "        write a time-stamped trace of the machine to FILE: port reads and\n"
           "        writes, interrupts, software interrupts, the bytes on each line\n";
}

// On failure argc and argv are unchanged, but `out` keeps the options read before the bad one. An
// option given twice takes its later value.
bool take_machine_options(int& argc, char** argv, MachineOptions& out, std::string& error,
                          bool* unknown) {
    if (unknown) *unknown = false;
    char* drop_arg = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        // The first argument without "--" ends the options, even if more follow it. A bare "--" is
        // no terminator: it falls through to the unknown option.
        if (std::strncmp(a, "--", 2) != 0) break;
        std::string arg = a;
        std::string name = arg, value;
        bool has_value = false;
        // The first '=' divides, so a value may hold more of them. has_value tells "--fossil="
        // from "--fossil"; the former is reported as unknown.
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        if (name.size() == 6 && name.rfind("--com", 0) == 0 && name[5] >= '1' && name[5] <= '4') {
            if (!has_value || !valid_line(value)) {
                error = "bad machine option " + arg +
                        ": a line is stdio, fd:N, telnet:fd:N, telnetd:fd:N or a device path, "
                        "with ,cp437 or ,utf8 after it (or ,auto after telnetd:fd:N)";
                return false;
            }
            // '1' gives index 0. The value is stored with its character set suffix still on.
            out.com[name[5] - '1'] = value;
        } else if (name == "--fossil" && !has_value) {
            out.fossil = true;
        } else if (name == "--console" && has_value && !value.empty()) {
            if (value != "tty" && value != "none" && value[0] != '/') {
                error = "bad machine option " + arg + ": the console is tty, none or a device";
                return false;
            }
            out.console = value;
        } else if (name == "--drive" && has_value) {
            // The length is tested before value[1] is read. "C:" is too short: at least one
            // character of directory must follow the colon.
            if (value.size() < 3 || !std::isalpha(static_cast<unsigned char>(value[0])) ||
                value[1] != ':') {
                error = "bad machine option " + arg + ": a drive is X:DIR";
                return false;
            }
            // "c:/x" and "C:/y" share the key 'C'.
            out.drives[char(std::toupper(static_cast<unsigned char>(value[0])))] = value.substr(2);
        } else if (name == "--trace" && has_value) {
            if (value.empty()) {
                error = "bad machine option " + arg + ": --trace names a file";
                return false;
            }
            out.trace = value;
        } else if (name == "--drop" && has_value) {
            if (value.empty()) {
                error = "bad option " + arg + ": --drop names a drop file or its directory";
                return false;
            }
            out.drop = value;
            // The argument itself is kept, since the program is handed "--drop=PATH" whole. With
            // two of them the last goes on.
            drop_arg = argv[i];
        } else if (name == "--check" && !has_value) {
            out.check = true;
        } else if (name == "--help" && !has_value) {
            out.help = true;
        } else if (name == "--version" && !has_value) {
            out.version = true;
        } else {
            error = "unknown option " + arg;
            if (unknown) *unknown = true;
            return false;
        }
    }
    // Compact: argv[0], the program's own options, then everything from i on.
    static char check_arg[] = "--check";
    // Each option put back was itself taken off, so n never passes i and no argument is
    // overwritten before it is copied. "prog --com1=stdio --check --drop=/d CFG" stops at i = 4
    // and becomes "prog --drop=/d --check CFG", argc 4. check_arg is static because argv points to
    // it after the return.
    int n = 1;
    if (drop_arg) argv[n++] = drop_arg;
    if (out.check) argv[n++] = check_arg;
    for (; i < argc; ++i) argv[n++] = argv[i];
    argv[n] = nullptr;
    // Set last: argc is the caller's own variable, and the copying loop above still needs the old
    // count.
    argc = n;
    return true;
}

} // namespace pc
