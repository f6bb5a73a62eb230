// The program's real entry point: the stand-in PC's start-up code. It takes
// the machine options off the command line, builds and installs the machine,
// and runs the program's dos_main with the arguments that are left.
#include "pc/host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    pc::MachineOptions opts;
    std::string error;
    if (!pc::take_machine_options(argc, argv, opts, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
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
