// Colour attribute to ANSI conversion and the small text routines the door
// layer's parsers use.
#pragma once

#include <cstdint>

// The SGR sequence that states attribute `attribute` in full, from a reset;
// `out` holds at least 15 bytes. Returns `out`.
char* ibmtoansi(uint16_t attribute, char* out);
// Applies one SGR parameter to an attribute byte.
uint16_t SetTextAttribute(uint16_t attribute, uint16_t code);
// Appends c to s (which has room for one more byte).
char* StrChar(char* s, char c);
int16_t bindigit(int16_t c);
