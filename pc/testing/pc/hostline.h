// Test hook: the host lines and the tests' scripted line, for tests,
// benchmarks and fuzzers only.
#pragma once

#include "host/hostline.h"
#include "pc/test_machine.h"
