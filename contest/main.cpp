// The door's entry point and the spine of every visit: title, settings,
// introduction, contest files, then the contest window decides between a
// ticket, the not-started message and the drawing. Every run ends at the
// closing prompt.
#include "contest/contest.h"
#include "door/td.h"
#include "pc/crt.h"
#include "pc/machine.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

bool DoorOk = true;
const char TitleText[15] = "Raffleton 10.0";
FILE* UserFile = nullptr;
FILE* TicketFile = nullptr;
int16_t CallerRecNo = 0;
int32_t TicketNumber = 0;

namespace {
// Set once TDInitialize has run: until then nothing may go through the door
// I/O layer, so ReportProblem keeps to the local console.
bool door_started = false;
} // namespace

void ReportProblem(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    dos::vprintf(format, ap);
    va_end(ap);
    if (door_started) {
        TDSetColor(4, 15);
        TDPrintf("\nProblems with the configuration of this door, notify sysop!\n");
        TDSetColor(3, 0);
    } else {
        dos::printf("\nProblems with the configuration of this door, notify sysop!\n");
    }
    DoorOk = false;
}

void ShowTitle() {
    TDSetColor(15, 0);
    TDClrScr();
    TDPrintf("%s\n", TitleText);
    TDSetColor(14, 0);
    TDPrintf("A prize drawing for the callers of this board\n");
    TDPrintf("One ticket per visit, within the sysop's limits\n\n");
    TDSetColor(3, 0);
}

void ResetContestState() {
    DoorOk = true;
    door_started = false;
    CloseContestFiles();
    CallerRecNo = 0;
    TicketNumber = 0;
    Caller = CallerRecord{};
    SetDefaultSettings();
    TodayTm = std::tm{};
    Today = 0;
    Jan1Weekday = 0;
}

int dos_main(int argc, char* argv[]) {
    if (argc < 2) {
        ReportProblem("You MUST give the configuration file name.");
        std::exit(2);
    }
    TDInitialize(int16_t(argc), argv);
    door_started = true;
    CopyBounded(TDDoorName, TitleText, sizeof TDDoorName);
    ShowTitle();
    ReadConfig(argv[1]);
    if (IntroFile[0]) {
        TDDisplayBreakableFile(IntroFile);
        TDSetColor(3, 0);
        TDPutch('\n');
    }
    OpenContestFiles();

    if (ContestStart <= Today && Today <= ContestEnd) {
        if (DoorOk) {
            TDPrintf("Welcome %s\n", TDAlias);
            CallerRecNo = FindOrAddCaller();
            if (DoorOk) TicketNumber = IssueTicket();
            if (DoorOk && TicketNumber != 0)
                TDPrintf("Your newly selected ticket number is %ld\n", long(TicketNumber));
        }
    } else if (Today < ContestStart) {
        TDSetColor(2, 0);
        TDPrintf("\nI am sorry, the contest has not yet started.\n\n");
        TDSetColor(3, 0);
    } else {
        TDSetColor(2, 0);
        TDPrintf("\nThe contest is over.\n\n");
        TDSetColor(3, 0);
        DrawWinner();
    }
    CloseContestFiles();

    // The closing prompt waits in TDGetch itself: it gives the processor back
    // while it waits and ends the call on carrier loss, idle and time, which
    // a loop on TDKeyPressed would never do. The key is discarded.
    TDSetColor(3, 0);
    TDPrintf("\n\nPress any key.....");
    TDSetColor(15, 0);
    TDGetch();
    TDSetColor(14, 0);
    TDPrintf("\nThanks!\n\n");
    std::exit(DoorOk ? 0 : 1);
}
