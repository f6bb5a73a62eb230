// Test hook: trace, for tests, benchmarks and fuzzers only.
#pragma once

#include "board/trace.h"
