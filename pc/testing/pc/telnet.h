// Test hook: telnet, for tests, tools, benchmarks and fuzzers only.
#pragma once

#include "host/telnet.h"
