// Test hook: host, for tests, tools, benchmarks and fuzzers only.
#pragma once

#include "host/host.h"
