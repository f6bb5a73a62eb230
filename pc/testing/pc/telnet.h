// Test hook: telnet, for tests, benchmarks and fuzzers only.
#pragma once

#include "host/telnet.h"
