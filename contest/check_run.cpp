// The check run: raffleton --check CONFIG [LOCAL | IRQ]. It reads the setup
// as a visit reads it (the header and the drop file through the door I/O
// layer's start-up, the keyword lines through ReadConfig, the contest files
// through the checker rtcheck uses, the TriBBS or JAM base through the data
// layer)
// and writes nothing: no contest file is made, no line is opened, no log line
// is written. What it read goes to the local console, which in a check run is
// the program's standard output; each problem is said with its file (and
// line), and the exit code is 0 when a visit would run on sound contest
// files, 1 when not. Notes say what a sysop may want to know and stop nothing.
#include "bbsdata/jam.h"
#include "bbsdata/tbsfiles.h"
#include "bbsdata/tribbs.h"
#include "contest/checker.h"
#include "contest/contest.h"
#include "door/td.h"
#include "pc/crt.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The keyword lines as ReadConfig read them.
constexpr int kMaxLines = 256;
struct SeenLine {
    int16_t number;
    char text[128];
};
SeenLine seen[kMaxLines];
int seen_count = 0;

void Seen(int16_t number, const char* line) {
    if (seen_count == kMaxLines) return;
    seen[seen_count].number = number;
    std::snprintf(seen[seen_count].text, sizeof seen[seen_count].text, "%s", line);
    ++seen_count;
}

const char* const kKeywords[] = {"INTRO=", "NODE1=", "MSG=",   "CONF=", "DAY=", "WEEK=",
                                 "MONTH=", "TOTAL=", "START=", "END=",  "LOG=", "JAM="};

// The line that set `keyword` (the last one: the last of two wins), or 0.
int16_t LineOf(const char* keyword) {
    int16_t line = 0;
    for (int i = 0; i < seen_count; ++i)
        if (std::strncmp(seen[i].text, keyword, std::strlen(keyword)) == 0) line = seen[i].number;
    return line;
}

// The keyword a line would set but for its letter case or the blanks before
// it ("end=12/31/2027", " DAY=2"), or null. The visit ignores such a line, so
// the setting silently keeps its default.
const char* MisspeltKeyword(const char* line) {
    while (*line == ' ' || *line == '\t') ++line;
    for (const char* k : kKeywords)
        if (strncasecmp(line, k, std::strlen(k)) == 0) return k;
    return nullptr;
}

// The directory part of a path as the sysop wrote it (DOS or host form):
// "." for a bare name, "/" for a file in the root.
void DirectoryOf(const char* path, char* out, size_t size) {
    std::snprintf(out, size, "%s", path);
    char* cut = nullptr;
    for (char* c = out; *c; ++c)
        if (*c == '/' || *c == '\\' || *c == ':') cut = c;
    if (!cut) {
        std::snprintf(out, size, ".");
        return;
    }
    cut[*cut == ':' ? 1 : 0] = 0;
    if (!out[0]) std::snprintf(out, size, "/");
}

const char* config_name = "";

// "line N" or "default" for the settings table.
const char* From(const char* keyword) {
    static char text[32];
    int16_t line = LineOf(keyword);
    if (line)
        std::snprintf(text, sizeof text, "line %d", line);
    else
        std::snprintf(text, sizeof text, "default");
    return text;
}

const char* DateText(int64_t when, const char* none) {
    static char text[2][32];
    static int which = 0;
    which ^= 1;
    std::tm t = dos::local_day(when);
    if (t.tm_mday == 0) return none;
    std::snprintf(text[which], sizeof text[which], "%02d/%02d/%04d", t.tm_mon + 1, t.tm_mday,
                  t.tm_year + 1900);
    return text[which];
}

void ShowLimit(const char* keyword, int16_t value, const char* per) {
    dos::printf("  %-7s %-8s %d ticket%s %s\n", keyword, From(keyword), value,
                value == 1 ? "" : "s", per);
    if (value <= 0) TDCheckNote("a limit of %d refuses every ticket", value);
}

// The log as the visit opens it, for appending (creating it when missing),
// tried without writing anything: an existing file is opened for appending
// and closed, for a missing one its directory must be there and writable.
void CheckLogFile() {
    const char* reason = nullptr;
    char directory[160];
    if (dos::access(LogFile, 0) == 0) {
        FILE* f = dos::fsopen(LogFile, "ab", dos::SH_DENYNO);
        if (f)
            dos::fclose(f);
        else
            reason = std::strerror(errno);
    } else {
        DirectoryOf(LogFile, directory, sizeof directory);
        if (dos::access(directory, 2) != 0) reason = std::strerror(errno);
    }
    if (reason)
        TDCheckProblem("LOG=%s (%s line %d) cannot be opened for appending: %s; the visits would "
                       "go without their log, the only record of a winner's address when there "
                       "is no console",
                       LogFile, config_name, LineOf("LOG="), reason);
}

void CheckKeywords(const char* path) {
    seen_count = 0;
    ConfigLineSeen = Seen;
    ReadConfig(path);
    ConfigLineSeen = nullptr;

    dos::printf("\nKeyword lines\n");
    for (int i = 0; i < seen_count; ++i) {
        const SeenLine& l = seen[i];
        if (!l.text[0]) {
            dos::printf("  line %-4d (empty: the keyword lines end here)\n", l.number);
            break;
        }
        const char* keyword = nullptr;
        for (const char* k : kKeywords)
            if (std::strncmp(l.text, k, std::strlen(k)) == 0) keyword = k;
        dos::printf("  line %-4d %s\n", l.number, l.text);
        if (!keyword && MisspeltKeyword(l.text))
            TDCheckProblem("%s line %d sets nothing: %s must be in upper case, in the first "
                           "column",
                           config_name, l.number, MisspeltKeyword(l.text));
        else if (!keyword)
            TDCheckNote(
                "no keyword begins this line, so it is ignored (keywords are in upper case, "
                "in the first column)");
        else if (LineOf(keyword) != l.number)
            TDCheckNote("line %d sets %s again, and the last one counts", LineOf(keyword), keyword);
    }

    dos::printf("\nSettings the visit uses\n");
    if (IntroFile[0]) {
        dos::printf("  INTRO=  %-8s %s\n", From("INTRO="), IntroFile);
        if (dos::access(IntroFile, 4) != 0)
            TDCheckNote("%s cannot be read: callers see no introduction", IntroFile);
    } else {
        dos::printf("  INTRO=  %-8s none\n", From("INTRO="));
    }
    dos::printf("  NODE1=  %-8s %s\n", From("NODE1="), Node1Directory[0] ? Node1Directory : "none");
    dos::printf("  MSG=    %-8s %s\n", From("MSG="), MessageFile[0] ? MessageFile : "none");
    dos::printf("  CONF=   %-8s %d\n", From("CONF="), MessageConference);
    dos::printf("  JAM=    %-8s %s\n", From("JAM="), JamBase[0] ? JamBase : "none");
    if (JamBase[0] && !MessageFile[0])
        TDCheckNote("JAM= without MSG=: the drawing posts no notice");
    ShowLimit("DAY=", DayLimit, "a day");
    ShowLimit("WEEK=", WeekLimit, "a week (Sunday to Saturday)");
    ShowLimit("MONTH=", MonthLimit, "a calendar month");
    ShowLimit("TOTAL=", ContestLimit, "in the whole contest");
    dos::printf("  START=  %-8s %s\n", From("START="),
                ContestStart == 0 ? "always started" : DateText(ContestStart, "always started"));
    dos::printf("  END=    %-8s %s\n", From("END="),
                ContestEnd == kNeverOver ? "never over" : DateText(ContestEnd, "never over"));
    if (ContestStart > ContestEnd)
        TDCheckProblem("START= (%s line %d) is after END= (line %d): no day lies in the contest",
                       config_name, LineOf("START="), LineOf("END="));
    if (LogFile[0]) {
        dos::printf("  LOG=    %-8s %s\n", From("LOG="), LogFile);
        CheckLogFile();
    } else {
        dos::printf("  LOG=    %-8s none\n", From("LOG="));
    }

    const char* today = DateText(Today, "?");
    if (Today < ContestStart)
        dos::printf("  today   %s: the contest has not started\n", today);
    else if (Today <= ContestEnd)
        dos::printf("  today   %s: the contest is on; a visit gives a ticket within the limits\n",
                    today);
    else
        dos::printf("  today   %s: the contest is over; a visit draws or shows the winner\n",
                    today);
}

const char kUserFile[] = "RTUSER.DAT";
const char kTicketFile[] = "RTTICKET.DAT";

void CheckContestFilesHere() {
    dos::printf("\nContest files (in the current directory)\n");
    std::string why = dos::shared_fs_problem(".");
    if (!why.empty()) TDCheckProblem("contest directory is on %s", why.c_str());
    bool users = dos::access(kUserFile, 0) == 0, tickets = dos::access(kTicketFile, 0) == 0;
    if (!users && !tickets) {
        dos::printf("  none yet: the first visit makes RTUSER.DAT and RTTICKET.DAT\n");
        if (dos::access(".", 2) != 0)
            TDCheckProblem("the current directory cannot be written: a visit cannot make "
                           "RTUSER.DAT and RTTICKET.DAT");
        return;
    }
    if (!users || !tickets) {
        dos::printf("  %s is missing: the next visit starts a new contest, with both files "
                    "made afresh\n",
                    users ? kTicketFile : kUserFile);
        return;
    }
    for (const char* name : {kUserFile, kTicketFile})
        if (dos::access(name, 2) != 0)
            TDCheckProblem("%s cannot be written: a visit cannot open it", name);
    // The checker's lines, gathered in memory and shown indented.
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return;
    int result = CheckContestFiles(".", kCheckAfterCrash, out);
    std::fclose(out);
    for (char* line = text; line && *line;) {
        char* end = std::strchr(line, '\n');
        if (end) *end = 0;
        dos::printf("  %s\n", line);
        line = end ? end + 1 : line + std::strlen(line);
    }
    std::free(text);
    if (result == kCheckViolations)
        TDCheckProblem("RTUSER.DAT and RTTICKET.DAT do not agree (each point is above; rtcheck "
                       "shows the same)");
    else if (result == kCheckUnreadable)
        TDCheckProblem("the contest files cannot be read");
}

// A data-layer failure in a check run is one more problem; the layer goes on.
void RecordDataLayerError(const char* fmt, ...) {
    char message[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    TDCheckProblem("TriBBS: %s", message);
}

void CheckNoticeText() {
    if (dos::access(MessageFile, 4) != 0)
        TDCheckProblem("MSG=%s (%s line %d) cannot be read: the drawing could not post the "
                       "notice",
                       MessageFile, config_name, LineOf("MSG="));
}

// A winner drawn whose notice is not in the JAM base (`base`, null when
// there is none): the drawing was stopped before it posted, or its post
// failed. True when a winner is drawn.
bool CheckNoticePosted(const TBJAMBASE* base) {
    ContestSnapshot snap;
    char unread[256];
    if (!MessageFile[0] || !LoadContestSnapshot(".", snap, unread, sizeof unread) ||
        snap.header.winner < 1 || snap.header.winner > long(snap.callers.size()))
        return false;
    const CallerRecord& winner = snap.callers[size_t(snap.header.winner - 1)];
    if (!base || !JamBaseHoldsNotice(*base, winner))
        TDCheckProblem("JAM=%s (%s line %d): %s is drawn as the winner, but the notice to the "
                       "winner is not in the base: post it by hand",
                       JamBase, config_name, LineOf("JAM="), winner.name);
    return true;
}

// The JAM base as the drawing would find it: a missing base is made whole
// then, so only its directory must be there; an existing one is read as it
// stands (without its lock) and what does not hold together is a problem.
void CheckJamMessageBase() {
    dos::printf("\nWinner notice (JAM message base)\n");
    CheckNoticeText();
    char file[160];
    std::snprintf(file, sizeof file, "%s.jhr", JamBase);
    if (dos::access(file, 0) != 0) {
        char dir[160];
        DirectoryOf(JamBase, dir, sizeof dir);
        if (CheckNoticePosted(nullptr)) return;
        dos::printf("  %s does not exist yet: the drawing makes it\n", JamBase);
        if (dos::access(dir, 2) != 0)
            TDCheckProblem("JAM=%s (%s line %d): its directory %s cannot be written", JamBase,
                           config_name, LineOf("JAM="), dir);
        return;
    }
    TBJAMBASE base;
    char why[512];
    if (TBJamRead(JamBase, base, why, sizeof why) != TBJAM_OK) {
        TDCheckProblem("JAM=%s (%s line %d): %s", JamBase, config_name, LineOf("JAM="), why);
        return;
    }
    uint32_t next = base.Header.BaseMsgNum + uint32_t(base.Messages.size());
    dos::printf("  base        %s: %lu active messages of %lu, the notice would be number %lu\n",
                JamBase, static_cast<unsigned long>(base.Header.ActiveMsgs),
                static_cast<unsigned long>(base.Messages.size()), static_cast<unsigned long>(next));
    for (const std::string& note : base.Notes) TDCheckNote("%s", note.c_str());
    CheckNoticePosted(&base);
    for (const std::string& problem : base.Problems)
        TDCheckProblem("JAM=%s (%s line %d): %s", JamBase, config_name, LineOf("JAM="),
                       problem.c_str());
    for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
        std::snprintf(file, sizeof file, "%s%s", JamBase, ext);
        if (dos::access(file, 2) != 0)
            TDCheckProblem("JAM=%s (%s line %d): %s cannot be written", JamBase, config_name,
                           LineOf("JAM="), file);
    }
}

void CheckMessageBase() {
    dos::printf("\nWinner notice (TriBBS message base)\n");
    CheckNoticeText();
    CopyBounded(TBNode1sMainDirectory, Node1Directory, sizeof TBNode1sMainDirectory);
    char path[256];
    bool files = true;
    for (const char* name : {"SYSDAT1.DAT", "MWORK\\MCONF.DAT"}) {
        std::snprintf(path, sizeof path, "%s%s%s", Node1Directory,
                      Node1Directory[0] && Node1Directory[std::strlen(Node1Directory) - 1] != '\\'
                          ? "\\"
                          : "",
                      name);
        if (dos::access(path, 4) != 0) {
            TDCheckProblem("NODE1=%s (%s line %d): %s cannot be read", Node1Directory, config_name,
                           LineOf("NODE1="), path);
            files = false;
        }
    }
    if (!files) return;
    void (*before)(const char*, ...) = TBErrorRoutine;
    TBErrorRoutine = RecordDataLayerError;
    TBInitialize();
    TBErrorRoutine = before;
    dos::printf("  sender      %s (the sysop in SYSDAT1.DAT)\n", TBSysDat1_Dat.Data.SysopName);
    dos::printf("  conference  %d of the board's %d\n", MessageConference, TBNumberOfMessageAreas);
    if (MessageConference < 1 || MessageConference > TBNumberOfMessageAreas)
        TDCheckProblem("CONF=%d (%s line %d): the board has conferences 1 to %d", MessageConference,
                       config_name, LineOf("CONF="), TBNumberOfMessageAreas);
}

} // namespace

int CheckSetup(int argc, char* argv[]) {
    CheckRun = true;
    config_name = argv[1];
    dos::printf("%s: a check of %s (nothing is written)\n", TitleText, argv[1]);
    bool header = TDCheckSetup(int16_t(argc), argv);
    config_name = argv[1]; // upper-cased as the visit has it
    if (header) {
        CheckKeywords(argv[1]);
        CheckContestFilesHere();
        if (MessageFile[0] && JamBase[0])
            CheckJamMessageBase();
        else if (IsTriBBS && MessageFile[0] && MessageConference != 0)
            CheckMessageBase();
    }
    int16_t problems = TDCheckProblemCount();
    int16_t notes = TDCheckNoteCount();
    if (problems == 0) {
        if (notes == 0)
            dos::printf("\nNo problems: a visit would run.\n");
        else
            dos::printf("\nNo problems, %d note%s.\n", notes, notes == 1 ? "" : "s");
        return 0;
    }
    dos::printf("\n%d problem%s:\n", problems, problems == 1 ? "" : "s");
    for (int16_t i = 0; i < problems; ++i) dos::printf("  %s\n", TDCheckProblemText(i));
    return 1;
}
