// Round trips of the record codecs. The first byte picks the record type;
// the rest, cut or padded with zeros to the record's size, is a file image.
//
// For an image x: TBEncode(TBDecode(x)) must give x back, but for what the
// format says is not kept: the last byte of each text field (a field read
// from a file always ends in NUL) and the reserved tail after the flags,
// which are written as 0. Decoding that image again must change nothing.
// TBClearReserved must clear exactly the reserved flag bits.
#include "fuzz/support.h"

#include "bbsdata/records.h"

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using Range = std::pair<int32_t, int32_t>; // first byte, byte count

struct Layout {
    std::vector<Range> zeroed; // bytes the encoder writes as 0 whatever was read
    int32_t flags;             // offset of the flag bytes, -1 for none
    int32_t flag_bytes;
    int32_t first_reserved_bit;
};

template <class T> void RoundTrip(const uint8_t* data, size_t size, const Layout& layout) {
    std::vector<uint8_t> image(size_t(T::kSize), 0);
    std::memcpy(image.data(), data, size < image.size() ? size : image.size());

    T r{};
    TBDecode(r, image.data());
    std::vector<uint8_t> out(image.size(), 0xA5);
    TBEncode(r, out.data());

    std::vector<uint8_t> expected = image;
    for (auto [first, count] : layout.zeroed)
        std::memset(expected.data() + first, 0, size_t(count));
    fuzz::Check(out == expected, "encode(decode(image)) is not the image");

    T again{};
    TBDecode(again, out.data());
    std::vector<uint8_t> out2(image.size(), 0x5A);
    TBEncode(again, out2.data());
    fuzz::Check(out2 == out, "a decoded record does not survive a second round trip");

    if (layout.flags < 0) return;
    TBClearReserved(r);
    std::vector<uint8_t> cleared(image.size(), 0);
    TBEncode(r, cleared.data());
    for (int32_t bit = 0; bit < layout.flag_bytes * 8; ++bit) {
        int32_t byte = layout.flags + bit / 8;
        uint8_t mask = uint8_t(1u << (bit % 8));
        bool want = bit < layout.first_reserved_bit ? (out[size_t(byte)] & mask) != 0 : false;
        fuzz::Check(((cleared[size_t(byte)] & mask) != 0) == want,
                    "TBClearReserved changed the wrong flag bits");
    }
    for (size_t i = 0; i < out.size(); ++i) {
        bool in_flags = int32_t(i) >= layout.flags && int32_t(i) < layout.flags + layout.flag_bytes;
        if (!in_flags) fuzz::Check(cleared[i] == out[i], "TBClearReserved changed a non-flag byte");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* image = data + 1;
    size_t n = size - 1;
    switch (data[0] % 6) {
    case 0:
        RoundTrip<SYSDAT1DATA>(image, n, {{{182, 1}, {1471, 4096 - 1471}}, 1461, 10, 19});
        break;
    case 1: RoundTrip<MCONFDATA>(image, n, {{{63, 1024 - 63}}, 53, 10, 8}); break;
    case 2:
        RoundTrip<MHDRDATA>(
            image, n,
            {{{60, 1}, {121, 1}, {263, 1}, {294, 1}, {307, 4}, {329, 1024 - 329}}, 319, 10, 8});
        break;
    case 3: RoundTrip<USERSDATA>(image, n, {{{468, 1024 - 468}}, 458, 10, 10}); break;
    case 4: RoundTrip<USERSINDEX>(image, n, {{{60, 1}}, -1, 0, 0}); break;
    case 5: RoundTrip<USERSSUPMESSAGES>(image, n, {{}, 12, 1, 2}); break;
    }
    return 0;
}
