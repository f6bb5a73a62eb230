// The door's log (the LOG= keyword): one line an event, appended to a text
// file that every node may share. Each line is written with one write on a
// file opened for appending (O_APPEND), so lines of several nodes never mix,
// and the file is opened afresh for each line, so a sysop may move it away
// at any time. A log that cannot be written never stops a visit: the sysop's
// screen says so once, and the door goes on without it.
//
//   2026-01-15 21:03:07 node 3 Jane Doe: ticket 17 issued
//
// The date and time are the machine clock's local time; node and caller come
// from the caller profile once start-up has read it ("node ? ?" before).
#include "door/internal.h"
#include "door/td.h"

#include "pc/crt.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char log_path[256];
// The process's, not the visit's: ResetLogState leaves it, since on_exit
// keeps the routine until the process ends.
bool exit_logged_hook;
bool told_failure;
bool profile_known;

constexpr size_t kMaxLine = 1024;

// The exit code, for every way the program ends once the log is open.
void LogExit(int status, void*) {
    if (log_path[0]) TDLog("exit %d", status);
}

} // namespace

void ResetLogState() {
    log_path[0] = 0;
    told_failure = false;
    profile_known = false;
}

void TDLogOpen(const char* path) {
    std::snprintf(log_path, sizeof log_path, "%s", path ? path : "");
    told_failure = false;
    if (log_path[0] && !exit_logged_hook) {
        // on_exit, unlike atexit, is told the exit code. Registered before
        // the door's exit routine, it runs after it.
        on_exit(LogExit, nullptr);
        exit_logged_hook = true;
    }
}

void TDLogProfileKnown(bool known) {
    profile_known = known;
}

bool TDLog(const char* fmt, ...) {
    if (!log_path[0]) return false;
    char line[kMaxLine + 2];
    int32_t now = dos::time();
    std::tm when{};
    if (std::tm* t = dos::localtime(&now)) when = *t;
    int n = std::snprintf(line, kMaxLine, "%04d-%02d-%02d %02d:%02d:%02d ", when.tm_year + 1900,
                          when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    if (profile_known)
        n += std::snprintf(line + n, kMaxLine - size_t(n), "node %d %s: ", TDNode,
                           TDUserName[0] ? TDUserName : "?");
    else
        n += std::snprintf(line + n, kMaxLine - size_t(n), "node ? ?: ");
    va_list ap;
    va_start(ap, fmt);
    int m = std::vsnprintf(line + n, kMaxLine - size_t(n), fmt, ap);
    va_end(ap);
    size_t len = m < 0 ? size_t(n) : std::min(kMaxLine - 1, size_t(n + m));
    // One event, one line: line ends, beeps and the like inside it are blanks.
    for (size_t i = size_t(n); i < len; ++i)
        if (uint8_t(line[i]) < 32) line[i] = ' ';
    while (len > size_t(n) && line[len - 1] == ' ') --len;
    // The line is UTF-8, each byte of a name or an answer its CP437 glyph: a
    // caller's 9Bh (an 8-bit CSI) shows as ¢ and never acts on the terminal
    // the sysop reads the log on.
    std::string text = dos::host_text(line, len);
    text += '\n';

    // The log holds the winner's address: for the sysop only.
    FILE* f = dos::fsopen_private(log_path, "ab", dos::SH_DENYNO);
    bool written = false;
    if (f) {
        // A buffer larger than the line: it leaves in one write, at the end.
        std::setvbuf(f, nullptr, _IOFBF, text.size() + 64);
        written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        written = dos::fclose(f) == 0 && written;
    }
    if (!written && !told_failure) {
        told_failure = true;
        char text[sizeof log_path + 64];
        std::snprintf(text, sizeof text,
                      "\xFE The log %s cannot be written; the door goes on without it.\n",
                      log_path);
        dos::printf("%s", text);
        dos::report_to_sysop(text, false);
    }
    return written;
}
