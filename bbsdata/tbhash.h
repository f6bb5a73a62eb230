// The hash of the TriBBS user indexes.
#pragma once

#include <cstdint>

// Number of slots of a full user index; the largest prime below 65536.
constexpr int32_t TB_INDEX_SLOTS = 65521;

// 0..65520 for a name without the byte 0xFF (which counts as -1 and can make
// the result negative). ASCII letters hash the same in either case, so a
// name's first slot is TBHashIt(name) + 1.
int32_t TBHashIt(const char* name);
