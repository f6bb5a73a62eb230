// Test hook: options, for tests, tools, benchmarks and fuzzers only.
#pragma once

#include "host/options.h"
