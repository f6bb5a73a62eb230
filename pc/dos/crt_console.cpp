// DOS CON: the program's standard output and input on the local console.
// Output goes through the BIOS teletype onto the virtual screen, as DOS writes
// it; a line feed is written as CR LF, as a DOS text-mode stream does.
#include "pc/crt.h"

#include "board/machine.h"

#include <cstdio>
#include <string>
#include <vector>

namespace dos {

namespace {
void teletype(uint8_t c) {
    REGS r{};
    r.h.ah = 0x0E;
    r.h.al = c;
    r.h.bh = 0;
    int86(0x10, &r, &r);
    pc::Machine& m = pc::machine();
    if (m.console_echo) m.console_echo(c);
}
} // namespace

int putch(int c) {
    uint8_t ch = uint8_t(c);
    if (ch == '\n') teletype('\r');
    teletype(ch);
    return ch;
}

int vprintf(const char* fmt, va_list ap) {
    char small[1024];
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return n;
    if (size_t(n) < sizeof small) {
        for (int i = 0; i < n; ++i) putch(small[i]);
        return n;
    }
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    for (int i = 0; i < n; ++i) putch(big[size_t(i)]);
    return n;
}

int printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vprintf(fmt, ap);
    va_end(ap);
    return n;
}

bool console_present() {
    pc::Machine& m = pc::machine();
    return m.has_console && !m.console_lost;
}

void report_to_sysop(const char* text, bool logged) {
    pc::Machine& m = pc::machine();
    m.sysop_reports.push_back({text, logged, !m.has_console && bool(m.console_echo)});
}

bool port_problem(int port, char* text, int size) {
    pc::Machine& m = pc::machine();
    std::string problem = m.port_problem ? m.port_problem(port) : std::string();
    if (problem.empty() || size < 1) return false;
    std::snprintf(text, size_t(size), "%s", problem.c_str());
    return true;
}

const char* end_signal() {
    pc::Machine& m = pc::machine();
    return m.end_signal ? m.end_signal() : nullptr;
}

char* gets(char* buf, int size) {
    int len = 0;
    for (;;) {
        REGS r{};
        r.h.ah = 0x00;
        int86(0x16, &r, &r);
        if (end_signal()) break; // the host asked the program to end
        uint8_t ch = r.h.al;
        if (ch == 13) {
            putch('\n');
            break;
        }
        if (ch == 8) {
            if (len > 0) {
                --len;
                putch(8);
                putch(' ');
                putch(8);
            }
            continue;
        }
        if (ch == 0) continue; // a key without a character
        if (len < size - 1) {
            buf[len++] = char(ch);
            putch(ch);
        }
    }
    if (size > 0) buf[len] = 0;
    return buf;
}

} // namespace dos
