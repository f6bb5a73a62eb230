// The TriBBS record types this layer reads and writes, each with its layout.
//
// Every record is moved between memory and its file as a byte image of
// exactly kSize bytes, little-endian, at the offsets of its field table
// (TBLAYOUT, layout.h), which TBDecode and TBEncode both follow; neither
// depends on how the compiler lays out these structs. Bytes this system does
// not interpret are kept as read (the byte arrays named Bytes..., one per gap)
// so a record written back carries them unchanged. The reserved tails after
// the flag areas are not kept: they are always written as 0.
//
// TBClearReserved clears the reserved flag bits of a record (those from
// TBLAYOUT<T>::FlagBits up); DATAFILE::Write calls it before every write
// back, so no writer can forget it.
#pragma once

#include "bbsdata/layout.h"
#include "bbsdata/tbsfiles.h"

#include <cstdint>

// ---- system record, record 1 of SYSDAT1.DAT ----
struct SYSDAT1DATA {
    static constexpr int32_t kSize = 4096;
    uint8_t Bytes0[122];
    char SysopName[61];
    uint8_t Bytes183[1248];
    int16_t MessageCount;
    uint8_t Bytes1433[28];
    uint8_t Flags[10];
};
template <> struct TBLAYOUT<SYSDAT1DATA> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&SYSDAT1DATA::Bytes0>(0),
        TBField<&SYSDAT1DATA::SysopName>(122),
        TBField<&SYSDAT1DATA::Bytes183>(183),
        TBField<&SYSDAT1DATA::MessageCount>(1431),
        TBField<&SYSDAT1DATA::Bytes1433>(1433),
        TBField<&SYSDAT1DATA::Flags>(1461), // 1471-4095 reserved
    };
    // clang-format on
    static constexpr uint16_t FlagBits = 19;
};

// ---- message conference, MWORK\MCONF.DAT ----
struct MCONFDATA {
    static constexpr int32_t kSize = 1024;
    uint8_t Bytes0[47];
    int32_t HighMessage;
    uint8_t Bytes51[2];
    uint8_t Flags[10];
};
template <> struct TBLAYOUT<MCONFDATA> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&MCONFDATA::Bytes0>(0),
        TBField<&MCONFDATA::HighMessage>(47),
        TBField<&MCONFDATA::Bytes51>(51),
        TBField<&MCONFDATA::Flags>(53), // 63-1023 reserved
    };
    // clang-format on
    static constexpr uint16_t FlagBits = 8;
};

// ---- message header, MWORK\Mnnnn.HDR ----
struct MHDRDATA {
    static constexpr int32_t kSize = 1024;
    char FromName[61];
    char ToName[61];
    char Subject[142];
    char DateTime[31];
    int32_t TextOffset;
    int32_t TextLength; // the final NUL included
    int32_t MessageNumber;
    int32_t FromHash;
    int32_t ToHash;
    uint8_t Flags[10];
};
template <> struct TBLAYOUT<MHDRDATA> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&MHDRDATA::FromName>(0),
        TBField<&MHDRDATA::ToName>(61),
        TBField<&MHDRDATA::Subject>(122),
        TBField<&MHDRDATA::DateTime>(264),
        TBField<&MHDRDATA::TextOffset>(295),
        TBField<&MHDRDATA::TextLength>(299),
        TBField<&MHDRDATA::MessageNumber>(303), // 307-310 written as 0
        TBField<&MHDRDATA::FromHash>(311),
        TBField<&MHDRDATA::ToHash>(315),
        TBField<&MHDRDATA::Flags>(319), // 329-1023 reserved
    };
    // clang-format on
    static constexpr uint16_t FlagBits = 8;
};

// Flag bit 2: set on every message this system posts.
constexpr uint8_t MHDR_FLAG_POSTED = 0x04;

// ---- user, MWORK\USERS.DAT ----
struct USERSDATA {
    static constexpr int32_t kSize = 1024;
    uint8_t Bytes0[448];
    int32_t MessagesPosted;
    uint8_t Bytes452[6];
    uint8_t Flags[10];
};
template <> struct TBLAYOUT<USERSDATA> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&USERSDATA::Bytes0>(0),
        TBField<&USERSDATA::MessagesPosted>(448),
        TBField<&USERSDATA::Bytes452>(452),
        TBField<&USERSDATA::Flags>(458), // 468-1023 reserved
    };
    // clang-format on
    static constexpr uint16_t FlagBits = 10;
};

// ---- user index slot, MWORK\USERS.IDX and MWORK\ALIAS.IDX ----
struct USERSINDEX {
    static constexpr int32_t kSize = 65;
    char IndexName[61]; // empty slot when the first byte is NUL
    int32_t UserNumber;
};
template <> struct TBLAYOUT<USERSINDEX> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&USERSINDEX::IndexName>(0),
        TBField<&USERSINDEX::UserNumber>(61),
    };
    // clang-format on
};

// ---- user in one conference, MWORK\USERS.SPM ----
struct USERSSUPMESSAGES {
    static constexpr int32_t kSize = 13;
    uint8_t Bytes0[8];
    int16_t WaitingMessages;
    uint8_t Bytes10[2];
    uint8_t Flags[1];
};
template <> struct TBLAYOUT<USERSSUPMESSAGES> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&USERSSUPMESSAGES::Bytes0>(0),
        TBField<&USERSSUPMESSAGES::WaitingMessages>(8),
        TBField<&USERSSUPMESSAGES::Bytes10>(10),
        TBField<&USERSSUPMESSAGES::Flags>(12),
    };
    // clang-format on
    static constexpr uint16_t FlagBits = 2;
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

template <int32_t N> void TBDecode(RAWRECORD<N>& r, const uint8_t* image) {
    for (int32_t i = 0; i < N; ++i) r.Bytes[i] = image[i];
}
template <int32_t N> void TBEncode(const RAWRECORD<N>& r, uint8_t* image) {
    for (int32_t i = 0; i < N; ++i) image[i] = r.Bytes[i];
}
template <int32_t N> void TBClearReserved(RAWRECORD<N>&) {}

// Clears the flag bits a record's layout does not define.
template <TBLaidOut T> void TBClearReserved(T& r) {
    if constexpr (requires { TBLAYOUT<T>::FlagBits; })
        ZeroBits(r.Flags, TBLAYOUT<T>::FlagBits, uint16_t(sizeof r.Flags));
}
