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
