// Test hook: fossil, for tests, benchmarks and fuzzers only.
#pragma once

#include "board/fossil.h"
