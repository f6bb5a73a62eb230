// The door's entry point and the spine of every visit: title, settings,
// introduction, contest files, then the contest window decides between a
// ticket, the not-started message and the drawing. Every run ends at the
// closing prompt.
#include "bbsdata/tbsfiles.h"
#include "contest/contest.h"
#include "door/td.h"
#include "pc/crt.h"
#include "pc/entry.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Given their start-up values by ResetContestState, as the rest of the
// contest's variables are.
bool DoorOk;
const char TitleText[15] = "Raffleton 10.0";
FILE* UserFile;
FILE* TicketFile;
int16_t CallerRecNo;
int32_t TicketNumber;
int16_t ProblemCount;
bool CheckRun;

namespace {
// Set once TDInitialize has run: until then nothing may go through the door
// I/O layer, so ReportProblem keeps to the local console.
bool door_started;
} // namespace

void ReportProblem(const char* format, ...) {
    char detail[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(detail, sizeof detail, format, ap);
    va_end(ap);
    if (ProblemCount < 32767) ++ProblemCount;
    DoorOk = false;
    if (CheckRun) {
        TDCheckProblem("%s", detail);
        return;
    }
    // From here every end of the call, whatever ends it, exits with 1.
    TDProblemReported = 1;
    dos::printf("%s", detail);
    dos::report_to_sysop(detail, TDLog("problem: %s", detail));
    if (door_started) {
        TDSetColor(TDRed, TDWhite);
        TDPrintf("\nProblems with the configuration of this door, notify sysop!\n");
        TDSetColor(TDCyan, TDBlack);
    } else {
        dos::printf("\nProblems with the configuration of this door, notify sysop!\n");
    }
    DoorOk = false;
}

void ShowTitle() {
    TDSetColor(TDWhite, TDBlack);
    TDClrScr();
    TDPrintf("%s\n", TitleText);
    TDSetColor(TDYellow, TDBlack);
    TDPrintf("A prize drawing for the callers of this board\n");
    TDPrintf("One ticket per visit, within the sysop's limits\n\n");
    TDSetColor(TDCyan, TDBlack);
}

void ResetContestState() {
    DoorOk = true;
    ProblemCount = 0;
    CheckRun = false;
    door_started = false;
    CloseContestFiles();
    CallerRecNo = 0;
    TicketNumber = 0;
    Caller = CallerRecord{};
    SetDefaultSettings();
    ConfigLineSeen = nullptr;
    TodayTm = std::tm{};
    Today = 0;
    Jan1Weekday = 0;
}

const char* dos_version() {
    return TitleText;
}

const char* dos_usage() {
    return "Usage: raffleton [OPTIONS] CONFIG [LOCAL | IRQ]\n"
           "       raffleton [OPTIONS] --check CONFIG [LOCAL | IRQ]\n"
           "       raffleton --help | --version\n"
           "\n"
           "Raffleton runs a prize drawing as a BBS door: each caller who opens it during\n"
           "the contest gets a ticket, within the limits CONFIG sets; the first visit after\n"
           "the last day draws the winner. The door reads the caller from the drop file\n"
           "that CONFIG's header names and talks to the caller on a COM port.\n"
           "\n"
           "Arguments:\n"
           "  CONFIG  the door's configuration file: five header lines (BBS type, drop\n"
           "          file directory, BBS name, sysop name, locked port rate), then\n"
           "          keyword lines\n"
           "  LOCAL   a local logon: the sysop types a name at the console and no drop\n"
           "          file is read\n"
           "  IRQ     an interrupt line 0 to 15 in place of the COM port's standard one\n"
           "\n"
           "Door options (before CONFIG, among the machine options):\n"
           "  --drop=PATH\n"
           "        the drop file for this visit, or the directory that holds it, in\n"
           "        place of line 2 of CONFIG's header; the BBS type still picks the\n"
           "        reader\n"
           "  --check\n"
           "        read the setup as the visit with the same command line would (the\n"
           "        header, every keyword with the value the door uses, the drop file,\n"
           "        the contest files, the TriBBS or JAM message base) and write nothing; each\n"
           "        problem is said with its file and line, and the notes, which stop\n"
           "        nothing, are counted\n"
           "  --help, --version\n"
           "        print this text, or the door's name and version, and end\n"
           "\n"
           "Exit codes:\n"
           "  0  the visit went well, or the call ended (carrier lost, SIGTERM, SIGINT\n"
           "     or SIGHUP, idle or time limit, the sysop's F9)\n"
           "  1  a problem was reported (whatever ended the call afterwards), or\n"
           "     start-up failed; with --check: a visit would not run, or the contest\n"
           "     files are damaged\n"
           "  2  no configuration file was named\n"
           "With --check, 0 means a visit would run on sound contest files.\n";
}

namespace {

// The door's own options, which the machine's start-up code hands on in front
// of CONFIG: --drop=PATH and --check. Takes them off argv and returns the new
// count.
int TakeDoorOptions(int argc, char* argv[], bool& check) {
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strncmp(argv[first], "--drop=", 7) == 0)
            CopyBounded(TDDropPath, argv[first] + 7, sizeof TDDropPath);
        else if (std::strcmp(argv[first], "--check") == 0)
            check = true;
        else
            break;
    }
    if (first == 1) return argc;
    int n = 1;
    for (int i = first; i < argc; ++i) argv[n++] = argv[i];
    argv[n] = nullptr;
    return n;
}

// A fatal error of the BBS data layer goes to the log before it ends the
// door as the layer's own routine does.
void (*data_layer_default)(const char*, ...) = nullptr;
void LogDataLayerError(const char* fmt, ...) {
    char message[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    dos::report_to_sysop(message, TDLog("data file error: %s", message));
    data_layer_default("%s", message);
}

} // namespace

int dos_main(int argc, char* argv[]) {
    // Every variable of the program, the layers' below it included, starts
    // from its start-up value.
    TDResetState();
    ResetContestState();
    bool check = false;
    argc = TakeDoorOptions(argc, argv, check);
    if (argc < 2) {
        ReportProblem("You MUST give the configuration file name.");
        std::exit(2);
    }
    if (check) return CheckSetup(argc, argv);
    ReadLogSetting(argv[1]);
    TDLogOpen(LogFile);
    if (TBErrorRoutine != LogDataLayerError) {
        data_layer_default = TBErrorRoutine;
        TBErrorRoutine = LogDataLayerError;
    }
    TDInitialize(int16_t(argc), argv);
    door_started = true;
    CopyBounded(TDDoorName, TitleText, sizeof TDDoorName);
    ShowTitle();
    ReadConfig(argv[1]);
    if (IntroFile[0]) {
        TDDisplayBreakableFile(IntroFile);
        TDSetColor(TDCyan, TDBlack);
        TDPutch('\n');
    }
    OpenContestFiles();

    if (ContestStart <= Today && Today <= ContestEnd) {
        if (DoorOk) {
            TDPrintf("Welcome %s\n", TDAlias);
            CallerRecNo = FindOrAddCaller();
            if (DoorOk) TicketNumber = IssueTicket();
            if (DoorOk && TicketNumber != 0) {
                TDPrintf("Your newly selected ticket number is %ld\n", long(TicketNumber));
                TDLog("ticket %ld issued", long(TicketNumber));
            }
        }
    } else if (Today < ContestStart) {
        TDLog("the contest has not started");
        TDSetColor(TDGreen, TDBlack);
        TDPrintf("\nI am sorry, the contest has not yet started.\n\n");
        TDSetColor(TDCyan, TDBlack);
    } else {
        TDSetColor(TDGreen, TDBlack);
        TDPrintf("\nThe contest is over.\n\n");
        TDSetColor(TDCyan, TDBlack);
        DrawWinner();
    }
    CloseContestFiles();

    // The closing prompt waits in TDGetch itself: it gives the processor back
    // while it waits and ends the call on carrier loss, idle and time, which
    // a loop on TDKeyPressed would never do. The key is discarded.
    TDSetColor(TDCyan, TDBlack);
    TDPrintf("\n\nPress any key.....");
    TDSetColor(TDWhite, TDBlack);
    TDGetch();
    TDSetColor(TDYellow, TDBlack);
    TDPrintf("\nThanks!\n\n");
    std::exit(DoorOk ? 0 : 1);
}
