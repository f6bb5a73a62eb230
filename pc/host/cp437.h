// Code page 437, the PC's character set, and its Unicode glyphs. Video memory
// and every text of the system are CP437 bytes; the host's terminals and logs
// speak UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// The glyph the PC shows for byte `b`: 0x00 is blank, 0x01 is ☺, 0x7F is ⌂,
// 0x80-0xFF the accented letters, box drawing and symbols.
char32_t cp437_glyph(uint8_t b);

// The CP437 byte whose glyph is `u` (ASCII as itself), or -1 when there is none.
int cp437_from_unicode(char32_t u);

// Appends `u` as UTF-8.
void append_utf8(std::string& out, char32_t u);
// Appends the glyph of CP437 byte `b` as UTF-8.
inline void append_cp437(std::string& out, uint8_t b) {
    append_utf8(out, cp437_glyph(b));
}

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
