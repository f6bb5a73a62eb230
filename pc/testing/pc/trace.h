// Test hook: trace, for tests, tools, benchmarks and fuzzers only.
#pragma once

#include "board/trace.h"
