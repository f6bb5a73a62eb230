// What a caller's UTF-8 terminal is sent and sends, as CP437 bytes: the forms
// of the glyphs (dos/cp437.h) on a host line that speaks UTF-8.
#pragma once

#include "dos/cp437.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// What a caller's UTF-8 terminal is sent for each CP437 byte: the bytes that
// act on the line (NUL, BEL, BS, TAB, LF, form feed, CR, ESC) and ASCII as
// they are, so that escape sequences pass unchanged; every other byte, the
// control glyphs of 01h-1Fh and 7Fh among them, as the UTF-8 form of its
// glyph.
struct Utf8Forms {
    struct Form {
        uint8_t length;
        uint8_t bytes[3];
    };
    Form form[256];
    static const Utf8Forms& get();
    // How many of the first `n` bytes of `s` go as they are.
    size_t plain_prefix(const uint8_t* s, size_t n) const;
};

// What a caller's UTF-8 terminal sends, as CP437 bytes: a character becomes
// its CP437 byte, one that has none (or only a control byte's glyph) "?";
// a malformed or overlong sequence is dropped. Keeps its state between
// inputs, so that a character split over two reads comes whole.
class Utf8Decoder {
  public:
    void input(const uint8_t* data, size_t n, std::vector<uint8_t>& out);

  private:
    char32_t code_ = 0;
    int need_ = 0;   // continuation bytes still to come
    int length_ = 0; // the sequence's length in bytes
};

} // namespace pc
