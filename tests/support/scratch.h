// A scratch directory of the tests' own: made fresh under /tmp, removed with
// everything in it when the helper goes.
#pragma once

#include <string>

namespace testsupport {

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file (binary), making the folders on its way.
    void write(const std::string& name, const std::string& bytes) const;
    // A file's bytes; empty when it is missing.
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // A copy of the file at `from` (aborts the test program when it is missing).
    void copy_in(const std::string& from, const std::string& name) const;

  private:
    std::string path_;
};

// A file's bytes wherever it is; empty when it is missing.
std::string read_file(const std::string& path);

} // namespace testsupport
