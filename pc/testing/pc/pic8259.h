// Test hook: pic8259, for tests, benchmarks and fuzzers only.
#pragma once

#include "board/pic8259.h"
