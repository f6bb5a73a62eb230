// Test hook: building the host machine, and the test machine beside it, for
// tests, benchmarks and fuzzers only.
#pragma once

#include "host/host.h"
#include "pc/test_machine.h"
