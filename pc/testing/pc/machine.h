// Test hook: the machine and the test machine, for tests, benchmarks and
// fuzzers only.
#pragma once

#include "board/machine.h"
#include "pc/entry.h"
#include "pc/test_machine.h"
