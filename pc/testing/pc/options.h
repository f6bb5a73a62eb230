// Test hook: options, for tests, benchmarks and fuzzers only.
#pragma once

#include "host/options.h"
