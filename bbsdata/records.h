// The TriBBS record types this layer reads and writes.
//
// Every record is moved between memory and its file as a byte image of
// exactly kSize bytes, little-endian, at fixed offsets. TBDecode fills a
// record from an image, TBEncode makes the image from a record; neither
// depends on how the compiler lays out these structs. Bytes this system does
// not interpret are kept as read (the byte arrays named Bytes..., one per gap)
// so a record written back carries them unchanged. The reserved tails after
// the flag areas are not kept: they are always written as 0.
//
// TBClearReserved clears the reserved flag bits of a record; DATAFILE::Write
// calls it before every write back, so no writer can forget it.
#pragma once

#include <cstdint>

// ---- system record, record 1 of SYSDAT1.DAT ----
struct SYSDAT1DATA {
    static constexpr int32_t kSize = 4096;
    uint8_t Bytes0[122];    // 0
    char SysopName[61];     // 122
    uint8_t Bytes183[1248]; // 183
    int16_t MessageCount;   // 1431
    uint8_t Bytes1433[28];  // 1433
    uint8_t Flags[10];      // 1461, bits 0-18 defined; 1471-4095 reserved
};

// ---- message conference, MWORK\MCONF.DAT ----
struct MCONFDATA {
    static constexpr int32_t kSize = 1024;
    uint8_t Bytes0[47];  // 0
    int32_t HighMessage; // 47
    uint8_t Bytes51[2];  // 51
    uint8_t Flags[10];   // 53, bits 0-7 defined; 63-1023 reserved
};

// ---- message header, MWORK\Mnnnn.HDR ----
struct MHDRDATA {
    static constexpr int32_t kSize = 1024;
    char FromName[61];     // 0
    char ToName[61];       // 61
    char Subject[142];     // 122
    char DateTime[31];     // 264
    int32_t TextOffset;    // 295
    int32_t TextLength;    // 299, the final NUL included
    int32_t MessageNumber; // 303; 307-310 written as 0
    int32_t FromHash;      // 311
    int32_t ToHash;        // 315
    uint8_t Flags[10];     // 319, bits 0-7 defined; 329-1023 reserved
};

// Flag bit 2: set on every message this system posts.
constexpr uint8_t MHDR_FLAG_POSTED = 0x04;

// ---- user, MWORK\USERS.DAT ----
struct USERSDATA {
    static constexpr int32_t kSize = 1024;
    uint8_t Bytes0[448];    // 0
    int32_t MessagesPosted; // 448
    uint8_t Bytes452[6];    // 452
    uint8_t Flags[10];      // 458, bits 0-9 defined; 468-1023 reserved
};

// ---- user index slot, MWORK\USERS.IDX and MWORK\ALIAS.IDX ----
struct USERSINDEX {
    static constexpr int32_t kSize = 65;
    char IndexName[61]; // 0; empty slot when the first byte is NUL
    int32_t UserNumber; // 61
};

// ---- user in one conference, MWORK\USERS.SPM ----
struct USERSSUPMESSAGES {
    static constexpr int32_t kSize = 13;
    uint8_t Bytes0[8];       // 0
    int16_t WaitingMessages; // 8
    uint8_t Bytes10[2];      // 10
    uint8_t Flags[1];        // 12, bits 0-1 defined
};

// ---- records this system opens at most, never interprets ----
template <int32_t N> struct RAWRECORD {
    static constexpr int32_t kSize = N;
    uint8_t Bytes[N];
};
struct SYSDAT2DATA : RAWRECORD<256> {};
struct NODEDATA : RAWRECORD<4096> {};
struct USERSSUPFILES : RAWRECORD<1> {};
struct NETWORKDATA : RAWRECORD<256> {};
struct FAREADATA : RAWRECORD<4096> {};
struct DOORSTMPDATA : RAWRECORD<42> {};
struct WHOSONDATA : RAWRECORD<4096> {};
struct EVENTSDATA : RAWRECORD<256> {};

void TBDecode(SYSDAT1DATA& r, const uint8_t* image);
void TBDecode(MCONFDATA& r, const uint8_t* image);
void TBDecode(MHDRDATA& r, const uint8_t* image);
void TBDecode(USERSDATA& r, const uint8_t* image);
void TBDecode(USERSINDEX& r, const uint8_t* image);
void TBDecode(USERSSUPMESSAGES& r, const uint8_t* image);
void TBEncode(const SYSDAT1DATA& r, uint8_t* image);
void TBEncode(const MCONFDATA& r, uint8_t* image);
void TBEncode(const MHDRDATA& r, uint8_t* image);
void TBEncode(const USERSDATA& r, uint8_t* image);
void TBEncode(const USERSINDEX& r, uint8_t* image);
void TBEncode(const USERSSUPMESSAGES& r, uint8_t* image);
void TBClearReserved(SYSDAT1DATA& r);
void TBClearReserved(MCONFDATA& r);
void TBClearReserved(MHDRDATA& r);
void TBClearReserved(USERSDATA& r);
void TBClearReserved(USERSINDEX& r);
void TBClearReserved(USERSSUPMESSAGES& r);

template <int32_t N> void TBDecode(RAWRECORD<N>& r, const uint8_t* image) {
    for (int32_t i = 0; i < N; ++i) r.Bytes[i] = image[i];
}
template <int32_t N> void TBEncode(const RAWRECORD<N>& r, uint8_t* image) {
    for (int32_t i = 0; i < N; ++i) image[i] = r.Bytes[i];
}
template <int32_t N> void TBClearReserved(RAWRECORD<N>&) {}

// Little-endian field access on a byte image, for the codecs above and for
// code that checks file images.
int16_t TBGet16(const uint8_t* image, int32_t offset);
int32_t TBGet32(const uint8_t* image, int32_t offset);
void TBPut16(uint8_t* image, int32_t offset, int16_t v);
void TBPut32(uint8_t* image, int32_t offset, int32_t v);
