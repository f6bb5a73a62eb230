// Test hook: terminal, for tests, tools, benchmarks and fuzzers only.
#pragma once

#include "host/terminal.h"
