// The TriBBS message base: a conference's text file, the user indexes, the
// posted and waiting counters, and posting a message.
//
// Conference n keeps its headers in MWORK\Mnnnn.HDR (MHDRDATA records, one per
// message, in ascending message number) and its texts one after another in
// MWORK\Mnnnn.TXT. A text block is the message's lines, each followed by a
// carriage return, then one NUL; a header's TextLength counts all of it.
//
// TBSearchIndices, TBUpdateFromAndTo and TBPostMessage work on the files that
// TBInitialize has opened; call it first.
#pragma once

#include "bbsdata/tribbs.h"

#include <cstdint>
#include <cstdio>

// MWORK\M%04d.<extension> under TBNode1sMainDirectory, opened for reading and
// writing (created empty when missing). "Unable to open: %s" through
// TBErrorRoutine when it cannot be had; then null. The caller closes it with
// dos::fclose.
FILE* TBOpenMnnnnTxt(int16_t conference, const char* extension);

// User number of the name, from USERS.IDX or else ALIAS.IDX; -1 in neither.
int16_t TBSearchIndices(const char* name);

// What TBUpdateFromAndTo and TBPostMessage could not count, as bits; 0 when
// every counter was raised (a name in neither index has none to raise).
// The recipient's record of the conference is past the end of USERS.SPM:
// that counter is skipped.
constexpr uint16_t TBCOUNT_WAITING_MISSING = 0x01;
// A counter's record (or, for a posting, a file closed after the message
// went in) could not be written: that counter is not raised.
constexpr uint16_t TBCOUNT_NOT_WRITTEN = 0x02;

// One more posted message for the sender and one more waiting message in the
// conference for the recipient; a name in neither index is passed over.
// Returns the TBCOUNT_ bits of what could not be counted.
uint16_t TBUpdateFromAndTo(const char* from_name, const char* to_name, int16_t conference);

// Results of TBPostMessage.
constexpr int16_t TBPOST_OK = 0;
// The conference number is below 1 or above TBNumberOfMessageAreas; nothing
// was written.
constexpr int16_t TBPOST_BAD_CONFERENCE = 1;
// The text block could not be appended to the text file (or the block is
// empty); no header and no counter was written, and what went in of the
// block is cut off again.
constexpr int16_t TBPOST_TEXT_FAILED = 2;
// Only when a TBErrorRoutine that returns has replaced the default (which ends
// the program): the conference record could not be read. Nothing was written.
constexpr int16_t TBPOST_DATA_FILE_FAILED = 3;
// The conference's HighMessage is 2147483647: the next number does not fit,
// so nothing was written.
constexpr int16_t TBPOST_NUMBERS_USED_UP = 4;
// The text is in the text file, but the raised HighMessage or the header
// could not be written: no header is in the base, the text stays
// unreferenced, HighMessage is taken back where the file let it (else one
// number is skipped), and no user or system counter moved.
constexpr int16_t TBPOST_WRITE_FAILED = 5;
// The message is in the base (text, HighMessage, header), but a user or
// system counter could not be raised: the TBCOUNT_ bits in *counters say why.
constexpr int16_t TBPOST_COUNTERS_INCOMPLETE = 6;

// Posts a message into a conference:
//   1. reads the conference record and keeps it locked,
//   2. appends the text block (text_length bytes, its final NUL included) to
//      the conference's text file,
//   3. writes HighMessage + 1 back (still holding the record),
//   4. appends the header, numbered HighMessage + 1, after the last header,
//      and releases the conference record,
//   5. raises the sender's MessagesPosted and the recipient's
//      WaitingMessages (TBUpdateFromAndTo),
//   6. raises MessageCount in SYSDAT1.DAT.
// Every write is checked (tbwrite.h); a failure ends the posting with the
// results above. Names are cut to 60 characters and the subject to 141, as
// the header holds them; the hashes are taken of the cut names. date_time is
// the "MM/DD/YY HH:MM" text of the header; null means now. The header is left
// in TBMnnnn_Hdr.Data and, on TBPOST_OK and TBPOST_COUNTERS_INCOMPLETE, its
// number in *message_number and the TBCOUNT_ bits in *counters (when not
// null). See msgbase.cpp for the order of the writes and how concurrent
// posters are kept apart.
int16_t TBPostMessage(int16_t conference, const char* from_name, const char* to_name,
                      const char* subject, const char* date_time, const char* text,
                      int32_t text_length, int32_t* message_number, uint16_t* counters = nullptr);
