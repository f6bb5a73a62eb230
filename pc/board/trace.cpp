/*
 * Turns machine events into lines of text on one stdio stream. Each event method writes the time
 * stamp first and then finishes the line itself, so the two calls belong together and in that
 * order. Output stays in stdio's buffer until it fills, flush() is called or the trace is
 * destroyed.
 */
#include "board/trace.h"

#include "board/machine.h"

#include <cerrno>
#include <cstring>

namespace pc {

std::unique_ptr<Trace> Trace::open(const std::string& path, Clock& clock, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        error = "trace: " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    auto t = std::make_unique<Trace>(f, clock);
    // The constructor leaves this false for a caller's stream; setting it makes the destructor
    // close the file instead of just flushing it.
    t->owned_ = true;
    return t;
}

// The clock is kept by reference and read at each stamp, so it must outlive the last event.
Trace::Trace(FILE* out, Clock& clock) : out_(out), clock_(clock), start_us_(clock.now_us()) {}

Trace::~Trace() {
    if (owned_)
        std::fclose(out_);
    else
        std::fflush(out_);
}

void Trace::stamp() {
    int64_t t = clock_.now_us() - start_us_;
    // Zero padding keeps the fraction true: 12345 us prints as 0.012345.
    std::fprintf(out_, "%lld.%06lld ", (long long)(t / 1000000), (long long)(t % 1000000));
}

void Trace::port_read(uint16_t port, uint8_t value) {
    stamp();
    std::fprintf(out_, "in   %03X %02X\n", port, value);
}

void Trace::port_write(uint16_t port, uint8_t value) {
    stamp();
    std::fprintf(out_, "out  %03X %02X\n", port, value);
}

void Trace::irq(int line, bool raised) {
    stamp();
    std::fprintf(out_, "irq  %d %s\n", line, raised ? "raised" : "lowered");
}

void Trace::delivered(int vector) {
    stamp();
    std::fprintf(out_, "int  %02X delivered\n", vector);
}

void Trace::end_of_interrupt(int line) {
    stamp();
    std::fprintf(out_, "eoi  %d\n", line);
}

void Trace::software_interrupt(int vector, uint8_t function) {
    stamp();
    std::fprintf(out_, "int86 %02X AH=%02X\n", vector, function);
}

void Trace::line_bytes(const char* line, bool in, const uint8_t* bytes, size_t count) {
    // Sixteen bytes a line, in hex and as text (a dot for what does not print).
    for (size_t at = 0; at < count; at += 16) {
        // Twenty bytes give rows of 16 and 4, each with its own stamp; a count of zero writes
        // nothing.
        size_t n = count - at < 16 ? count - at : 16;
        stamp();
        std::fprintf(out_, "%s %s", line, in ? "<-" : "->");
        for (size_t i = 0; i < n; ++i) std::fprintf(out_, " %02X", bytes[at + i]);
        // Blanks stand in for absent bytes, three columns each, so the text column lines up: 5
        // bytes get 35, a full row 2.
        std::fprintf(out_, "%*s |", int(3 * (16 - n)) + 2, "");
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = bytes[at + i];
            std::fputc(b >= 0x20 && b < 0x7F ? b : '.', out_);
        }
        std::fputs("|\n", out_);
    }
}

void Trace::note(const char* line, const std::string& text) {
    stamp();
    std::fprintf(out_, "%s %s\n", line, text.c_str());
}

void Trace::flush() {
    std::fflush(out_);
}

} // namespace pc
