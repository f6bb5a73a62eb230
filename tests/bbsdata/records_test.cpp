// Byte images of the records: every field at its offset, little-endian,
// uninterpreted bytes kept, reserved flag bits and tails cleared on write.
#include "bbsdata/records.h"
#include "bbsdata/tbhash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Steps of 7 modulo 256 run through all 256 values before repeating, so neighbouring bytes differ
// and a field read one byte off shows. The run starts 3, 10, 17.
std::vector<uint8_t> pattern(int32_t size) {
    std::vector<uint8_t> b(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) b[size_t(i)] = uint8_t(i * 7 + 3);
    return b;
}

void put_text(std::vector<uint8_t>& b, int32_t offset, int32_t field, const char* s) {
    // Clearing the whole field first removes the pattern bytes behind the text. s must be shorter
    // than field, or no NUL is left in it.
    std::memset(b.data() + offset, 0, size_t(field));
    std::memcpy(b.data() + offset, s, std::strlen(s));
}

// Decode then encode gives the image back, except the reserved tail (0).
template <class T> std::vector<uint8_t> round_trip(const std::vector<uint8_t>& image, T& r) {
    TBDecode(r, image.data());
    // The 0xEE fill makes a byte that TBEncode leaves unwritten stand out; in a zeroed buffer a
    // forgotten tail would pass as cleared.
    std::vector<uint8_t> out(size_t(T::kSize), 0xEE);
    TBEncode(r, out.data());
    return out;
}

// a is the image and b the encoded result; the order matters, because only b is checked for zeros
// from tail on, while a still holds the pattern there.
void expect_same_up_to(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t tail) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (i < tail) {
            ASSERT_EQ(a[i], b[i]) << "byte " << i;
        } else {
            ASSERT_EQ(b[i], 0) << "reserved byte " << i;
        }
    }
}

TEST(Records, SystemRecordFieldsAndTail) {
    std::vector<uint8_t> image = pattern(4096);
    put_text(image, 122, 61, "Sysop Sam");
    TBPut16(image.data(), 1431, int16_t(-2));
    SYSDAT1DATA r;
    std::vector<uint8_t> out = round_trip(image, r);
    EXPECT_STREQ(r.SysopName, "Sysop Sam");
    EXPECT_EQ(r.MessageCount, -2);
    EXPECT_EQ(r.Flags[0], image[1461]);
    // The flags are bytes 1461 to 1470, hence the tail at 1471. Byte 1464 has only reserved bits,
    // is 11 in the pattern and must come back as 11: encoding alone keeps reserved flag bits, and
    // TBClearReserved is the separate step that drops them.
    expect_same_up_to(image, out, 1471);

    // Bits 19-79 of the flag area are reserved.
    std::memset(r.Flags, 0xFF, sizeof r.Flags);
    TBClearReserved(r);
    EXPECT_EQ(r.Flags[0], 0xFF);
    EXPECT_EQ(r.Flags[1], 0xFF);
    EXPECT_EQ(r.Flags[2], 0x07);
    for (int i = 3; i < 10; ++i) EXPECT_EQ(r.Flags[i], 0);
}

TEST(Records, ConferenceHeaderUserAndIndexImages) {
    {
        std::vector<uint8_t> image = pattern(1024);
        TBPut32(image.data(), 47, 0x01020304);
        MCONFDATA r;
        std::vector<uint8_t> out = round_trip(image, r);
        EXPECT_EQ(r.HighMessage, 0x01020304);
        // Checks the byte order in the image itself; the line above would also pass if writing and
        // reading shared the same wrong order.
        EXPECT_EQ(image[47], 0x04); // little-endian
        expect_same_up_to(image, out, 63);
        std::memset(r.Flags, 0xFF, 10);
        TBClearReserved(r);
        EXPECT_EQ(r.Flags[0], 0xFF);
        EXPECT_EQ(r.Flags[1], 0);
    }
    {
        std::vector<uint8_t> image = pattern(1024);
        put_text(image, 0, 61, "From Me");
        put_text(image, 61, 61, "To You");
        put_text(image, 122, 142, "You Win!!");
        // The fields lie end to end: 122 + 142 = 264 for the date, and 264 + 31 = 295 for the text
        // offset.
        put_text(image, 264, 31, "03/15/95 14:07");
        TBPut32(image.data(), 295, 1000);
        TBPut32(image.data(), 299, 15);
        TBPut32(image.data(), 303, 42);
        TBPut32(image.data(), 307, 0);
        TBPut32(image.data(), 311, 17938);
        // TBHashIt can return a negative value, so the hash fields must decode as signed.
        TBPut32(image.data(), 315, -1);
        MHDRDATA r;
        std::vector<uint8_t> out = round_trip(image, r);
        EXPECT_STREQ(r.FromName, "From Me");
        EXPECT_STREQ(r.ToName, "To You");
        EXPECT_STREQ(r.Subject, "You Win!!");
        EXPECT_STREQ(r.DateTime, "03/15/95 14:07");
        EXPECT_EQ(r.TextOffset, 1000);
        EXPECT_EQ(r.TextLength, 15);
        EXPECT_EQ(r.MessageNumber, 42);
        EXPECT_EQ(r.FromHash, 17938);
        EXPECT_EQ(r.ToHash, -1);
        expect_same_up_to(image, out, 329);
    }
    {
        std::vector<uint8_t> image = pattern(1024);
        TBPut32(image.data(), 448, 77);
        USERSDATA r;
        std::vector<uint8_t> out = round_trip(image, r);
        EXPECT_EQ(r.MessagesPosted, 77);
        expect_same_up_to(image, out, 468);
        std::memset(r.Flags, 0xFF, 10);
        TBClearReserved(r);
        EXPECT_EQ(r.Flags[1], 0x03); // bits 8 and 9 stay
        EXPECT_EQ(r.Flags[2], 0);
    }
    {
        std::vector<uint8_t> image = pattern(65);
        put_text(image, 0, 61, "JOHN SMITH");
        // Both 16-bit halves are non-zero, so a number cut to its low half would show as 2.
        TBPut32(image.data(), 61, 0x00030002);
        USERSINDEX r;
        std::vector<uint8_t> out = round_trip(image, r);
        EXPECT_STREQ(r.IndexName, "JOHN SMITH");
        EXPECT_EQ(r.UserNumber, 0x00030002);
        // 61 bytes of name and 4 of number fill the 65-byte record; there is no tail to clear, so
        // the whole image must come back.
        EXPECT_EQ(out, image);
    }
    {
        std::vector<uint8_t> image = pattern(13);
        TBPut16(image.data(), 8, 32767);
        USERSSUPMESSAGES r;
        std::vector<uint8_t> out = round_trip(image, r);
        EXPECT_EQ(r.WaitingMessages, 32767);
        EXPECT_EQ(out, image);
        r.Flags[0] = 0xFF;
        TBClearReserved(r);
        EXPECT_EQ(r.Flags[0], 0x03);
    }
}

TEST(Records, TextFieldWithoutNulEndsInMemory) {
    std::vector<uint8_t> image(65, 'A');
    USERSINDEX r;
    // Decoding gives up the last of the 61 name bytes to a NUL, which leaves 60 characters and
    // keeps strlen inside the field.
    TBDecode(r, image.data());
    EXPECT_EQ(std::strlen(r.IndexName), 60u);
}

TEST(TBHashIt, WorkedValuesAndCase) {
    // Letters fold to capitals and the bytes form a base-256 number modulo 65521: "ABC" is
    // 0x414243 = 4276803, and taking off 65 * 65521 = 4258865 leaves 17938.
    EXPECT_EQ(TBHashIt("abc"), 17938);
    EXPECT_EQ(TBHashIt("ABC"), 17938);
    EXPECT_EQ(TBHashIt("aBc"), 17938);
    EXPECT_EQ(TBHashIt(""), 0);
    // Only A-Z and a-z fold: 0x84 and 0x8E (a and A with umlaut) differ.
    EXPECT_NE(TBHashIt("\x84"), TBHashIt("\x8E"));
    // The byte 0xFF counts as -1; the remainder keeps the dividend's sign.
    EXPECT_EQ(TBHashIt("\xFF"), -1);
    // -1 * 256 + 1 = -255.
    EXPECT_EQ(TBHashIt("\xFF\x01"), -255);
    // The last name has a negative byte behind a positive one: 127 * 256 - 128 = 32384, still
    // within 0 to 65520.
    for (const char* s :
         {"John Smith", "A very long name that goes on and on and on", "\x7F\x80"}) {
        EXPECT_GE(TBHashIt(s), 0);
        EXPECT_LT(TBHashIt(s), 65521);
    }
}

} // namespace
