/*
 * Translates a UTF-8 line both ways. Going out, a table built on first use and then shared gives
 * the bytes to send for each CP437 byte. Coming in, a decoder rebuilds code points byte by byte
 * and keeps a half-read one between calls, so two input streams must not share a decoder.
 */
#include "host/utf8.h"

#include <cstring>

namespace pc {

namespace {

bool goes_as_it_is(uint8_t b) {
    return (b >= 0x20 && b < 0x7F) || b == 0x00 || b == 0x07 || b == 0x08 || b == 0x09 ||
           b == 0x0A || b == 0x0C || b == 0x0D || b == 0x1B;
}

Utf8Forms make_forms() {
    Utf8Forms f{};
    for (int b = 0; b < 256; ++b) {
        std::string s;
        if (goes_as_it_is(uint8_t(b)))
            s += char(b);
        else
            append_cp437(s, uint8_t(b));
        f.form[b].length = uint8_t(s.size());
        // Fits the three bytes of a form, since CP437's glyphs all lie below U+10000.
        std::memcpy(f.form[b].bytes, s.data(), s.size());
    }
    return f;
}

} // namespace

const Utf8Forms& Utf8Forms::get() {
    static const Utf8Forms forms = make_forms();
    return forms;
}

size_t Utf8Forms::plain_prefix(const uint8_t* s, size_t n) const {
    size_t i = 0;
    while (i < n && form[s[i]].length == 1 && form[s[i]].bytes[0] == s[i]) ++i;
    return i;
}

void Utf8Decoder::input(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
    // Indexed by sequence length: E0 80 AF decodes to 2Fh, under the 800h that three bytes need,
    // so it is dropped.
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = data[i];
        if (b >= 0x80 && b < 0xC0) {
            if (need_ == 0) continue; // a continuation byte without a start
            // C3 A9 gives 3, then 3 << 6 | 29h = E9h, which becomes CP437 82h.
            code_ = code_ << 6 | (b & 0x3F);
            if (--need_ > 0) continue;
            if (code_ < kLeast[length_] || code_ > 0x10FFFF || (code_ >= 0xD800 && code_ < 0xE000))
                continue; // overlong, a surrogate, or past Unicode: dropped
            int cp = cp437_from_unicode(code_);
            out.push_back(cp >= 0x80 ? uint8_t(cp) : uint8_t('?'));
            continue;
        }
        need_ = 0; // a sequence cut short by this byte is dropped
        if (b < 0x80) {
            out.push_back(b);
        } else if (b >= 0xC2 && b < 0xE0) {
            code_ = b & 0x1F;
            need_ = 1;
        } else if (b >= 0xE0 && b < 0xF0) {
            code_ = b & 0x0F;
            need_ = 2;
        } else if (b >= 0xF0 && b < 0xF5) {
            code_ = b & 0x07;
            need_ = 3;
        } // C0h, C1h and F5h up start nothing
        length_ = need_ + 1;
    }
}

} // namespace pc
