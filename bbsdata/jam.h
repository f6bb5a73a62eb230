// JAM message bases: the open format that the BBS packages and tossers of
// today keep their message areas in.
//
// A base is four files with one base name: NAME.jhr (a 1024-byte base header,
// then the message headers), NAME.jdt (the texts), NAME.jdx (one 8-byte index
// record per message) and NAME.jlr (last-read records, which a writer of new
// messages leaves alone). Every number is little-endian and goes through the
// field tables below (layout.h), never through a struct's layout. Dates are seconds since
// 1970-01-01 00:00 local time.
//
// The base name is a DOS or host path without an extension; a relative one is
// taken from the current directory. Existing files are found in whatever
// letter case they have (the DOS name layer looks names up without regard to
// case); new ones are made with lower-case extensions, as the Linux tools do.
//
// Adding a message (TBJamPost), with other programs at work on the base, is
// a step a function in jam.cpp:
//   1. the JAM lock: a write lock on the first byte of .jhr, asked for up to
//      60 times a second apart (the machine clock, which tests replace). A
//      missing .jhr is a new base, made whole before the lock: the other
//      three files empty, then the .jhr written under a name of the post's
//      own and linked into place, so that it is there with its whole header
//      or not at all;
//   2. the base header is read; an empty .jhr, a base another program has
//      begun, is made whole under the lock;
//   3. the .jdt and .jdx are opened, and what a writer stopped part-way
//      leaves is mended: an index that ends inside a record is cut to its
//      whole records, and an ActiveMsgs below the messages of the index is
//      raised to them;
//   4. the message's records are built: its number, its header with the
//      subfields, its index record;
//   5. the text is appended to .jdt, the header with its subfields to .jhr,
//      the index record to .jdx, and last the base header is written back
//      with ActiveMsgs and ModCounter each one higher;
//   6. the lock is given back.
// Readers go by the index, so a message whose index record is not written
// is not seen at all: no reader sees half a message. A step that fails stops
// the post; the files it had grown are cut back to their lengths before it
// (best effort), a new base not yet in place is removed, and the reason
// comes back as text naming the file.
#pragma once

#include "bbsdata/layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- attribute bits of a message header ----
constexpr uint32_t TBJAM_ATTR_LOCAL = 0x00000001;
constexpr uint32_t TBJAM_ATTR_PRIVATE = 0x00000004;
constexpr uint32_t TBJAM_ATTR_READ = 0x00000008;
constexpr uint32_t TBJAM_ATTR_SENT = 0x00000010;
constexpr uint32_t TBJAM_ATTR_TYPELOCAL = 0x00800000;
constexpr uint32_t TBJAM_ATTR_TYPEECHO = 0x01000000;
constexpr uint32_t TBJAM_ATTR_TYPENET = 0x02000000;
constexpr uint32_t TBJAM_ATTR_DELETED = 0x80000000;

// "no CRC": no MSGID, no REPLY, no password.
constexpr uint32_t TBJAM_NO_CRC = 0xFFFFFFFF;

// ---- subfield kinds (LoID) ----
constexpr uint16_t TBJAM_SF_OADDRESS = 0;
constexpr uint16_t TBJAM_SF_DADDRESS = 1;
constexpr uint16_t TBJAM_SF_SENDERNAME = 2;
constexpr uint16_t TBJAM_SF_RECEIVERNAME = 3;
constexpr uint16_t TBJAM_SF_MSGID = 4;
constexpr uint16_t TBJAM_SF_REPLYID = 5;
constexpr uint16_t TBJAM_SF_SUBJECT = 6;
constexpr uint16_t TBJAM_SF_PID = 7;

// ---- the records ----
struct JAMBASEHEADER {
    static constexpr int32_t kSize = 1024;
    uint8_t Signature[4]; // "JAM" NUL
    uint32_t DateCreated;
    uint32_t ModCounter;
    uint32_t ActiveMsgs;
    uint32_t PasswordCRC;
    uint32_t BaseMsgNum;
    uint8_t Reserved[1000]; // kept as read
};
template <> struct TBLAYOUT<JAMBASEHEADER> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&JAMBASEHEADER::Signature>(0),
        TBField<&JAMBASEHEADER::DateCreated>(4),
        TBField<&JAMBASEHEADER::ModCounter>(8),
        TBField<&JAMBASEHEADER::ActiveMsgs>(12),
        TBField<&JAMBASEHEADER::PasswordCRC>(16),
        TBField<&JAMBASEHEADER::BaseMsgNum>(20),
        TBField<&JAMBASEHEADER::Reserved>(24),
    };
    // clang-format on
};

struct JAMMSGHEADER {
    static constexpr int32_t kSize = 76; // the fixed part; subfields follow
    uint8_t Signature[4];
    uint16_t Revision;
    uint16_t ReservedWord;
    uint32_t SubfieldLen;
    uint32_t TimesRead;
    uint32_t MSGIDcrc;
    uint32_t REPLYcrc;
    uint32_t ReplyTo;
    uint32_t Reply1st;
    uint32_t ReplyNext;
    uint32_t DateWritten;
    uint32_t DateReceived;
    uint32_t DateProcessed;
    uint32_t MessageNumber;
    uint32_t Attribute;
    uint32_t Attribute2;
    uint32_t TxtOffset;
    uint32_t TxtLen;
    uint32_t PasswordCRC;
    uint32_t Cost;
};
template <> struct TBLAYOUT<JAMMSGHEADER> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&JAMMSGHEADER::Signature>(0),
        TBField<&JAMMSGHEADER::Revision>(4),
        TBField<&JAMMSGHEADER::ReservedWord>(6),
        TBField<&JAMMSGHEADER::SubfieldLen>(8),
        TBField<&JAMMSGHEADER::TimesRead>(12),
        TBField<&JAMMSGHEADER::MSGIDcrc>(16),
        TBField<&JAMMSGHEADER::REPLYcrc>(20),
        TBField<&JAMMSGHEADER::ReplyTo>(24),
        TBField<&JAMMSGHEADER::Reply1st>(28),
        TBField<&JAMMSGHEADER::ReplyNext>(32),
        TBField<&JAMMSGHEADER::DateWritten>(36),
        TBField<&JAMMSGHEADER::DateReceived>(40),
        TBField<&JAMMSGHEADER::DateProcessed>(44),
        TBField<&JAMMSGHEADER::MessageNumber>(48),
        TBField<&JAMMSGHEADER::Attribute>(52),
        TBField<&JAMMSGHEADER::Attribute2>(56),
        TBField<&JAMMSGHEADER::TxtOffset>(60),
        TBField<&JAMMSGHEADER::TxtLen>(64),
        TBField<&JAMMSGHEADER::PasswordCRC>(68),
        TBField<&JAMMSGHEADER::Cost>(72),
    };
    // clang-format on
};

// The head of a subfield; DatLen bytes of data follow it.
struct JAMSUBFIELDHEADER {
    static constexpr int32_t kSize = 8;
    uint16_t LoID;
    uint16_t HiID;
    uint32_t DatLen;
};
template <> struct TBLAYOUT<JAMSUBFIELDHEADER> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&JAMSUBFIELDHEADER::LoID>(0),
        TBField<&JAMSUBFIELDHEADER::HiID>(2),
        TBField<&JAMSUBFIELDHEADER::DatLen>(4),
    };
    // clang-format on
};

struct JAMINDEX {
    static constexpr int32_t kSize = 8;
    uint32_t ToCRC;
    uint32_t HdrOffset;
};
template <> struct TBLAYOUT<JAMINDEX> {
    // clang-format off
    static constexpr TBFIELD Fields[] = {
        TBField<&JAMINDEX::ToCRC>(0),
        TBField<&JAMINDEX::HdrOffset>(4),
    };
    // clang-format on
};

// "JAM" NUL at the start of the image.
bool TBJamSignature(const uint8_t* image);

// The JAM CRC: CRC-32 (reflected polynomial 0xEDB88320) started at
// 0xFFFFFFFF, with no final inversion, over the bytes with the ASCII letters
// A-Z made lower case. "all" gives 0xC4E78E22.
uint32_t TBJamCrc(const char* text, size_t length);
uint32_t TBJamCrc(const char* text);

// Seconds since 1970-01-01 00:00 local time for a calendar time (seconds
// since 1970 UTC, 64-bit as the door keeps them), as JAM dates are kept: the
// local date and time read as if they were UTC. JAM's date fields are
// unsigned 32-bit, so they run to 2106; a time outside them is held at their
// ends (0 or 0xFFFFFFFF).
uint32_t TBJamLocalTime(int64_t calendar_time);

// ---- adding a message ----
struct TBJAMNEWMESSAGE {
    const char* from_name = "";
    const char* to_name = "";
    const char* subject = "";
    const char* text = ""; // the lines, each ended by a CR; no NUL is stored
    uint32_t text_length = 0;
    uint32_t date_written = 0;   // JAM (local) seconds
    uint32_t date_processed = 0; // JAM (local) seconds
    uint32_t attribute = TBJAM_ATTR_LOCAL | TBJAM_ATTR_TYPELOCAL;
};

// Results of TBJamPost and TBJamRead: each call gives one of them, and with
// any but TBJAM_OK a line in `why` that says what went wrong.
constexpr int16_t TBJAM_OK = 0;
// The JAM lock was held by another program through all 60 attempts; nothing
// was written.
constexpr int16_t TBJAM_LOCKED = 1;
// The files are there but are not a JAM base (no signature, a short base
// header, a missing file); nothing was written.
constexpr int16_t TBJAM_NOT_JAM = 2;
// A file could not be opened, created or read; nothing was written.
constexpr int16_t TBJAM_OPEN_FAILED = 3;
// A write, flush or close failed (a full disk, an I/O error), or a number
// or offset of the base would pass 32 bits. The message is not in the base.
constexpr int16_t TBJAM_WRITE_FAILED = 4;

// Adds the message to the base (made whole when it does not exist). On
// TBJAM_OK its number is in *number (when not null). Otherwise `why` (when
// not null) holds one line without a line end that says what went wrong and
// names the file.
int16_t TBJamPost(const char* base, const TBJAMNEWMESSAGE& message, uint32_t* number, char* why,
                  size_t why_size);

// ---- reading a base (tools and tests) ----
// The base is read as it stands, without the JAM lock and sharing with
// everybody, so a running writer is never held up; what a writer is adding
// at that moment may be missing, never half there.
struct TBJAMSUBFIELD {
    uint16_t LoID = 0;
    uint16_t HiID = 0;
    std::string Data;
};

struct TBJAMMESSAGE {
    uint32_t Number = 0;   // BaseMsgNum + the index record's position
    JAMINDEX Index{};      // as read
    bool Deleted = false;  // an index record of 0xFFFFFFFF twice, or the attribute bit
    JAMMSGHEADER Header{}; // zero when the index points at no header
    std::vector<TBJAMSUBFIELD> Subfields;
    std::string Text; // TxtLen bytes from TxtOffset

    // The data of the first subfield of that kind, or empty.
    std::string Field(uint16_t lo_id) const;
};

struct TBJAMBASE {
    JAMBASEHEADER Header{};
    std::vector<TBJAMMESSAGE> Messages; // in index order
    uint64_t HeaderFileSize = 0, TextFileSize = 0, IndexFileSize = 0;
    bool HasLastRead = false;
    // What does not hold together: each a line without a line end.
    std::vector<std::string> Problems;
    // What is allowed but worth saying (an index CRC other than the rule's,
    // as crashmail writes them).
    std::vector<std::string> Notes;
};

// Reads the whole base. TBJAM_OK when it could be read as a JAM base, what
// does not hold together then in out.Problems; TBJAM_NOT_JAM when it is not
// one at all (a file missing, a short base header, no signature);
// TBJAM_OPEN_FAILED when a file cannot be read. Otherwise than on TBJAM_OK,
// `why` (when not null) holds one line without a line end that names the
// file, as for TBJamPost.
int16_t TBJamRead(const char* base, TBJAMBASE& out, char* why, size_t why_size);
