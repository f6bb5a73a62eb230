// Test hook: terminal, for tests, benchmarks and fuzzers only.
#pragma once

#include "host/terminal.h"
