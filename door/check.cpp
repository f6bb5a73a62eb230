// The check run's door half: the problems it found, and its report of the
// configuration header and of the caller as the drop file gave it. Start-up
// reads them as a visit does (startup.cpp); here they are only shown.
#include "door/internal.h"
#include "door/td.h"

#include "pc/crt.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A line holds the longest report the door makes (the shared file system's,
// which names every setting it misses, runs past 400 characters).
constexpr size_t kLine = 640;
constexpr int16_t kMaxProblems = 64;
char problems[kMaxProblems][kLine];
int16_t problem_count;
// Notes stop nothing. Those made while the header and the drop file are read
// (odd spellings taken as what they mean) wait for the report of what was
// read and are shown below it; from that report on, a note is shown at once.
constexpr int16_t kMaxNotes = 16;
char notes[kMaxNotes][kLine];
int16_t notes_waiting;
int16_t note_count; // every note of the run
bool notes_at_once;

const char* YesNo(int16_t v) {
    return v ? "yes" : "no";
}

} // namespace

void ResetCheckState() {
    // A problem or note is read only below its count, so the counts empty
    // the lists; clearing their 50 KiB as well would touch every page of
    // them at each start-up.
    problem_count = 0;
    notes_waiting = 0;
    note_count = 0;
    notes_at_once = false;
}

void TDCheckProblem(const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // One plain line: without the start-up messages' square, "ERROR: ",
    // beeps and line ends.
    const char* p = text;
    if (uint8_t(*p) == 0xFE) ++p;
    while (*p == ' ' || *p == '\n') ++p;
    if (std::strncmp(p, "ERROR: ", 7) == 0) p += 7;
    char line[kLine];
    size_t n = 0;
    for (; *p && n + 1 < sizeof line; ++p) {
        if (*p == '\x07') continue;
        line[n++] = *p == '\n' ? ' ' : *p;
    }
    while (n > 0 && line[n - 1] == ' ') --n;
    line[n] = 0;
    if (problem_count < kMaxProblems) std::memcpy(problems[problem_count], line, n + 1);
    if (problem_count < 32767) ++problem_count;
}

// May exceed the number of texts kept: with 70 problems it returns 70, while indexes 64 to 69 give
// an empty string.
int16_t TDCheckProblemCount() {
    return problem_count;
}

void TDCheckNote(const char* fmt, ...) {
    char text[kLine];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (note_count < 32767) ++note_count;
    if (notes_at_once)
        dos::printf("    note: %s\n", text);
    else if (notes_waiting < kMaxNotes)
        std::memcpy(notes[notes_waiting++], text, sizeof text);
}

int16_t TDCheckNoteCount() {
    return note_count;
}

const char* TDCheckProblemText(int16_t index) {
    if (index < 0 || index >= problem_count || index >= kMaxProblems) return "";
    return problems[index];
}

namespace {

void PrintSetup() {
    const char* file = BbsTypeFile(gbbstype);
    dos::printf("\nConfiguration header\n");
    if (gbbstype >= 0)
        dos::printf("  line 1  BBS type       %s: the drop file is %s%s\n", gheader[0], file,
                    glocal_logon ? " (not read on a local logon)" : "");
    else
        dos::printf("  line 1  BBS type       %s: no such type\n", gheader[0]);
    if (gheader_bom)
        TDCheckNote("the file begins with a UTF-8 byte-order mark (as some editors save it), "
                    "which the door passes over");
    dos::printf("  line 2  drop file dir  %s%s\n", gheader[1],
                TDDropPath[0] && !glocal_logon ? "  (not used: --drop gives the drop file)" : "");
    if (TDDropPath[0] && !glocal_logon) dos::printf("          --drop         %s\n", TDDropPath);
    dos::printf("  line 3  BBS name       %s\n", TDBBSName);
    dos::printf("  line 4  sysop name     %s\n", TDSysopName);
    if (TDLockedBaudRate)
        dos::printf("  line 5  locked rate    %ld: the port is set to it\n",
                    long(TDLockedBaudRate));
    else
        dos::printf("  line 5  locked rate    %s: not locked\n", gheader[4]);

    if (glocal_logon) {
        dos::printf("\nLocal logon (LOCAL): no drop file is read; the sysop types the caller's\n"
                    "name at the console. %d minutes, ANSI, no line.\n",
                    TDMinutesLeft);
        return;
    }
    if (gbbstype < 0 || gread_failed) return;
    dos::printf("\nDrop file %s\n", gfilename);
    dos::printf("  caller      %s (alias %s)\n", TDUserName, TDAlias);
    if (TDCityState[0]) dos::printf("  city        %s\n", TDCityState);
    if (TDPhoneNumber[0]) dos::printf("  phone       %s\n", TDPhoneNumber);
    dos::printf("  time left   %d minutes\n", TDMinutesLeft);
    if (TDBaudRate == 0)
        dos::printf("  port        none: a local run, on the sysop's console only\n");
    else if (gcommhandle >= 0)
        dos::printf(
            "  port        descriptor %ld (%s) at %ld bps: the BBS opens it for the\n"
            "              visit, which puts it behind a free COM port; not looked at here\n",
            long(gcommhandle), gcommtelnet ? "telnet" : "serial", long(TDBaudRate));
    else
        dos::printf("  port        COM%d at %ld bps\n", TDSerialPort, long(TDBaudRate));
    dos::printf("  ANSI        %s\n", YesNo(TDAnsiColor));
    dos::printf("  node        %d\n", TDNode);
    dos::printf("  security    %d\n", TDSecurityLevel);
}

} // namespace

void PrintCheckedSetup(bool header_read) {
    notes_at_once = true;
    if (!header_read) return;
    PrintSetup();
    for (int16_t i = 0; i < notes_waiting; ++i) dos::printf("    note: %s\n", notes[i]);
}
