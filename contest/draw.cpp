// The drawing: on the first visit after the contest, one ticket at random
// among all of them; its holder is recorded in the ticket header as the
// winner. Every later visit shows the recorded winner again.
#include "bbsdata/tribbs.h"
#include "contest/contest.h"
#include "door/td.h"
#include "pc/crt.h"

namespace {

// Shows the winner: the name and entries to the caller, where to reach the
// winner to the sysop only.
void ShowWinner(int16_t winner) {
    uint8_t bytes[kCallerRecordSize];
    if (winner < 1 ||
        !ReadRecord(UserFile, (long(winner) - 1) * kCallerRecordSize, bytes, sizeof bytes)) {
        ReportProblem("Cannot read user data file.\n");
        return;
    }
    TBDecode(Caller, bytes);
    // What the sysop's screen shows below, for a sysop without one.
    TDLog("winner %s, %d entries; address %s, %s, %s %s; phone %s", Caller.name,
          Caller.contest_count, Caller.address1, Caller.address2, Caller.city_state, Caller.zip,
          Caller.phone);
    TDSetColor(TDBlack, TDWhite);
    TDPrintf("\r%s", Caller.name);
    TDSetColor(TDGreen, TDBlack);
    TDPrintf(" wins on ");
    TDSetColor(TDYellow, TDBlack);
    TDPrintf("%d", Caller.contest_count);
    TDSetColor(TDGreen, TDBlack);
    TDPrintf(" entries!\n");
    TDSetColor(TDCyan, TDBlack);
    // Only on the sysop's own screen: without one the console text goes to
    // standard error, which a BBS may relay to the caller.
    if (!dos::console_present()) return;
    dos::printf("  Address 1: %s\n", Caller.address1);
    dos::printf("  Address 2: %s\n", Caller.address2);
    dos::printf("City, State: %s\n", Caller.city_state);
    dos::printf("    Zipcode: %s\n", Caller.zip);
    dos::printf("      Phone: %s\n", Caller.phone);
}

void NobodyEntered() {
    TDSetColor(TDYellow, TDBlack);
    TDPrintf("\nHey!, Nobody has entered!  How can someone win?\n\n");
    TDSetColor(TDCyan, TDBlack);
}

// One spin: `length` numbers, each over the one before.
void Spin(int32_t length) {
    for (int32_t i = 0; i < length; ++i) TDPrintf("\r%6d\r", dos::rand());
}

} // namespace

int32_t DrawTicketNumber(int32_t count) {
    if (count < 1) return 0;
    // 2^32 values, of which the last 2^32 mod count would favour the low
    // tickets: those are drawn again.
    const uint64_t range = uint64_t(1) << 32;
    const uint64_t usable = range - range % uint64_t(count);
    for (;;) {
        uint8_t bytes[4];
        if (dos::getrandom(bytes, sizeof bytes) != 0) return 0;
        uint64_t value = uint64_t(bytes[0]) | uint64_t(bytes[1]) << 8 | uint64_t(bytes[2]) << 16 |
                         uint64_t(bytes[3]) << 24;
        if (value < usable) return int32_t(value % uint64_t(count)) + 1;
    }
}

void DrawWinner() {
    // A file that did not open was reported already: nothing to read.
    if (!UserFile || !TicketFile) return;
    uint8_t bytes[kTicketRecordSize];
    TicketHeader header;
    if (!ReadRecord(TicketFile, 0, bytes, sizeof bytes)) {
        ReportProblem("Cannot read ticket file header.\n");
        return;
    }
    TBDecode(header, bytes);
    if (header.winner != kNoWinner) {
        ShowWinner(header.winner);
        // A drawing stopped before its notice leaves the winner without one.
        if (DoorOk && MessageFile[0] && JamBase[0]) LogMissingJamNotice(Caller, JamBase);
        return;
    }
    if (header.count <= 0) {
        NobodyEntered();
        return;
    }

    // The spin is the caller's show while the door draws; the winning
    // number does not come from it (see DrawTicketNumber).
    TDPrintf("\nPicking a winner, please wait...\n\n");
    dos::srand(uint16_t(dos::time()));
    int32_t first_length = int32_t(dos::rand()) * 100 / 32768;
    int32_t second_length = int32_t(dos::rand()) * 100 / 32768;
    dos::srand(uint16_t(header.count));
    Spin(first_length);
    Spin(second_length);

    // Another node may have drawn while this one spun: the header is held from
    // here to the write of the winner, and read again under the hold.
    if (!ReadHeld(TicketFile, 0, bytes, sizeof bytes)) {
        ReportProblem("Cannot read ticket file header.\n");
        return;
    }
    TBDecode(header, bytes);
    if (header.winner != kNoWinner || header.count <= 0) {
        ReleaseHeld(TicketFile, 0, sizeof bytes);
        if (header.winner != kNoWinner)
            ShowWinner(header.winner);
        else
            NobodyEntered();
        return;
    }
    int32_t number = DrawTicketNumber(header.count);
    if (number == 0) {
        ReleaseHeld(TicketFile, 0, sizeof bytes);
        ReportProblem("Cannot draw a winner: the system gives no random numbers.\n");
        return;
    }

    uint8_t entry_bytes[kTicketRecordSize];
    if (!ReadRecord(TicketFile, long(number) * kTicketRecordSize, entry_bytes,
                    sizeof entry_bytes)) {
        ReleaseHeld(TicketFile, 0, sizeof bytes);
        ReportProblem("Cannot read chosen ticket file.\n");
        return;
    }
    TicketEntry entry;
    TBDecode(entry, entry_bytes);
    uint8_t holder[kCallerRecordSize];
    if (entry.record < 1 || !ReadRecord(UserFile, (long(entry.record) - 1) * kCallerRecordSize,
                                        holder, sizeof holder)) {
        ReleaseHeld(TicketFile, 0, sizeof bytes);
        ReportProblem("Cannot read user data file of new winner.\n");
        return;
    }
    TBDecode(Caller, holder);
    TDLog("drawing: ticket %ld of %ld wins", long(number), long(header.count));
    // The winning entry becomes the header: the winner's record number, and
    // in place of the count the day of the winning ticket.
    if (!WriteHeld(TicketFile, 0, entry_bytes, sizeof entry_bytes)) {
        ReportProblem("Cannot update ticket file header with new winner.\n");
        return;
    }
    // The winner gets a message from the sysop: with JAM= in that JAM base,
    // and only there, on any board; otherwise on TriBBS in its conference.
    // Whatever the notice reports, the drawing goes on: the winner is
    // recorded already.
    if (MessageFile[0] && JamBase[0]) {
        PostJamNotice(MessageFile, Caller, TDSysopName, kNoticeSubject, JamBase);
    } else if (MessageFile[0] && MessageConference != 0 && IsTriBBS) {
        // The data layer finds TriBBS under the NODE1= directory.
        CopyBounded(TBNode1sMainDirectory, Node1Directory, sizeof TBNode1sMainDirectory);
        TBInitialize();
        TBSysDat1_Dat.Open();
        TBSysDat1_Dat.CheckIt(1);
        TBSysDat1_Dat.Read(1);
        TBSysDat1_Dat.Close();
        int16_t problems = ProblemCount;
        PostWinnerNotice(MessageFile, Caller, TBSysDat1_Dat.Data.SysopName, kNoticeSubject,
                         MessageConference);
        if (ProblemCount == problems)
            TDLog("notice posted to conference %d", MessageConference);
        else
            TDLog("notice not posted to conference %d: post it by hand", MessageConference);
    }
    ShowWinner(entry.record);
}
