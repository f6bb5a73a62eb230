// Test and demonstration tools over the TriBBS files: a maker that lays out a
// small TriBBS directory, and an inspector that lists a conference's messages.
// The commands tools/tribbs_fixture and tools/tribbs_list are thin over
// these.
#pragma once

#include <cstdint>
#include <cstdio>

struct TBFIXTUREUSER {
    const char* Name;  // into USERS.IDX
    const char* Alias; // into ALIAS.IDX when not null or empty
};

struct TBFIXTURE {
    const char* SysopName;
    int16_t Conferences; // records of MWORK\MCONF.DAT, HighMessage 0
    int16_t FileAreas;   // records of MWORK\FAREA.DAT
    const TBFIXTUREUSER* Users;
    int16_t UserCount; // user u (1-based) is record u of MWORK\USERS.DAT
    // Slots written to each index file. 0: just up to the last slot in use (a
    // short index); TB_INDEX_SLOTS: a full-size index. Never shorter than the
    // last slot in use.
    int32_t IndexSlots;
};

// Writes SYSDAT1.DAT under dir and MCONF.DAT, FAREA.DAT, USERS.DAT, USERS.IDX,
// ALIAS.IDX, USERS.SPM and USERS.SPF under dir\MWORK (made when missing), with
// upper-case names as the BBS makes them. The indexes place each name at its
// TBHashIt slot, probing on to the next free slot. Existing files of those
// names are replaced; message files are left alone. 0, or -1 when a file
// cannot be written.
int16_t TBMakeFixture(const char* dir, const TBFIXTURE* fixture);

// Lists the headers of one conference under dir, each with its text, to out.
// 0, or -1 (with a line saying so) when the conference has no header file,
// or when the listing could not all be written to out.
int16_t TBInspectConference(const char* dir, int16_t conference, FILE* out);
