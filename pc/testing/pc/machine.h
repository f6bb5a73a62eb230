// Test hook: the machine, for tests, tools, benchmarks and fuzzers only.
#pragma once

#include "board/machine.h"
#include "pc/entry.h"
