// Test hook: pic8259, for tests, tools, benchmarks and fuzzers only.
#pragma once

#include "board/pic8259.h"
