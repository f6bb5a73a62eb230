// Test hook: cp437, for tests, tools, benchmarks and fuzzers only.
#pragma once

#include "host/cp437.h"
