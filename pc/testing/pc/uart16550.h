// Test hook: uart16550, for tests, benchmarks and fuzzers only.
#pragma once

#include "board/uart16550.h"
