// The door's configuration reader over a fuzzed configuration file: the five
// header lines as the contest reads them, then the keyword lines. The input
// is the file (RAFFLE.CFG in the working directory).
//
// After it, the text settings end inside their fields, the message settings
// are cleared unless the BBS is TriBBS or a JAM base takes the notice, the
// dates are -1, a local midnight (the time zone is UTC here) or, for END=
// alone, never over, and today is today's midnight.
#include "fuzz/visit.h"

#include "bbsdata/tbsfiles.h"
#include "console/ui.h"
#include "contest/contest.h"
#include "door/internal.h"
#include "door/td.h"
#include "pc/crt.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool Midnight(int64_t t) {
    if (t == -1 || t == kNeverOver) return true;
    std::tm tm = dos::local_day(t);
    // A time beyond the host's calendar has no local time to look at.
    if (tm.tm_mday == 0) return true;
    return tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseUtc();
    pc::Machine& m = fuzz::ReusedMachine();
    m.manual_clock()->set_local(2024, 3, 13, 12, 0, 0);
    fuzz::ClearScratch();
    fuzz::ResetVisit();
    fuzz::WriteFile("RAFFLE.CFG", data, size);

    fuzz::Trapped([] { ReadConfig("RAFFLE.CFG"); });

    fuzz::Check(strnlen(IntroFile, sizeof IntroFile) < sizeof IntroFile, "IntroFile unterminated");
    fuzz::Check(strnlen(Node1Directory, sizeof Node1Directory) < sizeof Node1Directory,
                "Node1Directory unterminated");
    fuzz::Check(strnlen(MessageFile, sizeof MessageFile) < sizeof MessageFile,
                "MessageFile unterminated");
    if (!IsTriBBS && !JamBase[0])
        fuzz::Check(MessageFile[0] == 0 && MessageConference == 0,
                    "message settings kept without TriBBS or JAM");
    fuzz::Check(Midnight(ContestStart), "start date not a midnight");
    fuzz::Check(Midnight(ContestEnd), "end date not a midnight");
    fuzz::Check(Today == 1710288000, "today is not 13 March 2024");
    return 0;
}
