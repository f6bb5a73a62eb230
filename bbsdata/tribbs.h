// The TriBBS data files: one class per file over DATAFILE, one global object
// per file, the directory and count globals, and TBInitialize, which starts
// the layer.
//
// Each class's Open() builds its path from a directory global and the file's
// relative name; the inherited Open(path) stays available (see USERS_IDX).
#pragma once

#include "bbsdata/datafile.h"
#include "bbsdata/records.h"

#include <cstdint>

// Main directory of node 1 (SYSDAT1.DAT and the shared subdirectory MWORK)
// and of this node (SYSDAT2.DAT, NODE.DAT, NWORK). Empty: the root of the
// current drive.
extern char TBNode1sMainDirectory[81];
extern char TBNodesMainDirectory[81];
// Records in MWORK\MCONF.DAT and MWORK\FAREA.DAT, taken by TBInitialize.
extern int16_t TBNumberOfMessageAreas;
extern int16_t TBNumberOfFileAreas;

class SYSDAT1_DAT : public DATAFILE<SYSDAT1DATA> {
  public:
    using DATAFILE::Open;
    void Open(); // node 1: SYSDAT1.DAT
};
class SYSDAT2_DAT : public DATAFILE<SYSDAT2DATA> {
  public:
    using DATAFILE::Open;
    void Open(); // this node: SYSDAT2.DAT
};
class NODE_DAT : public DATAFILE<NODEDATA> {
  public:
    using DATAFILE::Open;
    void Open(); // this node: NODE.DAT
};
class USERS_DAT : public DATAFILE<USERSDATA> {
  public:
    using DATAFILE::Open;
    void Open(); // node 1: MWORK\USERS.DAT
};
// The two classes whose Open takes a number hide the inherited Open(path)
// (Open(0) would name both); TBOpenPath reaches it.
class USERS_IDX : public DATAFILE<USERSINDEX> {
  public:
    // 0: MWORK\USERS.IDX, 1: MWORK\ALIAS.IDX; any other value does nothing.
    void Open(int16_t which);
    // Slot of the name (ASCII case ignored), 0 when it is not in the index;
    // the slot's record is left in Data. See msgbase.cpp.
    int32_t Search(const char* name);
};
class USERS_SPM : public DATAFILE<USERSSUPMESSAGES> {
  public:
    using DATAFILE::Open;
    void Open(); // node 1: MWORK\USERS.SPM
};
class USERS_SPF : public DATAFILE<USERSSUPFILES> {
  public:
    using DATAFILE::Open;
    void Open(); // node 1: MWORK\USERS.SPF
};
class MCONF_DAT : public DATAFILE<MCONFDATA> {
  public:
    using DATAFILE::Open;
    void Open(); // node 1: MWORK\MCONF.DAT
};
class NETWORK_DAT : public DATAFILE<NETWORKDATA> {
  public:
    using DATAFILE::Open;
    void Open(); // node 1: MWORK\NETWORK.DAT
};
class MNNNN_HDR : public DATAFILE<MHDRDATA> {
  public:
    void Open(int16_t conference); // node 1: MWORK\M%04d.HDR
};
class FAREA_DAT : public DATAFILE<FAREADATA> {
  public:
    using DATAFILE::Open;
    void Open(); // node 1: MWORK\FAREA.DAT
};
class DOORS_TMP : public DATAFILE<DOORSTMPDATA> {
  public:
    using DATAFILE::Open;
    void Open(); // this node: NWORK\DOORS.TMP
};
class WHOSON_DAT : public DATAFILE<WHOSONDATA> {
  public:
    using DATAFILE::Open;
    void Open(); // node 1: MWORK\WHOSON.DAT
};
// This node's NWORK\ followed by a name the caller gives: opened with the
// inherited Open(path) only.
class EVENTS_DAT : public DATAFILE<EVENTSDATA> {};

extern SYSDAT1_DAT TBSysDat1_Dat;
extern SYSDAT2_DAT TBSysDat2_Dat;
extern NODE_DAT TBNode_Dat;
extern USERS_DAT TBUsers_Dat;
extern USERS_IDX TBUsers_Idx;
extern USERS_IDX TBAlias_Idx;
extern USERS_SPM TBUsers_Spm;
extern USERS_SPF TBUsers_Spf;
extern MCONF_DAT TBMconf_Dat;
extern NETWORK_DAT TBNetwork_Dat;
extern MNNNN_HDR TBMnnnn_Hdr;
extern FAREA_DAT TBFarea_Dat;
extern DOORS_TMP TBDoors_Tmp;
extern WHOSON_DAT TBWhoson_Dat;
extern EVENTS_DAT TBEvents_Dat;

// Checks for file sharing, reads record 1 of SYSDAT1.DAT into TBSysDat1_Dat
// (a file without it is fatal), counts the conferences and file areas, and
// leaves the user files and both indexes open until exit. Can be called again.
void TBInitialize();

// Builds dir + name into dest (82 bytes) as TBMakePathName does. A path
// longer than the 80 characters a record file keeps is not cut (that would
// name another file): "Unable to open: %s" with the whole path through
// TBErrorRoutine, and 0. Otherwise 1.
int16_t TBBuildDataPath(char* dest, const char* dir, const char* name);

// Closes every global data file that is open, TBEvents_Dat first and
// TBSysDat1_Dat last. Runs at program exit; safe to call at any time.
void TBCloseDataFiles();
