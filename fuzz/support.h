// Shared by the fuzz targets: a scratch directory per process, a fresh test
// machine per input, the trap for exit(), and splitting an input into parts.
//
// Every target and its replay program are linked with -Wl,--wrap=exit, so a
// call of exit() anywhere in the code under test comes to __wrap_exit
// (support.cpp). Inside Trapped() that jumps back out of the call, as if the
// program had ended there; outside it, it is the real exit. The code under
// test is plain C-style code whose frames hold no destructors, so nothing is
// skipped but its open files, which each target closes afterwards.
#pragma once

#include "pc/machine.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

extern std::jmp_buf* exit_trap;
extern int exit_status;

// Runs f. Returns -1 when it returned, or the status it passed to exit().
template <class F> int Trapped(F&& f) {
    std::jmp_buf here;
    std::jmp_buf* outer = exit_trap;
    exit_trap = &here;
    if (setjmp(here) == 0) {
        f();
        exit_trap = outer;
        return -1;
    }
    exit_trap = outer;
    return exit_status;
}

// The process's scratch directory, made on first use and made the working
// directory; removed at exit. Every drive letter of the machines below maps
// to it, so no DOS name the input holds reaches outside it (but for "..").
const std::string& Scratch();
// Removes everything in the scratch directory.
void ClearScratch();
// Writes a file under the scratch directory (its directories are made).
void WriteFile(const std::string& relative, std::string_view bytes);
void WriteFile(const std::string& relative, const uint8_t* data, size_t size);
std::string ReadFile(const std::string& relative);

// A fresh test machine (manual clock) with every drive on the scratch
// directory and C: current.
pc::Machine& FreshMachine();
// The same, built once per process and put back to its start for each input:
// manual clock at 0, empty keyboard, video state and probes as built. Memory
// and devices are not reset, so only targets whose code sets up what it uses
// (the screen, the files) take it; it saves building 1.6 MB per input.
pc::Machine& ReusedMachine();

// The input cut at every kSeparator byte. Always at least `min_parts` parts
// (missing ones are empty).
constexpr uint8_t kSeparator = 0x1E;
std::vector<std::string_view> Split(const uint8_t* data, size_t size, size_t min_parts);

// Sets the host's time zone (and so the machine's local time) to UTC, so
// that every local midnight is a whole number of days.
void UseUtc();

// Reports a broken invariant and aborts, so the fuzzer keeps the input.
[[noreturn]] void Fail(const char* what);
inline void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

} // namespace fuzz
