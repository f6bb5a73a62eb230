// Test hook: dosfile, for tests, benchmarks and fuzzers only.
#pragma once

#include "dos/dosfile.h"
