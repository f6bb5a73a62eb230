// The drop-file readers. Least form until they land (waiting for [D]): each
// reports the drop file as missing.
#include "door/internal.h"
#include "door/td.h"

#include "pc/crt.h"

#include <cstdlib>
#include <cstring>

char doorfilepath[81];
char gfilename[256];
char gline[256];
FILE* gfile;

namespace {
[[noreturn]] void missing(const char* name) {
    dos::printf("\xFE ERROR: %s%s not found!\x07\x07\n", doorfilepath, name);
    std::exit(1);
}
} // namespace

char* ReadLine(FILE* file, char* s, int size) {
    if (std::feof(file) || !std::fgets(s, size, file)) return nullptr;
    size_t n = std::strlen(s);
    if (n && s[n - 1] == '\n') s[n - 1] = 0;
    return s;
}

char* NextLine() {
    if (!ReadLine(gfile, gline, 256)) {
        dos::printf("\xFE Error reading file: %s!\n\x07\x07", gfilename);
        std::exit(1);
    }
    return gline;
}

int16_t FileExists(const char* name) { return dos::access(name, 0) == 0 ? 1 : 0; }

char* TrimSpaces(char* s) { return s; }
void ReadDoorSys() { missing("DOOR.SYS"); }
void ReadDorinfo1Def() { missing("DORINFO1.DEF"); }
void ReadCallinfoBbs() { missing("CALLINFO.BBS"); }
void ReadSfdoorsDat() { missing("SFDOORS.DAT"); }
void ReadPcboardSys() { missing("PCBOARD.SYS"); }
void ReadChainTxt() { missing("CHAIN.TXT"); }
void ReadTribbsSys() { missing("TRIBBS.SYS"); }
