// Multitasker detection and time-slice release.
#pragma once

#include <cstdint>

int16_t detect_multitasker();
void timeslice();
