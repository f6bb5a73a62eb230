// The program's real entry point: the stand-in PC's start-up code. It takes
// the machine options off the command line, builds and installs the machine,
// and runs the program's dos_main with the arguments that are left.
//
// --help and --version are answered here, before any machine is built, on
// standard output with exit code 0; an option that is not one gets the usage
// on standard error and exit code 1.
#include "host/host.h"
#include "pc/entry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void print_usage(FILE* out) {
    std::fputs(dos_usage(), out);
    std::fputs("\n", out);
    std::fputs(pc::machine_options_help(), out);
}

} // namespace

int main(int argc, char** argv) {
    // A reader of standard output or of a line that goes away (a closed pipe,
    // a caller's socket) is an error on that write, never the program's end.
    std::signal(SIGPIPE, SIG_IGN);
    pc::MachineOptions opts;
    std::string error;
    bool unknown = false;
    if (!pc::take_machine_options(argc, argv, opts, error, &unknown)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        if (unknown) {
            std::fputs("\n", stderr);
            print_usage(stderr);
        } else {
            std::fprintf(stderr, "Try '%s --help'.\n", argv[0]);
        }
        return 1;
    }
    if (opts.help) {
        print_usage(stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (opts.version) {
        std::printf("%s\n", dos_version());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::unique_ptr<pc::Machine> m = pc::build_host_machine(opts, error);
    if (!m) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    pc::install(std::move(m));
    // Registered first, so it runs last: after the program's exit routines.
    std::atexit(pc::shutdown_host_machine);
    std::exit(dos_main(argc, argv));
}
