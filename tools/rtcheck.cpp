// rtcheck: checks the contest files RTUSER.DAT and RTTICKET.DAT.
//
//   rtcheck [--after-crash] [DIR]
//
// DIR is the door's directory (default: the current one). Each problem is
// printed on its own line, then a summary. Exit status 0 when the files are
// sound, 1 when a problem was found, 2 when they cannot be read.
// --after-crash also accepts, with a "tolerated:" note, what a door killed
// part-way through a ticket leaves (see contest/checker.h). The files are
// only read, and a running door is never held up. A stored name is printed
// with its control bytes as CP437 glyphs (tools/visible.h).
#include "contest/checker.h"
#include "pc/machine.h"
#include "tools/visible.h"

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    CheckMode mode = kCheckStrict;
    const char* dir = ".";
    int dirs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--after-crash") == 0) {
            mode = kCheckAfterCrash;
        } else if ((argv[i][0] == '-' && argv[i][1]) || ++dirs > 1) {
            std::fprintf(stderr, "usage: rtcheck [--after-crash] [DIR]\n");
            return kCheckUnreadable;
        } else {
            dir = argv[i];
        }
    }
    pc::install(
        std::make_unique<pc::Machine>(pc::MachineConfig{}, std::make_unique<pc::HostClock>()));
    FILE* out = tools::OpenVisibleStream(stdout);
    if (!out) return kCheckUnreadable;
    int rc = CheckContestFiles(dir, mode, out);
    std::fclose(out);
    return rc;
}
