/*
 * Gives fuzz targets a process-wide scratch directory, test machines whose drives all map to it,
 * and a way to regain control when the code under test calls exit(). Scratch() makes the directory
 * on demand, and the file helpers and FreshMachine() go through it, so no setup call has to come
 * first. exit_trap and exit_status are shared with Trapped(), which arms the trap that
 * __wrap_exit() springs.
 */
#include "fuzz/support.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (std::jmp_buf* trap = fuzz::exit_trap) {
        // Disarmed before the jump, so one trap catches one exit; Trapped() then restores any
        // outer trap. The status travels in exit_status because longjmp cannot deliver 0: setjmp
        // would return 1 instead.
        fuzz::exit_trap = nullptr;
        fuzz::exit_status = status;
        std::longjmp(*trap, 1);
    }
    __real_exit(status);
}

namespace fuzz {

std::jmp_buf* exit_trap = nullptr;
int exit_status = 0;

namespace {

std::string scratch_dir;

void RemoveScratch() {
    if (scratch_dir.empty()) return;
    std::error_code ec;
    // The scratch directory is the working directory, so step out of it before deleting it. The
    // error_code forms keep a failure from throwing during exit.
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(scratch_dir, ec);
}

} // namespace

const std::string& Scratch() {
    if (scratch_dir.empty()) {
        // In memory where the host has it: the targets write files per input.
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string name = base + "/raffleton_fuzz_XXXXXX";
        // mkdtemp writes the chosen name over the XXXXXX, so it needs a mutable buffer.
        std::vector<char> tmpl(name.begin(), name.end() + 1);
        if (!mkdtemp(tmpl.data())) Fail("cannot make the scratch directory");
        scratch_dir = tmpl.data();
        if (chdir(tmpl.data()) != 0) Fail("cannot enter the scratch directory");
        std::atexit(RemoveScratch);
    }
    return scratch_dir;
}

void ClearScratch() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Scratch(), ec))
        std::filesystem::remove_all(entry.path(), ec);
}

void WriteFile(const std::string& relative, const uint8_t* data, size_t size) {
    std::filesystem::path p = std::filesystem::path(Scratch()) / relative;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) Fail("cannot write a scratch file");
}

void WriteFile(const std::string& relative, std::string_view bytes) {
    WriteFile(relative, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadFile(const std::string& relative) {
    std::ifstream in(std::filesystem::path(Scratch()) / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

pc::Machine& FreshMachine() {
    pc::MachineConfig cfg;
    for (char letter = 'A'; letter <= 'Z'; ++letter) cfg.drives[letter] = Scratch();
    cfg.current_drive = 2;
    return pc::install_test_machine(std::move(cfg));
}

pc::Machine& ReusedMachine() {
    static pc::Machine* m = nullptr;
    // Installing another machine, as FreshMachine() does, makes the remembered pointer stale, so
    // the machine is built again.
    if (!m || m != &pc::machine()) {
        m = &FreshMachine();
        return *m;
    }
    m->manual_clock()->set_us(0);
    m->keys().clear();
    m->video() = pc::VideoState{};
    m->probes() = pc::Probes{};
    return *m;
}

// The parts are views into data and last only as long as that buffer.
std::vector<std::string_view> Split(const uint8_t* data, size_t size, size_t min_parts) {
    std::vector<std::string_view> parts;
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == kSeparator) {
            parts.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    // The tail counts even when empty: 'a' followed by 0x1E gives "a" and "", and empty input
    // gives one empty part.
    parts.emplace_back(text + start, size - start);
    while (parts.size() < min_parts) parts.emplace_back();
    return parts;
}

void UseUtc() {
    static bool done = false;
    if (done) return;
    setenv("TZ", "UTC0", 1);
    tzset();
    done = true;
}

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

} // namespace fuzz
