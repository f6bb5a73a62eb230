// The date parser. The input is the text after "START=" or "END=". The
// machine's time zone is UTC here, so that local midnight is a whole day.
//
// A date is -1 (not a date) or a local midnight (64-bit); a midnight written
// back as month/day/year (a year of four digits or more) must parse to the
// same value.
#include "fuzz/support.h"

#include "contest/contest.h"
#include "pc/crt.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseUtc();
    fuzz::ReusedMachine();
    std::string text(reinterpret_cast<const char*>(data), size);
    int64_t date = ParseDate(text.c_str());
    if (date == -1) return 0;

    std::tm tm = LocalDay(date);
    if (tm.tm_mday == 0) return 0; // beyond the host's calendar
    fuzz::Check(tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0, "a date is not a midnight");
    // Years below 1000 cannot be written back: a shorter year is read as a
    // short one.
    if (tm.tm_year + 1900 < 1000) return 0;
    char again[64];
    std::snprintf(again, sizeof again, "%d/%d/%d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    fuzz::Check(ParseDate(again) == date, "a date written back parses to another day");
    return 0;
}
