// The scratch directory: mkdtemp under /tmp, std::filesystem to remove it.
#include "tests/support/scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace testsupport {

// Gives a test a directory of its own and moves whole files in and out of it as binary bytes. The
// constructor makes the directory, the file methods join their names to path_, and the destructor
// removes the tree.
ScratchDir::ScratchDir() {
    char tmpl[] = "/tmp/raffleton-test-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        std::abort(); // no test can run without its directory
    }
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
    std::ofstream(*this / name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ScratchDir::read(const std::string& name) const {
    return read_file(*this / name);
}

bool ScratchDir::exists(const std::string& name) const {
    return ::access((*this / name).c_str(), F_OK) == 0;
}

void ScratchDir::copy_in(const std::string& from, const std::string& name) const {
    // read_file() gives an empty string for a missing file, so without this check the copy would
    // be an empty file.
    if (::access(from.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "cannot read %s\n", from.c_str());
        std::abort();
    }
    write(name, read_file(from));
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace testsupport
