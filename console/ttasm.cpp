// Colour attribute to ANSI conversion, and the small text routines the door
// layer's parsers and line input use.
#include "console/ttasm.h"
#include "console/ui.h"

namespace {

// ANSI colour digit for each PC colour 0 to 7 (ANSI numbers them black, red,
// green, yellow, blue, magenta, cyan, white).
constexpr char kAnsiDigit[] = "04261537";
// PC colour bits for the ANSI colour digit of SGR 30-37 and 40-47.
constexpr uint8_t kForeBits[8] = {0x00, 0x04, 0x02, 0x06, 0x01, 0x05, 0x03, 0x07};
constexpr uint8_t kBackBits[8] = {0x00, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70};

} // namespace

char* ibmtoansi(uint16_t attribute, char* out) {
    char* p = out;
    *p++ = 27;
    *p++ = '[';
    *p++ = '0';
    if (attribute & 0x80) {
        *p++ = ';';
        *p++ = '5';
    }
    if (attribute & 0x08) {
        *p++ = ';';
        *p++ = '1';
    }
    *p++ = ';';
    *p++ = '3';
    *p++ = kAnsiDigit[attribute & 0x07];
    *p++ = ';';
    *p++ = '4';
    *p++ = kAnsiDigit[(attribute >> 4) & 0x07];
    *p++ = 'm';
    *p = 0;
    return out;
}

uint16_t SetTextAttribute(uint16_t attribute, uint16_t code) {
    if (code == 0) return UIPlainAttribute;
    if (code == 1) return attribute | 0x08;
    if (code == 5) return attribute | 0x80;
    if (code >= 30 && code <= 37) return (attribute & 0xF8) | kForeBits[code - 30];
    if (code >= 40 && code <= 47) return (attribute & 0x8F) | kBackBits[code - 40];
    return attribute;
}

char* StrChar(char* s, char c) {
    for (uint32_t i = 0; i < 65535; ++i) {
        if (s[i] == 0) {
            s[i] = c;
            s[i + 1] = 0;
            break;
        }
    }
    return s;
}

int16_t bindigit(int16_t c) {
    uint16_t u = uint16_t(c);
    return (u >= 48 && u <= 57) ? 1 : 0;
}
