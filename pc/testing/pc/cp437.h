// Test hook: the CP437 glyphs and their UTF-8 forms on a line, for tests,
// benchmarks and fuzzers only.
#pragma once

#include "dos/cp437.h"
#include "host/utf8.h"
