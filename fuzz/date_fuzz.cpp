// The date parser. The input is the text after "START=" or "END=". The
// machine's time zone is UTC here, so that local midnight is a whole day.
//
// A date is -1 (before the first 32-bit time, or not a date), INT32_MAX (a
// day after January 2038, later than any the door meets) or a local
// midnight; a midnight written back as month/day/year (four-digit year) must
// parse to the same value.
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
    int32_t date = ParseDate(text.c_str());
    if (date == -1 || date == INT32_MAX) return 0;

    std::tm tm{};
    std::tm* local = dos::localtime(&date);
    fuzz::Check(local != nullptr, "a parsed date has no local time");
    tm = *local;
    fuzz::Check(tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0, "a date is not a midnight");
    // Years before 1900 cannot be written back: a short year counts from 1900.
    if (tm.tm_year < 0) return 0;
    char again[64];
    std::snprintf(again, sizeof again, "%d/%d/%d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    fuzz::Check(ParseDate(again) == date, "a date written back parses to another day");
    return 0;
}
