// Test hook: hostline, for tests, tools, benchmarks and fuzzers only.
#pragma once

#include "host/hostline.h"
