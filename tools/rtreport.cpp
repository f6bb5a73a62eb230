// rtreport: the state of the contest: tickets, entrants, the winner.
//
//   rtreport [--csv] [--html=FILE] [--ansi=FILE] [--config=FILE] [DIR]
//   rtreport --winner [DIR]
//
// DIR is the door's directory (default: the current one). Without --html and
// --ansi it prints the report as text; --csv prints the entrants only, as CSV
// (name,tickets,last_date). --html=FILE writes the contest at a glance as one
// self-contained HTML page for the sysop (tools/lib/page.h), --ansi=FILE as
// an 80 by 24 ANSI bulletin for the callers (tools/lib/bulletin.h); FILE "-"
// is the standard output. --config=FILE names the door's configuration, whose
// BBS name, contest dates and limits the page and the bulletin then show. The
// contest files are only read, and a running door is never held up; the page
// and the bulletin are written whole and then renamed into place, so a BBS
// showing the bulletin never finds half of one. --winner prints the winner
// with the lines the sysop reaches the winner by (address, city, zip, phone),
// which nothing else of the report shows. A directory without contest files
// yet is a contest before its first visit. Stored names are printed with
// their control bytes as CP437 glyphs (tools/lib/visible.h). Exit status 0,
// or 2 when the files cannot be read or an output cannot be written.
#include "bbsdata/tbsfiles.h"
#include "contest/contest.h"
#include "contest/report.h"
#include "pc/crt.h"
#include "pc/tool.h"
#include "tools/lib/about.h"
#include "tools/lib/bulletin.h"
#include "tools/lib/page.h"
#include "tools/lib/view.h"
#include "tools/lib/visible.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: rtreport [--csv] [--html=FILE] [--ansi=FILE] [--config=FILE] "
                         "[DIR]\n       rtreport --winner [DIR]\n");
    return 2;
}

const char kHelp[] = "Usage: rtreport [--csv] [--html=FILE] [--ansi=FILE] [--config=FILE] [DIR]\n"
                     "       rtreport --winner [DIR]\n"
                     "       rtreport --help | --version\n"
                     "\n"
                     "Shows the door's contest in DIR (default: the current directory): the\n"
                     "tickets, every entrant with the tickets held and the last date, and the\n"
                     "winner once drawn. A directory without contest files yet shows a contest\n"
                     "before its first visit. The files are only read; a running door is never\n"
                     "held up.\n"
                     "\n"
                     "  --csv          the entrants only, as CSV: name,tickets,last_date\n"
                     "  --html=FILE    the contest at a glance as one HTML page for the sysop\n"
                     "  --ansi=FILE    an 80 by 24 ANSI bulletin for the callers (FILE - is the\n"
                     "                 standard output); neither shows an address or a phone\n"
                     "  --config=FILE  the door's configuration: the page and the bulletin then\n"
                     "                 show the BBS name, the contest days and the limits\n"
                     "  --winner       the winner and the lines to reach the winner by: the\n"
                     "                 address, city and state, zip code and phone\n"
                     "\n"
                     "Exit status: 0, or 2 when the files cannot be read or an output cannot be\n"
                     "written.\n";

// The option's value when `arg` is "--name=VALUE", else null.
const char* OptionValue(const char* arg, const char* name) {
    size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 && arg[n] == '=' ? arg + n + 1 : nullptr;
}

// The door's settings from its configuration file, read by the door's own
// reader. False when the file cannot be opened; what the door would report
// about it goes to standard error.
bool LoadSettings(const char* path, tools::ContestSettings& s) {
    // The BBS name is the third line, in the buffers the door reads it with;
    // ReadConfig below takes the keywords from the same copy.
    if (!ReadConfigText(path)) {
        std::fprintf(stderr, "rtreport: cannot open the configuration %s: %s\n", path,
                     std::strerror(errno));
        return false;
    }
    char type[128] = "", door_path[80] = "", bbs[128] = "";
    ReadConfigLine(sizeof type, type, nullptr);
    ReadConfigLine(sizeof door_path, door_path, nullptr);
    ReadConfigLine(sizeof bbs, bbs, nullptr);

    std::string said;
    {
        pc::ConsoleCapture capture([&said](uint8_t c) {
            if (c != '\r') said += char(c);
        });
        ReadConfig(path);
    }
    // The door's reports, without its line for the callers.
    const std::string callers_line = "Problems with the configuration of this door, notify sysop!";
    size_t at = 0;
    while (at < said.size()) {
        size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        std::string line = said.substr(at, end - at);
        if (!line.empty() && line != callers_line)
            std::fprintf(stderr, "rtreport: %s: %s\n", path, tools::Visible(line).c_str());
        at = end + 1;
    }

    s.bbs_name = bbs;
    s.start = ContestStart;
    s.end = ContestEnd;
    s.day_limit = DayLimit;
    s.week_limit = WeekLimit;
    s.month_limit = MonthLimit;
    s.contest_limit = ContestLimit;
    s.today = Today;
    return true;
}

// Whether `path` is one of the contest files of `dir`: an output never
// takes the place of one.
bool IsContestFile(const char* path, const char* dir) {
    struct stat out;
    if (::stat(path, &out) != 0) return false;
    for (const char* name : {"RTUSER.DAT", "RTTICKET.DAT"}) {
        std::string file = std::string(dir) + "/" + name;
        struct stat st;
        if (::stat(file.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
            return true;
    }
    return false;
}

// Writes `text` to `path` ("-": the standard output) through a file beside
// it that is then renamed into place.
bool WriteOutput(const char* path, const std::string& text) {
    if (std::strcmp(path, "-") == 0)
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
               std::fflush(stdout) == 0;
    std::string temp = std::string(path) + ".tmp" + std::to_string(::getpid());
    FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "rtreport: cannot write %s: %s\n", path, std::strerror(errno));
        std::remove(temp.c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (tools::AnswerHelpOrVersion(argc, argv, "rtreport", kHelp)) return 0;
    bool csv = false, winner = false;
    const char* dir = ".";
    const char* html = nullptr;
    const char* ansi = nullptr;
    const char* config = nullptr;
    int dirs = 0;
    for (int i = 1; i < argc; ++i) {
        const char* v;
        if (std::strcmp(argv[i], "--csv") == 0) {
            csv = true;
        } else if (std::strcmp(argv[i], "--winner") == 0) {
            winner = true;
        } else if ((v = OptionValue(argv[i], "--html")) && *v) {
            html = v;
        } else if ((v = OptionValue(argv[i], "--ansi")) && *v) {
            ansi = v;
        } else if ((v = OptionValue(argv[i], "--config")) && *v) {
            config = v;
        } else if ((argv[i][0] == '-' && argv[i][1]) || ++dirs > 1) {
            return Usage();
        } else {
            dir = argv[i];
        }
    }
    if (winner && (csv || html || ansi || config)) return Usage();
    pc::install_tool_machine();

    if (html || ansi) {
        tools::ContestSettings settings;
        if (config && !LoadSettings(config, settings)) return 2;
        ContestSnapshot snap;
        char error[512];
        if (!LoadContestSnapshot(dir, snap, error, sizeof error, true)) {
            std::fprintf(stderr, "%s\n", error);
            return 2;
        }
        for (const char* out : {html, ansi}) {
            if (out && IsContestFile(out, dir)) {
                std::fprintf(stderr, "rtreport: %s is a contest file; it is only read\n", out);
                return 2;
            }
        }
        tools::ContestView view = tools::BuildContestView(snap);
        if (config) tools::AddContestDays(view, settings);
        long long now = NowSeconds();
        const tools::ContestSettings* s = config ? &settings : nullptr;
        if (html && !WriteOutput(html, tools::RenderContestHtml(view, s, now))) return 2;
        if (ansi && !WriteOutput(ansi, tools::RenderContestAnsi(view, s, now))) return 2;
        if (!csv) return 0;
    }

    FILE* out = tools::OpenVisibleStream(stdout);
    if (!out) return 2;
    int rc = winner ? ReportWinner(dir, out, stderr) : ReportContest(dir, csv, out, stderr);
    if (std::fclose(out) != 0 && rc == 0) rc = 2;
    return rc;
}
