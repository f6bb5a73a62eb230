// For the targets that run the contest door's own code: the door as a visit
// finds it before its first step.
#pragma once

#include "fuzz/support.h"

#include "bbsdata/tbsfiles.h"
#include "console/ui.h"
#include "contest/contest.h"
#include "door/internal.h"
#include "door/td.h"

namespace fuzz {

// The door I/O layer, the console and the contest's settings and files back
// at their start-up values, the local screen set up, no file sharing and no
// record held.
inline void ResetVisit() {
    TDResetState();
    UIInitialize();
    ResetContestState();
    IsShare = 0;
    TBLeaveLocked = 0;
}

} // namespace fuzz
