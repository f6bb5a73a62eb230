// Test hook: fossil, for tests, tools, benchmarks and fuzzers only.
#pragma once

#include "board/fossil.h"
