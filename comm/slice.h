// Multitasker detection and time-slice release.
#pragma once

#include <cstdint>

int16_t detect_multitasker();
// No multitasker found yet (TDCommResetState calls it).
void ResetSliceState();
void timeslice();

// timeslice() for a wait that has nothing to do for `ms` milliseconds. With
// no multitasker found it blocks until a key, a received byte, a hang-up or
// that time, whichever comes first; under a multitasker it is timeslice().
void timeslice_for(int32_t ms);
