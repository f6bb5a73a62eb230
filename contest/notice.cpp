// The winner notice: a message from the sysop to the winner, posted into one
// conference of the TriBBS message base right after the drawing.
//
// The body is the sysop's message file, line by line; the posting itself
// (text block, header, conference and user counters, system total) is done
// by the data layer's TBPostMessage, which keeps concurrent posters apart.
#include "bbsdata/msgbase.h"
#include "bbsdata/tbsfiles.h"
#include "bbsdata/tribbs.h"
#include "contest/contest.h"
#include "pc/crt.h"

#include <cstdlib>
#include <cstring>

void NoticeName(char* field, const char* name) {
    char buffer[256];
    CopyBounded(buffer, name, sizeof buffer);
    TBStripSpaces(buffer);
    TBInitialCaps(buffer);
    CopyBounded(field, buffer, kNoticeNameSize);
}

int32_t ReadNoticeBody(FILE* file, char* body) {
    int32_t length = 1; // the final NUL
    char line[255];
    for (int lines = 0; lines < kNoticeMaxLines && std::fgets(line, sizeof line, file);) {
        TBStripNewline(line);
        if (!line[0]) std::strcpy(line, " ");
        int32_t n = int32_t(std::strlen(line));
        if (length + n + 1 >= kNoticeBufferSize) break;
        std::memcpy(body + length - 1, line, size_t(n));
        body[length - 1 + n] = '\r';
        length += n + 1;
        ++lines;
    }
    body[length - 1] = 0;
    return length;
}

char* LoadNoticeBody(const char* message_file, int32_t* length) {
    char* body = static_cast<char*>(std::malloc(kNoticeBufferSize));
    if (!body) {
        ReportProblem("\nUnable to allocate message buffer.\n");
        return nullptr;
    }
    FILE* file = fsopen(message_file, "rt", dos::SH_DENYWR);
    if (!file) {
        ReportProblem("\nUnable to open: %s\n", message_file);
        std::free(body);
        return nullptr;
    }
    *length = ReadNoticeBody(file, body);
    dos::fclose(file);
    return body;
}

void PostWinnerNotice(const char* message_file, const CallerRecord& winner, const char* from,
                      const char* subject, int16_t conference) {
    // Taken before the data layer starts: the sender's name may lie in a
    // record that it reads again.
    char from_name[kNoticeNameSize], to_name[kNoticeNameSize];
    NoticeName(from_name, from);
    NoticeName(to_name, winner.name);

    TBInitialize();
    if (conference < 1 || conference > TBNumberOfMessageAreas) {
        ReportProblem("\nMessage conference %d is invalid.\n", conference);
        return;
    }
    int32_t length = 0;
    char* body = LoadNoticeBody(message_file, &length);
    if (!body) return;

    // The header's "MM/DD/YY HH:MM", from the door's own clock reading,
    // which keeps its date past 2038.
    char date_time[15];
    DateTimeText(NowSeconds(), date_time);
    uint16_t counters = 0;
    int16_t result = TBPostMessage(conference, from_name, to_name, subject, date_time, body, length,
                                   nullptr, &counters);
    // Whatever the base did not take, the sysop has to hear of it.
    switch (result) {
    case TBPOST_TEXT_FAILED:
        ReportProblem("\nUnable to write the message text of conference %d.\n", conference);
        break;
    case TBPOST_DATA_FILE_FAILED:
        ReportProblem("\nUnable to read the record of conference %d.\n", conference);
        break;
    case TBPOST_NUMBERS_USED_UP:
        ReportProblem("\nConference %d has no message number left: the notice is not posted.\n",
                      conference);
        break;
    case TBPOST_WRITE_FAILED:
        ReportProblem("\nUnable to write the message header of conference %d: the notice is not "
                      "posted.\n",
                      conference);
        break;
    case TBPOST_COUNTERS_INCOMPLETE:
        if (counters & TBCOUNT_WAITING_MISSING)
            ReportProblem("\nUSERS.SPM holds no record of %s in conference %d: the waiting "
                          "message is not counted.\n",
                          to_name, conference);
        if (counters & TBCOUNT_NOT_WRITTEN)
            ReportProblem("\nUnable to update the message counters of conference %d.\n",
                          conference);
        break;
    default: break;
    }
    std::free(body);
}
