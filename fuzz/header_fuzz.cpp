// Door start-up over a fuzzed configuration file: TDInitialize with the
// configuration file's five header lines, the drop file of the BBS type they
// name, the serial set-up from what the drop file says, and the first
// picture of the status bar.
//
// The input is cut at 0x1E bytes (support.h) into: the configuration file
// (RAFFLE.CFG in the working directory), the drop file (written under all
// eight drop-file names in the scratch directory, which is every drive's
// root), USERS (for PCBOARD.SYS), and an optional second command-line
// argument ("LOCAL", an IRQ number). A local logon types "Local Sysop".
//
// Start-up failures end the program with exit(1) before the exit routine is
// registered; those are trapped (support.h).
#include "fuzz/support.h"

#include "comm/tdcomm.h"
#include "console/ui.h"
#include "door/internal.h"
#include "door/td.h"
#include "pc/crt.h"

#include <cstring>
#include <string>

namespace {

const char* const kDropFiles[] = {"DOOR.SYS",    "DORINFO1.DEF", "CALLINFO.BBS", "SFDOORS.DAT",
                                  "PCBOARD.SYS", "CHAIN.TXT",    "TRIBBS.SYS",   "DOOR32.SYS"};

void CheckField(const char* field, size_t size, const char* what) {
    fuzz::Check(strnlen(field, size) < size, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzz::Split(data, size, 4);
    pc::Machine& m = fuzz::FreshMachine();
    fuzz::ClearScratch();
    TDResetState();

    fuzz::WriteFile("RAFFLE.CFG", parts[0]);
    for (const char* name : kDropFiles) fuzz::WriteFile(name, parts[1]);
    fuzz::WriteFile("USERS", parts[2]);
    for (char c : std::string("Local Sysop\r")) m.keys().push_char(uint8_t(c));

    char arg0[] = "RAFFLE";
    char arg1[] = "raffle.cfg";
    char arg2[32] = {};
    parts[3].substr(0, sizeof arg2 - 1).copy(arg2, sizeof arg2 - 1);
    char* argv[] = {arg0, arg1, arg2, nullptr};
    int16_t argc = parts.size() > 3 ? 3 : 2;

    fuzz::Trapped([&] { TDInitialize(argc, argv); });
    if (gfile) {
        dos::fclose(gfile);
        gfile = nullptr;
    }
    TDCommClose();

    CheckField(TDUserName, 81, "TDUserName unterminated");
    CheckField(TDUserFirstName, 81, "TDUserFirstName unterminated");
    CheckField(TDAlias, 81, "TDAlias unterminated");
    CheckField(TDCityState, 81, "TDCityState unterminated");
    CheckField(TDPhoneNumber, 81, "TDPhoneNumber unterminated");
    CheckField(TDBBSName, 81, "TDBBSName unterminated");
    CheckField(TDSysopName, 81, "TDSysopName unterminated");
    CheckField(doorfilepath, sizeof doorfilepath, "doorfilepath unterminated");
    fuzz::Check(std::strchr(TDUserFirstName, ' ') == nullptr, "first name holds a space");
    int16_t row = UICursorRow(), col = UICursorColumn();
    fuzz::Check(row >= 1 && row <= 25 && col >= 1 && col <= 80, "cursor off the screen");
    return 0;
}
