// tribbs_fixture: lays out a small TriBBS directory for trying the door.
//
//   tribbs_fixture DIR [--sysop NAME] [--conferences N] [--file-areas N]
//                  [--user NAME[,ALIAS]]... [--short-index]
//
// Writes SYSDAT1.DAT and MWORK\ (MCONF.DAT, FAREA.DAT, USERS.DAT, USERS.IDX,
// ALIAS.IDX, USERS.SPM, USERS.SPF) under DIR. The indexes are full size
// unless --short-index is given. Exit status 0, or 1 with a message.
#include "bbsdata/fixture.h"
#include "bbsdata/tbhash.h"
#include "pc/tool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: tribbs_fixture DIR [--sysop NAME] [--conferences N] "
                         "[--file-areas N] [--user NAME[,ALIAS]]... [--short-index]\n");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return usage();
    pc::install_tool_machine();
    std::string sysop = "Sysop";
    int conferences = 1, file_areas = 1;
    int32_t slots = TB_INDEX_SLOTS;
    std::vector<std::string> names, aliases;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--sysop" && has_value) {
            sysop = argv[++i];
        } else if (a == "--conferences" && has_value) {
            conferences = std::atoi(argv[++i]);
        } else if (a == "--file-areas" && has_value) {
            file_areas = std::atoi(argv[++i]);
        } else if (a == "--user" && has_value) {
            std::string u = argv[++i];
            size_t comma = u.find(',');
            names.push_back(u.substr(0, comma));
            aliases.push_back(comma == std::string::npos ? "" : u.substr(comma + 1));
        } else if (a == "--short-index") {
            slots = 0;
        } else {
            return usage();
        }
    }
    if (conferences < 0 || conferences > 32767 || file_areas < 0 || file_areas > 32767 ||
        names.size() > 32767)
        return usage();
    std::vector<TBFIXTUREUSER> users;
    for (size_t i = 0; i < names.size(); ++i)
        users.push_back({names[i].c_str(), aliases[i].c_str()});
    TBFIXTURE fx{sysop.c_str(), int16_t(conferences),  int16_t(file_areas),
                 users.data(),  int16_t(users.size()), slots};
    if (TBMakeFixture(argv[1], &fx) != 0) {
        std::fprintf(stderr, "tribbs_fixture: cannot write the TriBBS files under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
