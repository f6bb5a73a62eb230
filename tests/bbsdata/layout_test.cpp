// Every record's field table against its byte image: decode then encode
// gives back every byte a field covers and 0 everywhere else, each number
// is read little-endian, and each record keeps exactly as many bytes as its
// file format defines.
#include "bbsdata/jam.h"
#include "bbsdata/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

template <class T> void CheckLayout(int32_t kept_bytes) {
    SCOPED_TRACE(testing::Message() << "record of " << T::kSize << " bytes");
    const auto& fields = TBLAYOUT<T>::Fields;
    std::vector<uint8_t> image(size_t(T::kSize));
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
    std::vector<bool> covered(image.size(), false);
    int32_t kept = 0;
    for (const TBFIELD& f : fields) {
        // A text read back always ends in NUL; one that does in the file
        // comes back as it was.
        if (f.Kind == TB_TEXT) image[size_t(f.Offset + f.Size - 1)] = 0;
        for (int32_t i = 0; i < f.Size; ++i) covered[size_t(f.Offset + i)] = true;
        kept += f.Size;
    }
    EXPECT_EQ(kept, kept_bytes);

    T r{};
    TBDecode(r, image.data());
    for (const TBFIELD& f : fields) {
        const uint8_t* at = static_cast<const uint8_t*>(f.Member(&r));
        const uint8_t* in = image.data() + f.Offset;
        if (f.Kind == TB_LE16 || f.Kind == TB_LE32) {
            uint32_t want = 0, got = 0;
            for (int32_t i = f.Size - 1; i >= 0; --i) want = (want << 8) | in[i];
            if (f.Kind == TB_LE16) {
                uint16_t v;
                std::memcpy(&v, at, 2);
                got = v;
            } else {
                std::memcpy(&got, at, 4);
            }
            EXPECT_EQ(got, want) << "number at offset " << f.Offset;
        } else {
            EXPECT_EQ(std::memcmp(at, in, size_t(f.Size)), 0) << "bytes at offset " << f.Offset;
        }
    }

    std::vector<uint8_t> out(image.size(), 0xEE);
    TBEncode(r, out.data());
    for (size_t i = 0; i < image.size(); ++i)
        ASSERT_EQ(out[i], covered[i] ? image[i] : 0) << "byte " << i;
}

TEST(Layouts, EveryRecordRoundTripsItsFieldsAndZeroesTheRest) {
    CheckLayout<SYSDAT1DATA>(1471); // 1471-4095 reserved
    CheckLayout<MCONFDATA>(63);     // 63-1023 reserved
    CheckLayout<MHDRDATA>(329 - 4); // 307-310 and 329-1023 reserved
    CheckLayout<USERSDATA>(468);    // 468-1023 reserved
    CheckLayout<USERSINDEX>(65);
    CheckLayout<USERSSUPMESSAGES>(13);
    CheckLayout<JAMBASEHEADER>(1024);
    CheckLayout<JAMMSGHEADER>(76);
    CheckLayout<JAMSUBFIELDHEADER>(8);
    CheckLayout<JAMINDEX>(8);
}

} // namespace
