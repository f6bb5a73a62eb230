// rtcheck: checks the contest files RTUSER.DAT and RTTICKET.DAT.
//
//   rtcheck [--after-crash] [--log=FILE] [DIR]
//   rtcheck --jam BASE
//
// DIR is the door's directory (default: the current one). Each problem is
// printed on its own line, then a summary. Exit status 0 when the files are
// sound, 1 when a problem was found, 2 when they cannot be read.
// --after-crash also accepts, with a "tolerated:" note, what a door killed
// part-way through a ticket leaves (see contest/checker.h). The files are
// only read, and a running door is never held up. A stored name is printed
// with its control bytes as CP437 glyphs (tools/lib/visible.h).
// --log=FILE also reads the door's log (LOG=) and holds each "ticket N
// issued" line against the files: a number issued twice, a ticket the files
// do not have, or one the files give to another caller than the line names
// is a problem, so that a ticket shown to two callers is found after the
// fact. Only the lines after the log's last new contest are read.
// --jam reads the JAM message base BASE (its name without an extension: the
// base the door's JAM= names) and says what it holds: its header, then every
// message with its names, subject, date, attributes, other subfields and
// text, then what does not hold together; the same exit statuses.
#include "bbsdata/jam.h"
#include "contest/checker.h"
#include "pc/tool.h"
#include "tools/lib/about.h"
#include "tools/lib/visible.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- the door's log against the files (--log) ----

struct IssuedLine {
    long line;
    std::string name;
    long ticket;
};

// "... node N NAME: ticket T issued": the caller and the ticket. The name
// may hold ": ", so the ticket part is looked for from the end.
bool ParseIssued(const std::string& text, std::string& name, long& ticket) {
    static const char kIssued[] = " issued";
    static const char kTicket[] = ": ticket ";
    size_t ends = text.size() - std::strlen(kIssued);
    if (text.size() < std::strlen(kIssued) || text.compare(ends, std::string::npos, kIssued) != 0)
        return false;
    size_t at = text.rfind(kTicket, ends);
    size_t node = text.find(" node ");
    if (at == std::string::npos || node == std::string::npos || node > at) return false;
    std::string number = text.substr(at + std::strlen(kTicket), ends - at - std::strlen(kTicket));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        number.size() > 9)
        return false;
    ticket = std::stol(number);
    size_t space = text.find(' ', node + 6);
    if (space == std::string::npos || space > at) return false;
    name = text.substr(space + 1, at - space - 1);
    return true;
}

// A stored name as the log writes it: control bytes as blanks.
std::string LoggedName(const char* stored) {
    std::string name = stored;
    for (char& c : name)
        if (uint8_t(c) < 32) c = ' ';
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

int CheckLog(const char* log, const char* dir, FILE* out) {
    FILE* f = std::fopen(log, "rb");
    if (!f) {
        std::fprintf(stderr, "%s: %s\n", log, std::strerror(errno));
        return kCheckUnreadable;
    }
    std::vector<IssuedLine> issued;
    std::string text;
    long number = 0;
    for (int c = 0; c != EOF;) {
        c = std::fgetc(f);
        if (c != '\n' && c != EOF) {
            text += char(c);
            continue;
        }
        if (c == EOF && text.empty()) break;
        ++number;
        if (text.find(": new contest") != std::string::npos) issued.clear();
        IssuedLine l{number, "", 0};
        if (ParseIssued(text, l.name, l.ticket)) issued.push_back(l);
        text.clear();
    }
    std::fclose(f);

    ContestSnapshot snap;
    char error[256];
    if (!LoadContestSnapshot(dir, snap, error, sizeof error)) {
        std::fprintf(stderr, "%s\n", error);
        return kCheckUnreadable;
    }
    long tickets = TicketsInDrawing(snap);
    int problems = 0;
    std::map<long, long> first_line;
    for (const IssuedLine& l : issued) {
        auto [seen, fresh] = first_line.emplace(l.ticket, l.line);
        if (!fresh) {
            std::fprintf(out, "%s line %ld: ticket %ld was issued before, on line %ld\n", log,
                         l.line, l.ticket, seen->second);
            ++problems;
            continue;
        }
        if (l.ticket < 1 || l.ticket > tickets) {
            std::fprintf(out, "%s line %ld: ticket %ld is not in RTTICKET.DAT (%ld tickets)\n", log,
                         l.line, l.ticket, tickets);
            ++problems;
            continue;
        }
        long holder = snap.entries[size_t(l.ticket - 1)].record;
        std::string held_by = holder >= 1 && holder <= long(snap.callers.size())
                                  ? LoggedName(snap.callers[size_t(holder - 1)].name)
                                  : std::string("no caller");
        if (held_by != l.name) {
            std::fprintf(out,
                         "%s line %ld: ticket %ld went to %s, but RTTICKET.DAT gives it to %s\n",
                         log, l.line, l.ticket, l.name.c_str(), held_by.c_str());
            ++problems;
        }
    }
    if (problems) {
        std::fprintf(out, "%d problem%s found in the log\n", problems, problems == 1 ? "" : "s");
        return kCheckViolations;
    }
    std::fprintf(out, "OK: %zu tickets issued in the log, each in the files as it went\n",
                 issued.size());
    return kCheckClean;
}

// ---- the JAM base listing (--jam) ----

// A stored text as printable ASCII: other bytes as \xNN, a backslash doubled.
std::string JamPrintable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", unsigned(c));
            out += esc;
        }
    }
    return out;
}

// A JAM date (seconds since 1970 in local time) as MM/DD/YYYY HH:MM:SS.
std::string JamDate(uint32_t seconds) {
    if (seconds == 0) return "-";
    time_t t = time_t(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "-";
    char buf[32];
    std::strftime(buf, sizeof buf, "%m/%d/%Y %H:%M:%S", &tm);
    return buf;
}

std::string JamAttributes(uint32_t a) {
    static const struct {
        uint32_t bit;
        const char* name;
    } names[] = {{0x00000001, "local"},      {0x00000002, "in transit"}, {0x00000004, "private"},
                 {0x00000008, "read"},       {0x00000010, "sent"},       {0x00000020, "kill sent"},
                 {0x00800000, "local area"}, {0x01000000, "echomail"},   {0x02000000, "netmail"},
                 {0x80000000, "deleted"}};
    std::string out;
    for (const auto& n : names)
        if (a & n.bit) out += (out.empty() ? "" : ", ") + std::string(n.name);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(a));
    return (out.empty() ? std::string("none") : out) + " (" + hex + ")";
}

const char* JamSubfieldName(uint16_t id) {
    switch (id) {
    case 0: return "Origin address";
    case 1: return "Destination address";
    case 4: return "MSGID";
    case 5: return "REPLY";
    case 7: return "PID";
    case 8: return "Trace";
    case 2000: return "Kludge";
    case 2001: return "SEEN-BY";
    case 2002: return "PATH";
    case 2003: return "Flags";
    case 2004: return "TZUTC";
    default: return nullptr;
    }
}

int CheckJamBase(const char* base, FILE* out) {
    TBJAMBASE b;
    char why[512];
    if (TBJamRead(base, b, why, sizeof why) != TBJAM_OK) {
        std::fprintf(stderr, "%s\n", why);
        return kCheckUnreadable;
    }
    const JAMBASEHEADER& h = b.Header;
    std::fprintf(out, "JAM base %s\n", base);
    std::fprintf(out, "  Created %s, %lu active messages, first number %lu, %lu changes\n",
                 JamDate(h.DateCreated).c_str(), static_cast<unsigned long>(h.ActiveMsgs),
                 static_cast<unsigned long>(h.BaseMsgNum),
                 static_cast<unsigned long>(h.ModCounter));
    std::fprintf(out, "  Files: .jhr %llu bytes, .jdt %llu bytes, .jdx %llu bytes, .jlr %s\n",
                 static_cast<unsigned long long>(b.HeaderFileSize),
                 static_cast<unsigned long long>(b.TextFileSize),
                 static_cast<unsigned long long>(b.IndexFileSize),
                 b.HasLastRead ? "present" : "missing");
    for (const TBJAMMESSAGE& m : b.Messages) {
        std::fprintf(out, "\nMessage %lu%s\n", static_cast<unsigned long>(m.Number),
                     m.Deleted ? " (deleted)" : "");
        if (m.Subfields.empty() && m.Header.Signature[0] == 0) continue;
        std::fprintf(out, "  From:    %s\n", JamPrintable(m.Field(TBJAM_SF_SENDERNAME)).c_str());
        std::fprintf(out, "  To:      %s\n", JamPrintable(m.Field(TBJAM_SF_RECEIVERNAME)).c_str());
        std::fprintf(out, "  Subject: %s\n", JamPrintable(m.Field(TBJAM_SF_SUBJECT)).c_str());
        std::fprintf(out, "  Written: %s\n", JamDate(m.Header.DateWritten).c_str());
        std::fprintf(out, "  Attributes: %s\n", JamAttributes(m.Header.Attribute).c_str());
        for (const TBJAMSUBFIELD& s : m.Subfields) {
            if (s.LoID == TBJAM_SF_SENDERNAME || s.LoID == TBJAM_SF_RECEIVERNAME ||
                s.LoID == TBJAM_SF_SUBJECT)
                continue;
            const char* name = JamSubfieldName(s.LoID);
            std::string label = name ? name : "Subfield " + std::to_string(s.LoID);
            std::fprintf(out, "  %s: %s\n", label.c_str(), JamPrintable(s.Data).c_str());
        }
        std::fprintf(out, "  Text (%lu bytes):\n", static_cast<unsigned long>(m.Header.TxtLen));
        // Lines end with CR; a line feed after one is not shown again.
        std::string text = m.Text;
        size_t start = 0;
        while (start < text.size()) {
            size_t cr = text.find('\r', start);
            size_t end = cr == std::string::npos ? text.size() : cr;
            std::fprintf(out, "    %s\n", JamPrintable(text.substr(start, end - start)).c_str());
            start = end + 1;
            if (start < text.size() && text[start] == '\n') ++start;
        }
    }
    if (!b.Notes.empty() || !b.Problems.empty()) std::fputs("\n", out);
    for (const std::string& n : b.Notes) std::fprintf(out, "note: %s\n", n.c_str());
    for (const std::string& p : b.Problems) std::fprintf(out, "%s\n", p.c_str());
    if (b.Problems.empty()) {
        std::fprintf(out, "OK: %zu messages\n", b.Messages.size());
        return kCheckClean;
    }
    std::fprintf(out, "%zu problem%s found\n", b.Problems.size(),
                 b.Problems.size() == 1 ? "" : "s");
    return kCheckViolations;
}

const char kHelp[] =
    "Usage: rtcheck [--after-crash] [--log=FILE] [DIR]\n"
    "       rtcheck --jam BASE\n"
    "       rtcheck --help | --version\n"
    "\n"
    "Checks the door's contest files RTUSER.DAT and RTTICKET.DAT in DIR (default:\n"
    "the current directory): each problem on a line of its own, then a summary.\n"
    "The files are only read; a running door is never held up.\n"
    "\n"
    "  --after-crash  also accept, with a \"tolerated:\" line, what a door killed\n"
    "                 part-way through a ticket leaves\n"
    "  --log=FILE     also hold the door's log (LOG=) against the files: a ticket\n"
    "                 issued twice, missing, or given to another caller\n"
    "  --jam BASE     list the JAM message base BASE (its name without extension,\n"
    "                 as JAM= names it) and say what does not hold together\n"
    "\n"
    "Exit status: 0 sound, 1 a problem was found, 2 the files cannot be read.\n";

} // namespace

int main(int argc, char** argv) {
    if (tools::AnswerHelpOrVersion(argc, argv, "rtcheck", kHelp)) return 0;
    CheckMode mode = kCheckStrict;
    const char* dir = ".";
    const char* jam = nullptr;
    const char* log = nullptr;
    int dirs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--jam") == 0 && i + 1 < argc && !jam) {
            jam = argv[++i];
        } else if (std::strcmp(argv[i], "--after-crash") == 0) {
            mode = kCheckAfterCrash;
        } else if (std::strncmp(argv[i], "--log=", 6) == 0 && argv[i][6] && !log) {
            log = argv[i] + 6;
        } else if ((argv[i][0] == '-' && argv[i][1]) || ++dirs > 1) {
            std::fprintf(stderr, "usage: rtcheck [--after-crash] [--log=FILE] [DIR]\n"
                                 "       rtcheck --jam BASE\n");
            return kCheckUnreadable;
        } else {
            dir = argv[i];
        }
    }
    pc::install_tool_machine();
    if (jam) {
        if (dirs || mode != kCheckStrict || log) {
            std::fprintf(stderr, "usage: rtcheck --jam BASE\n");
            return kCheckUnreadable;
        }
        return CheckJamBase(jam, stdout);
    }
    FILE* out = tools::OpenVisibleStream(stdout);
    if (!out) return kCheckUnreadable;
    int rc = CheckContestFiles(dir, mode, out);
    if (log && rc != kCheckUnreadable) {
        int log_rc = CheckLog(log, dir, out);
        if (log_rc > rc) rc = log_rc;
    }
    std::fclose(out);
    return rc;
}
