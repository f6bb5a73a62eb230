// The machine's trace (--trace=FILE): a time-stamped record of what crosses
// the machine, for an engineer reading what a caller's garbage was made of.
// One line an event, the time in seconds since the machine started:
//
//   0.012345 in   3FD 60           port read: port, value
//   0.012350 out  3F8 41           port write
//   0.012360 irq  4 raised         a request line rises or falls
//   0.012361 int  0C delivered     the processor takes a hardware interrupt
//   0.012380 eoi  4                the program acknowledges it (end of interrupt)
//   0.012400 int86 16 AH=01        a software interrupt: number and function
//   0.012500 COM1 <- 48 65 6C 6C 6F  |Hello|   bytes off the host line
//   0.012600 COM1 -> 0D 0A           |..|      bytes onto it
//
// Off, it costs each hook one test of a null pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace pc {

class Clock;

class Trace {
  public:
    // Writes to `path`; null with a one-line message in `error` when it
    // cannot be created.
    static std::unique_ptr<Trace> open(const std::string& path, Clock& clock, std::string& error);
    // Writes to a stream the caller keeps open (for tests).
    Trace(FILE* out, Clock& clock);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    void port_read(uint16_t port, uint8_t value);
    void port_write(uint16_t port, uint8_t value);
    void irq(int line, bool raised);
    void delivered(int vector);
    void end_of_interrupt(int line);
    void software_interrupt(int vector, uint8_t function);
    // Bytes on a host line: `in` for those from the far side.
    void line_bytes(const char* line, bool in, const uint8_t* bytes, size_t count);
    // A line of text about a host line (what its far side told of itself).
    void note(const char* line, const std::string& text);
    // Puts what is written so far into the file (the machine does this
    // whenever it waits, so a trace of a hung door is up to date).
    void flush();

  private:
    void stamp();

    FILE* out_;
    bool owned_ = false;
    Clock& clock_;
    int64_t start_us_;
};

} // namespace pc
