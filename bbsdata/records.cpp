// Byte images of the TriBBS records: every field at its file offset,
// little-endian. The offsets here are the file format; keep them in step with
// the comments in records.h.
#include "bbsdata/records.h"

#include "bbsdata/tbsfiles.h"

#include <cstring>

// Assembling the value byte by byte makes it independent of the machine's byte order and lets the
// offset be odd, as 1431 is. Bytes FE FF give 0xFFFE, which comes back as -2.
int16_t TBGet16(const uint8_t* image, int32_t offset) {
    return int16_t(uint16_t(image[offset] | (image[offset + 1] << 8)));
}

int32_t TBGet32(const uint8_t* image, int32_t offset) {
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    uint32_t v = uint32_t(image[offset]) | (uint32_t(image[offset + 1]) << 8) |
                 (uint32_t(image[offset + 2]) << 16) | (uint32_t(image[offset + 3]) << 24);
    return int32_t(v);
}

void TBPut16(uint8_t* image, int32_t offset, int16_t v) {
    // Going through the unsigned type keeps the bit pattern of a negative value: -2 becomes 0xFFFE
    // and is stored as FE FF.
    uint16_t u = uint16_t(v);
    image[offset] = uint8_t(u);
    image[offset + 1] = uint8_t(u >> 8);
}

void TBPut32(uint8_t* image, int32_t offset, int32_t v) {
    uint32_t u = uint32_t(v);
    // Lowest byte first: 65521 (0x0000FFF1) is stored as F1 FF 00 00.
    for (int i = 0; i < 4; ++i) image[offset + i] = uint8_t(u >> (8 * i));
}

namespace {

// Bytes and texts are copied whole, so what was read is written back as it
// was. A text field read from a file always ends in NUL in memory, whatever
// the file held, so a damaged field can never run into the next one.
void get_bytes(const uint8_t* image, int32_t offset, void* dst, int32_t n) {
    std::memcpy(dst, image + offset, size_t(n));
}
void get_text(const uint8_t* image, int32_t offset, char* dst, int32_t n) {
    std::memcpy(dst, image + offset, size_t(n));
    // The last byte of the field is given up for the NUL, so a 61-byte name holds at most 60
    // characters.
    dst[n - 1] = 0;
}
// Also used for text fields, with no terminator added: the whole array goes out, including
// whatever stands behind the first NUL.
void put_bytes(uint8_t* image, int32_t offset, const void* src, int32_t n) {
    std::memcpy(image + offset, src, size_t(n));
}

} // namespace

// ---- SYSDAT1DATA ----
void TBDecode(SYSDAT1DATA& r, const uint8_t* b) {
    get_bytes(b, 0, r.Bytes0, 122);
    get_text(b, 122, r.SysopName, 61);
    get_bytes(b, 183, r.Bytes183, 1248);
    r.MessageCount = TBGet16(b, 1431);
    get_bytes(b, 1433, r.Bytes1433, 28);
    get_bytes(b, 1461, r.Flags, 10);
}
void TBEncode(const SYSDAT1DATA& r, uint8_t* b) {
    // The fields end at byte 1470 of 4096; without the clearing, old contents of the caller's
    // buffer would reach the reserved tail.
    std::memset(b, 0, SYSDAT1DATA::kSize);
    put_bytes(b, 0, r.Bytes0, 122);
    put_bytes(b, 122, r.SysopName, 61);
    put_bytes(b, 183, r.Bytes183, 1248);
    TBPut16(b, 1431, r.MessageCount);
    put_bytes(b, 1433, r.Bytes1433, 28);
    put_bytes(b, 1461, r.Flags, 10);
}
void TBClearReserved(SYSDAT1DATA& r) {
    // Bit 19 is bit 3 of byte 2, so bytes 0 and 1 and the low three bits of byte 2 survive.
    ZeroBits(r.Flags, 19, 10);
}

// ---- MCONFDATA ----
void TBDecode(MCONFDATA& r, const uint8_t* b) {
    get_bytes(b, 0, r.Bytes0, 47);
    r.HighMessage = TBGet32(b, 47);
    get_bytes(b, 51, r.Bytes51, 2);
    get_bytes(b, 53, r.Flags, 10);
}
void TBEncode(const MCONFDATA& r, uint8_t* b) {
    std::memset(b, 0, MCONFDATA::kSize);
    put_bytes(b, 0, r.Bytes0, 47);
    TBPut32(b, 47, r.HighMessage);
    put_bytes(b, 51, r.Bytes51, 2);
    put_bytes(b, 53, r.Flags, 10);
}
void TBClearReserved(MCONFDATA& r) {
    // Starting at bit 8 leaves the first flag byte whole and zeroes the other nine.
    ZeroBits(r.Flags, 8, 10);
}

// ---- MHDRDATA ----
void TBDecode(MHDRDATA& r, const uint8_t* b) {
    get_text(b, 0, r.FromName, 61);
    get_text(b, 61, r.ToName, 61);
    get_text(b, 122, r.Subject, 142);
    get_text(b, 264, r.DateTime, 31);
    r.TextOffset = TBGet32(b, 295);
    r.TextLength = TBGet32(b, 299);
    r.MessageNumber = TBGet32(b, 303);
    // MessageNumber ends at byte 306; the four bytes before this offset are not read, so their
    // contents are lost when the record is encoded again.
    r.FromHash = TBGet32(b, 311);
    r.ToHash = TBGet32(b, 315);
    get_bytes(b, 319, r.Flags, 10);
}
void TBEncode(const MHDRDATA& r, uint8_t* b) {
    // This also supplies the zeros for the gap at 307-310, which no put below touches.
    std::memset(b, 0, MHDRDATA::kSize);
    put_bytes(b, 0, r.FromName, 61);
    put_bytes(b, 61, r.ToName, 61);
    put_bytes(b, 122, r.Subject, 142);
    put_bytes(b, 264, r.DateTime, 31);
    TBPut32(b, 295, r.TextOffset);
    TBPut32(b, 299, r.TextLength);
    TBPut32(b, 303, r.MessageNumber);
    TBPut32(b, 311, r.FromHash);
    TBPut32(b, 315, r.ToHash);
    put_bytes(b, 319, r.Flags, 10);
}
void TBClearReserved(MHDRDATA& r) {
    // MHDR_FLAG_POSTED is bit 2, below the first cleared bit, so it survives.
    ZeroBits(r.Flags, 8, 10);
}

// ---- USERSDATA ----
void TBDecode(USERSDATA& r, const uint8_t* b) {
    get_bytes(b, 0, r.Bytes0, 448);
    r.MessagesPosted = TBGet32(b, 448);
    get_bytes(b, 452, r.Bytes452, 6);
    get_bytes(b, 458, r.Flags, 10);
}
void TBEncode(const USERSDATA& r, uint8_t* b) {
    std::memset(b, 0, USERSDATA::kSize);
    put_bytes(b, 0, r.Bytes0, 448);
    TBPut32(b, 448, r.MessagesPosted);
    put_bytes(b, 452, r.Bytes452, 6);
    put_bytes(b, 458, r.Flags, 10);
}
void TBClearReserved(USERSDATA& r) {
    // Keeps byte 0 and the low two bits of byte 1.
    ZeroBits(r.Flags, 10, 10);
}

// ---- USERSINDEX ----
void TBDecode(USERSINDEX& r, const uint8_t* b) {
    get_text(b, 0, r.IndexName, 61);
    r.UserNumber = TBGet32(b, 61);
}
// No clearing is needed here: 61 name bytes and 4 number bytes fill all 65 bytes of the slot.
void TBEncode(const USERSINDEX& r, uint8_t* b) {
    put_bytes(b, 0, r.IndexName, 61);
    TBPut32(b, 61, r.UserNumber);
}
// The slot has no flag area, so there is nothing to clear.
void TBClearReserved(USERSINDEX&) {}

// ---- USERSSUPMESSAGES ----
void TBDecode(USERSSUPMESSAGES& r, const uint8_t* b) {
    get_bytes(b, 0, r.Bytes0, 8);
    r.WaitingMessages = TBGet16(b, 8);
    get_bytes(b, 10, r.Bytes10, 2);
    get_bytes(b, 12, r.Flags, 1);
}
// The fields cover all 13 bytes (8 + 2 + 2 + 1), so nothing of the buffer's old contents remains.
void TBEncode(const USERSSUPMESSAGES& r, uint8_t* b) {
    put_bytes(b, 0, r.Bytes0, 8);
    TBPut16(b, 8, r.WaitingMessages);
    put_bytes(b, 10, r.Bytes10, 2);
    put_bytes(b, 12, r.Flags, 1);
}
void TBClearReserved(USERSSUPMESSAGES& r) {
    // The flag area is a single byte here: 0xFF becomes 0x03.
    ZeroBits(r.Flags, 2, 1);
}
