// rtreport: the state of the contest: tickets, entrants, the winner.
//
//   rtreport [--csv] [DIR]
//
// DIR is the door's directory (default: the current one). --csv prints the
// entrants only, as CSV (name,tickets,last_date). The files are only read,
// and a running door is never held up. Exit status 0, or 2 when the files
// cannot be read.
#include "contest/report.h"
#include "pc/machine.h"

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    bool csv = false;
    const char* dir = ".";
    int dirs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--csv") == 0) {
            csv = true;
        } else if ((argv[i][0] == '-' && argv[i][1]) || ++dirs > 1) {
            std::fprintf(stderr, "usage: rtreport [--csv] [DIR]\n");
            return 2;
        } else {
            dir = argv[i];
        }
    }
    pc::install(
        std::make_unique<pc::Machine>(pc::MachineConfig{}, std::make_unique<pc::HostClock>()));
    return ReportContest(dir, csv, stdout, stderr);
}
