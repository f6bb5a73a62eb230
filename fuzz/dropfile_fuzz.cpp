// The drop-file readers. The first byte picks the reader (modulo 8); the rest is the
// drop file, written under the reader's name in C:\ (the scratch directory).
// For PCBOARD.SYS the first 128 bytes of the rest are PCBOARD.SYS and what
// follows is USERS.
//
// A reader ends the program on a missing or short file; that exit is trapped
// (support.h) and the reader's stream closed.
#include "fuzz/support.h"

#include "door/internal.h"
#include "door/td.h"
#include "pc/crt.h"

#include <cstring>

namespace {

struct Reader {
    const char* file;
    void (*read)();
};

const Reader kReaders[] = {
    {"DOOR.SYS", ReadDoorSys},         {"DORINFO1.DEF", ReadDorinfo1Def},
    {"CALLINFO.BBS", ReadCallinfoBbs}, {"SFDOORS.DAT", ReadSfdoorsDat},
    {"PCBOARD.SYS", ReadPcboardSys},   {"CHAIN.TXT", ReadChainTxt},
    {"TRIBBS.SYS", ReadTribbsSys},     {"DOOR32.SYS", ReadDoor32Sys},
};

void CheckField(const char* field, const char* what) {
    fuzz::Check(strnlen(field, 81) < 81, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Reader& reader = kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])];
    fuzz::ReusedMachine();
    fuzz::ClearScratch();
    TDResetState();
    std::strcpy(doorfilepath, "C:\\");

    const uint8_t* rest = data + 1;
    size_t n = size - 1;
    if (reader.read == ReadPcboardSys) {
        size_t sys = n < 128 ? n : 128;
        fuzz::WriteFile("PCBOARD.SYS", rest, sys);
        fuzz::WriteFile("USERS", rest + sys, n - sys);
    } else {
        fuzz::WriteFile(reader.file, rest, n);
    }

    fuzz::Trapped(reader.read);
    if (gfile) {
        dos::fclose(gfile);
        gfile = nullptr;
    }

    CheckField(TDUserName, "TDUserName unterminated");
    CheckField(TDAlias, "TDAlias unterminated");
    CheckField(TDCityState, "TDCityState unterminated");
    CheckField(TDPhoneNumber, "TDPhoneNumber unterminated");
    fuzz::Check(strnlen(gfilename, sizeof gfilename) < sizeof gfilename, "gfilename unterminated");
    return 0;
}
