// The date parser. The input is the text after "START=" or "END=". The
// machine's time zone is UTC here, so that local midnight is a whole day.
//
// A date is -1 (not a date) or a local midnight (64-bit); a year written
// outside the door's years gives -1; a midnight in the door's years written
// back as month/day/year must parse to the same value.
#include "fuzz/support.h"

#include "contest/contest.h"
#include "pc/crt.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseUtc();
    fuzz::ReusedMachine();
    std::string text(reinterpret_cast<const char*>(data), size);
    int64_t date = ParseDate(text.c_str());
    char why[128];
    bool refused = DateProblem(text.c_str(), why, sizeof why);
    if (date == -1) return 0;
    fuzz::Check(!refused || std::strncmp(why, "the year", 8) != 0,
                "a year outside the door's years gives a date");

    std::tm tm = dos::local_day(date);
    if (tm.tm_mday == 0) return 0; // beyond the host's calendar
    fuzz::Check(tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0, "a date is not a midnight");
    // A month or day carried over may leave the door's years (a date
    // without a year is in 1969); such a date written back is refused.
    if (tm.tm_year < kFirstYear - 1900 || tm.tm_year > kLastYear - 1900) return 0;
    char again[64];
    std::snprintf(again, sizeof again, "%d/%d/%d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    fuzz::Check(ParseDate(again) == date, "a date written back parses to another day");
    return 0;
}
