// tribbs_list: lists the messages of one conference of a TriBBS message
// base, each header's fields and its text.
//
//   tribbs_list DIR CONFERENCE
//
// DIR is the main directory of node 1 (the one holding SYSDAT1.DAT). Exit
// status 0, or 1 when the conference has no header file. The names and the
// text are printed with their control bytes as CP437 glyphs
// (tools/lib/visible.h): a message's ANSI colour shows as ←[1;33m.
#include "bbsdata/fixture.h"
#include "pc/tool.h"
#include "tools/lib/about.h"
#include "tools/lib/visible.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char kHelp[] =
    "Usage: tribbs_list DIR CONFERENCE\n"
    "       tribbs_list --help | --version\n"
    "\n"
    "Lists the messages of conference CONFERENCE of the TriBBS message base under\n"
    "DIR, the main directory of node 1 (the one holding SYSDAT1.DAT): each\n"
    "message's header fields and its text, as the door's winner notice is posted.\n"
    "\n"
    "Exit status: 0, or 1 when the conference has no header file.\n";

} // namespace

int main(int argc, char** argv) {
    if (tools::AnswerHelpOrVersion(argc, argv, "tribbs_list", kHelp)) return 0;
    if (argc != 3) {
        std::fprintf(stderr, "usage: tribbs_list DIR CONFERENCE\n");
        return 1;
    }
    pc::install_tool_machine();
    int conference = std::atoi(argv[2]);
    if (conference < 1 || conference > 32767) {
        std::fprintf(stderr, "tribbs_list: no conference %s\n", argv[2]);
        return 1;
    }
    static FILE* out = tools::OpenVisibleStream(stdout);
    if (!out) return 1;
    int rc;
    {
        // The data layer's own messages go to the local console: show them here.
        pc::ConsoleCapture capture([](uint8_t c) { std::fputc(c, out); });
        rc = TBInspectConference(argv[1], int16_t(conference), out) == 0 ? 0 : 1;
    }
    std::fclose(out);
    return rc;
}
