// The winner notice in a JAM message base (JAM=): the message the TriBBS
// notice posts, for the BBS packages of today, which keep their message areas
// in JAM.
//
// The message: from the sysop's name of the configuration's header (line 4),
// to the winner's name as the contest registered it (outer spaces taken off,
// the letter case kept), subject "You Win!!", the text of the message file
// line by line with a CR after each line (read as PostWinnerNotice reads it,
// with the same limits, and stored without the final NUL, as JAM texts are),
// written and processed now in local time, local and of a local area, with
// no MSGID. The data layer's TBJamPost writes it under the JAM lock.
#include "bbsdata/jam.h"
#include "bbsdata/tbsfiles.h"
#include "contest/contest.h"
#include "door/td.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The winner's name as the notice is addressed: outer spaces taken off.
void NoticeName(const char* name, char* out, size_t size) {
    CopyBounded(out, name, size);
    TBStripSpaces(out);
}

} // namespace

void PostJamNotice(const char* message_file, const CallerRecord& winner, const char* from,
                   const char* subject, const char* base) {
    char from_name[256], to_name[256];
    NoticeName(from, from_name, sizeof from_name);
    NoticeName(winner.name, to_name, sizeof to_name);

    int32_t length = 0;
    char* body = LoadNoticeBody(message_file, &length);
    if (!body) return;

    TBJAMNEWMESSAGE message;
    message.from_name = from_name;
    message.to_name = to_name;
    message.subject = subject;
    message.text = body;
    message.text_length = uint32_t(length - 1); // JAM keeps no NUL
    // The door's 64-bit clock, as the TriBBS notice dates its message: a notice
    // after 2038 is dated right (JAM's dates run to 2106).
    message.date_written = TBJamLocalTime(NowSeconds());
    message.date_processed = message.date_written;
    message.attribute = TBJAM_ATTR_LOCAL | TBJAM_ATTR_TYPELOCAL;
    char why[512];
    if (TBJamPost(base, message, nullptr, why, sizeof why) != TBJAM_OK) {
        ReportProblem("\nUnable to post the winner notice to JAM base %s: %s.\n", base, why);
        TDLog("notice not posted to JAM base %s: post it by hand", base);
    } else {
        TDLog("notice posted to JAM base %s", base);
    }
    std::free(body);
}

bool JamBaseHoldsNotice(const TBJAMBASE& base, const CallerRecord& winner) {
    char to_name[256];
    NoticeName(winner.name, to_name, sizeof to_name);
    for (const TBJAMMESSAGE& m : base.Messages)
        if (!m.Deleted && m.Field(TBJAM_SF_RECEIVERNAME) == to_name &&
            m.Field(TBJAM_SF_SUBJECT) == kNoticeSubject)
            return true;
    return false;
}

void LogMissingJamNotice(const CallerRecord& winner, const char* base) {
    TBJAMBASE read;
    // A base that cannot be read holds no notice either.
    if (TBJamRead(base, read, nullptr, 0) == TBJAM_OK && JamBaseHoldsNotice(read, winner)) return;
    TDLog("the winner notice to %s is not in JAM base %s: the drawing did not post it; post it "
          "by hand",
          winner.name, base);
}
