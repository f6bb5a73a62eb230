// The door's entry point.
#include "pc/crt.h"
#include "pc/machine.h"

int dos_main(int argc, char* argv[]) {
    (void)argv;
    if (argc < 2) {
        dos::printf("You MUST give the configuration file name.");
        return 2;
    }
    return 0;
}
