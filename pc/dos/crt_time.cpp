// Time, delay and the pseudo-random generator of the DOS C runtime.
#include "pc/crt.h"

#include "board/machine.h"

#include <climits>

namespace dos {

void gettime(struct time* t) {
    int h, m, s, hund;
    pc::machine().local_time_of_day(h, m, s, hund);
    t->ti_hour = uint8_t(h);
    t->ti_min = uint8_t(m);
    t->ti_sec = uint8_t(s);
    t->ti_hund = uint8_t(hund);
}

void delay(unsigned ms) {
    pc::Machine& m = pc::machine();
    int64_t end = m.clock().now_us() + int64_t(ms) * 1000;
    for (;;) {
        int64_t left = end - m.clock().now_us();
        if (left <= 0) break;
        m.wait_us(left);
    }
}

int32_t time(int32_t* t) {
    int32_t now = int32_t(pc::machine().clock().now_us() / 1000000);
    if (t) *t = now;
    return now;
}

std::tm* localtime(const int32_t* t) {
    static std::tm result;
    time_t tt = *t;
    if (!localtime_r(&tt, &result)) return nullptr;
    return &result;
}

int32_t mktime(std::tm* tm) {
    time_t t = ::mktime(tm);
    if (t == time_t(-1) || t < INT32_MIN || t > INT32_MAX) return -1;
    return int32_t(t);
}

char* _strdate(char* buf) {
    int32_t now = time();
    std::tm* tm = localtime(&now);
    std::snprintf(buf, 9, "%02u/%02u/%02u", unsigned(tm->tm_mon + 1) % 100u,
                  unsigned(tm->tm_mday) % 100u, unsigned(tm->tm_year) % 100u);
    return buf;
}

char* _strtime(char* buf) {
    int32_t now = time();
    std::tm* tm = localtime(&now);
    std::snprintf(buf, 9, "%02u:%02u:%02u", unsigned(tm->tm_hour) % 100u,
                  unsigned(tm->tm_min) % 100u, unsigned(tm->tm_sec) % 100u);
    return buf;
}

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

civil_date civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

std::tm local_day(int64_t t) {
    std::tm out{};
    // Far past any year the host's calendar can name: not asked.
    if (t < INT64_MIN / 2 || t > INT64_MAX / 2) return out;
    std::time_t tt = std::time_t(t);
    // The time zone read again, as localtime() does, into a result of the
    // caller's own.
    ::tzset();
    if (!localtime_r(&tt, &out)) out = std::tm{};
    return out;
}

// A linear congruential generator with the multiplier and increment of the
// classic DOS compilers' runtime; the result is bits 16 to 30 of the state.
namespace {
uint32_t rand_state = 1;
}

void srand(unsigned seed) {
    rand_state = uint16_t(seed);
}

int rand() {
    rand_state = rand_state * 0x015A4E35u + 1;
    return int((rand_state >> 16) & 0x7FFF);
}

} // namespace dos
