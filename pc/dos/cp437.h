// Code page 437, the PC's character set, and its Unicode glyphs. Video memory
// and every text of the system are CP437 bytes; the host's terminals and logs
// speak UTF-8. The DOS runtime owns the table: its host_text (pc/crt.h) turns
// a program's text into the host's, and the host's terminals and lines
// (host/utf8.h) read the same glyphs.
#pragma once

#include <cstdint>
#include <string>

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

} // namespace pc
