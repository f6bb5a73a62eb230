// The contest files over fuzzed contents: RTUSER.DAT and RTTICKET.DAT as
// the input gives them, then the caller is found or registered and a ticket
// issued, or the winner drawn, with the registration answers typed on the
// local keyboard.
//
// The input is cut at 0x1E bytes (support.h) into:
//   0  settings: byte 0 the action (0 find or register and issue a ticket,
//      1 draw or show the winner, 2 find or register only), byte 1 the
//      caller (0 the name of record 1, 1 a new name, 2 part 4), bytes 2-5
//      the day, week, month and contest limits (signed), byte 6 today as
//      days after 1 March 2024 (signed)
//   1  RTUSER.DAT     (missing when the input has no part 1)
//   2  RTTICKET.DAT   (missing when the input has no part 2)
//   3  the keys typed (the default answers when empty)
//   4  the caller's name
//
// The door ends the call itself when the keys run out (the idle limit),
// with exit(0); that is trapped (support.h).
//
// After a ticket is issued the ticket file's header counts it and its entry
// names the caller; after a drawing records a winner, the winner is a record
// of RTUSER.DAT.
#include "fuzz/visit.h"

#include "bbsdata/tbsfiles.h"
#include "console/ui.h"
#include "contest/contest.h"
#include "door/internal.h"
#include "door/td.h"
#include "pc/crt.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kAnswers[] = "1 Main Street\rApt 2\rSpringfield, ST\r12345\r555-0100\r";

TicketHeader HeaderOf(const std::string& file) {
    TicketHeader h{0, 0};
    if (file.size() >= size_t(kTicketRecordSize))
        TBDecode(h, reinterpret_cast<const uint8_t*>(file.data()));
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseUtc();
    auto parts = fuzz::Split(data, size, 5);
    std::string settings(parts[0].substr(0, 7));
    settings.resize(7, '\0');
    auto byte = [&](int i) { return int8_t(uint8_t(settings[size_t(i)])); };

    pc::Machine& m = fuzz::ReusedMachine();
    m.manual_clock()->set_local(2024, 3, 1 + byte(6), 12, 0, 0);
    fuzz::ClearScratch();
    fuzz::ResetVisit();
    ComputeToday();
    DayLimit = byte(2);
    WeekLimit = byte(3);
    MonthLimit = byte(4);
    ContestLimit = byte(5);

    if (parts.size() > 1 && parts[1].data()) fuzz::WriteFile("RTUSER.DAT", parts[1]);
    if (parts.size() > 2 && parts[2].data()) fuzz::WriteFile("RTTICKET.DAT", parts[2]);
    std::string keys = parts[3].empty() ? std::string(kAnswers) : std::string(parts[3]);
    for (char c : keys) m.keys().push_char(uint8_t(c));

    switch (uint8_t(settings[1]) % 3) {
    case 0: {
        char first[81] = {};
        std::string users(parts[1].substr(0, 80));
        users.copy(first, 80);
        CopyBounded(TDUserName, first, sizeof TDUserName);
        break;
    }
    case 1: CopyBounded(TDUserName, "NEW CALLER", sizeof TDUserName); break;
    case 2: CopyBounded(TDUserName, std::string(parts[4].substr(0, 80)).c_str(), sizeof TDUserName);
    }
    CopyBounded(TDAlias, TDUserName, sizeof TDAlias);

    int action = uint8_t(settings[0]) % 3;
    TicketHeader before{0, 0};
    fuzz::Trapped([&] {
        OpenContestFiles();
        before = HeaderOf(fuzz::ReadFile("RTTICKET.DAT"));
        if (action != 1) {
            CallerRecNo = FindOrAddCaller();
            if (action == 0 && DoorOk) TicketNumber = IssueTicket();
        } else {
            DrawWinner();
        }
    });
    CloseContestFiles();
    TBLeaveLocked = 0;

    std::string tickets = fuzz::ReadFile("RTTICKET.DAT");
    std::string users = fuzz::ReadFile("RTUSER.DAT");
    TicketHeader after = HeaderOf(tickets);
    if (TicketNumber > 0) {
        fuzz::Check(after.count == TicketNumber, "the header does not count the ticket issued");
        size_t at = size_t(TicketNumber) * size_t(kTicketRecordSize);
        fuzz::Check(tickets.size() >= at + size_t(kTicketRecordSize), "the ticket has no entry");
        TicketEntry e{};
        TBDecode(e, reinterpret_cast<const uint8_t*>(tickets.data() + at));
        fuzz::Check(e.record == CallerRecNo && e.date == Today, "the entry is not the caller's");
    }
    if (action == 1 && before.winner == kNoWinner && after.winner != kNoWinner) {
        long records = long(users.size()) / kCallerRecordSize;
        fuzz::Check(after.winner >= 1 && after.winner <= records, "the winner is not a caller");
    }
    return 0;
}
