// Paged file display. Least form until it lands (waiting for [F]): shows
// nothing.
#include "door/td.h"

int16_t TDDisplayBreakableFile(const char*) { return 0; }
