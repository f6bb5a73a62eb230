// The TriBBS data files' global objects, their paths, and the start of the
// data layer.
#include "bbsdata/tribbs.h"

#include "bbsdata/tbsfiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Joins one of two directory globals with a file's fixed relative name, refuses a path that is too
// long, and passes the rest to TBOpenPath. The directories must be filled in before TBInitialize
// or any Open() that builds its own path, since they are read afresh at each open. TBInitialize
// then loads the system record, takes the two counts and leaves the user files open for later
// lookups.
char TBNode1sMainDirectory[81];
char TBNodesMainDirectory[81];
int16_t TBNumberOfMessageAreas = 0;
int16_t TBNumberOfFileAreas = 0;

SYSDAT1_DAT TBSysDat1_Dat;
SYSDAT2_DAT TBSysDat2_Dat;
NODE_DAT TBNode_Dat;
USERS_DAT TBUsers_Dat;
USERS_IDX TBUsers_Idx;
USERS_IDX TBAlias_Idx;
USERS_SPM TBUsers_Spm;
USERS_SPF TBUsers_Spf;
MCONF_DAT TBMconf_Dat;
NETWORK_DAT TBNetwork_Dat;
MNNNN_HDR TBMnnnn_Hdr;
FAREA_DAT TBFarea_Dat;
DOORS_TMP TBDoors_Tmp;
WHOSON_DAT TBWhoson_Dat;
EVENTS_DAT TBEvents_Dat;

// Goes through the objects in the reverse of their declaration order. A new global file object
// needs its own line here, or this routine leaves it open.
void TBCloseDataFiles() {
    TBEvents_Dat.Close();
    TBWhoson_Dat.Close();
    TBDoors_Tmp.Close();
    TBFarea_Dat.Close();
    TBMnnnn_Hdr.Close();
    TBNetwork_Dat.Close();
    TBMconf_Dat.Close();
    TBUsers_Spf.Close();
    TBUsers_Spm.Close();
    TBAlias_Idx.Close();
    TBUsers_Idx.Close();
    TBUsers_Dat.Close();
    TBNode_Dat.Close();
    TBSysDat2_Dat.Close();
    TBSysDat1_Dat.Close();
}

namespace {

// Registered after the objects above are built, so it runs before they are
// destroyed.
[[maybe_unused]] const int exit_routine_registered = std::atexit(TBCloseDataFiles);

// When the path is refused, the open is skipped and the object is left as it was; Open() itself
// returns nothing to tell the caller.
template <class F> void open_in(F& file, const char* dir, const char* name) {
    char path[82];
    if (TBBuildDataPath(path, dir, name)) TBOpenPath(file, path);
}

} // namespace

int16_t TBBuildDataPath(char* dest, const char* dir, const char* name) {
    size_t dir_len = std::strlen(dir);
    // An empty directory also gets a backslash, so NODE.DAT becomes \NODE.DAT.
    bool separator = dir_len == 0 || dir[dir_len - 1] != '\\';
    // The separator counts towards the limit: C:\BBS with MWORK\USERS.DAT is 6 + 1 + 15 = 22. A
    // total of 80 passes, 81 is refused.
    if (dir_len + (separator ? 1 : 0) + std::strlen(name) > 80) {
        TBErrorRoutine("Unable to open: %s%s%s", dir, separator ? "\\" : "", name);
        return 0;
    }
    // The join is not told the size of dest, so the length test has to come first.
    TBMakePathName(dest, dir, name);
    return 1;
}

void SYSDAT1_DAT::Open() {
    open_in(*this, TBNode1sMainDirectory, "SYSDAT1.DAT");
}
void SYSDAT2_DAT::Open() {
    open_in(*this, TBNodesMainDirectory, "SYSDAT2.DAT");
}
void NODE_DAT::Open() {
    open_in(*this, TBNodesMainDirectory, "NODE.DAT");
}
void USERS_DAT::Open() {
    open_in(*this, TBNode1sMainDirectory, "MWORK\\USERS.DAT");
}
// The number picks the file, not the object: nothing here ties TBAlias_Idx to 1.
void USERS_IDX::Open(int16_t which) {
    if (which == 0) open_in(*this, TBNode1sMainDirectory, "MWORK\\USERS.IDX");
    if (which == 1) open_in(*this, TBNode1sMainDirectory, "MWORK\\ALIAS.IDX");
}
void USERS_SPM::Open() {
    open_in(*this, TBNode1sMainDirectory, "MWORK\\USERS.SPM");
}
void USERS_SPF::Open() {
    open_in(*this, TBNode1sMainDirectory, "MWORK\\USERS.SPF");
}
void MCONF_DAT::Open() {
    open_in(*this, TBNode1sMainDirectory, "MWORK\\MCONF.DAT");
}
void NETWORK_DAT::Open() {
    open_in(*this, TBNode1sMainDirectory, "MWORK\\NETWORK.DAT");
}
void MNNNN_HDR::Open(int16_t conference) {
    char name[32];
    // Pads to at least four digits: 7 gives M0007.HDR, 12345 gives M12345.HDR.
    std::snprintf(name, sizeof name, "MWORK\\M%04d.HDR", conference);
    open_in(*this, TBNode1sMainDirectory, name);
}
void FAREA_DAT::Open() {
    open_in(*this, TBNode1sMainDirectory, "MWORK\\FAREA.DAT");
}
void DOORS_TMP::Open() {
    open_in(*this, TBNodesMainDirectory, "NWORK\\DOORS.TMP");
}
void WHOSON_DAT::Open() {
    open_in(*this, TBNode1sMainDirectory, "MWORK\\WHOSON.DAT");
}

// The routine that closes the files at exit is registered before main runs
// (above), so starting the layer again and again registers nothing more.
void TBInitialize() {
    TBCheckForShareExe();

    TBSysDat1_Dat.Open();
    TBSysDat1_Dat.CheckIt(1);
    TBSysDat1_Dat.Read(1);
    TBSysDat1_Dat.Close();

    // Opened only to count its records, so later users must open it again.
    TBMconf_Dat.Open();
    TBNumberOfMessageAreas = int16_t(TBMconf_Dat.Length());
    TBMconf_Dat.Close();

    TBFarea_Dat.Open();
    TBNumberOfFileAreas = int16_t(TBFarea_Dat.Length());
    TBFarea_Dat.Close();

    TBUsers_Dat.Open();
    TBUsers_Spm.Open();
    TBUsers_Spf.Open();
    // Two objects of one class, so each index has its own open file and current record.
    TBUsers_Idx.Open(0);
    TBAlias_Idx.Open(1);
}
