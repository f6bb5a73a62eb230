// Test hook: dosfile, for tests, tools, benchmarks and fuzzers only.
#pragma once

#include "dos/dosfile.h"
