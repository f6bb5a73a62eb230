// The DOS file layer. Minimal pass-through form: names are used as host
// paths with backslashes turned into slashes; no text mode, sharing or locks.
// The full name layer replaces this file.
#include "pc/crt.h"

#include "pc/machine.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace dos {

std::string host_path(const char* name) {
    std::string s = name;
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.size() >= 2 && s[1] == ':') s = s.substr(2);
    return s;
}

FILE* fopen(const char* name, const char* mode) {
    std::string m;
    for (const char* p = mode; *p; ++p)
        if (*p != 't') m += *p;
    return std::fopen(host_path(name).c_str(), m.c_str());
}

FILE* fsopen(const char* name, const char* mode, int) { return fopen(name, mode); }
int fclose(FILE* f) { return std::fclose(f); }
int fileno(FILE* f) { return ::fileno(f); }
int lock(int, long, long) { return 0; }
int unlock(int, long, long) { return 0; }
int access(const char* name, int) { return ::access(host_path(name).c_str(), F_OK); }
int remove(const char* name) { return std::remove(host_path(name).c_str()); }
int getdisk() { return 2; }
void setdisk(int) {}
char* getcwd(char* buf, int size) { return ::getcwd(buf, size_t(size)); }
int chdir(const char* path) { return ::chdir(host_path(path).c_str()); }
int spawn_shell() {
    pc::Machine& m = pc::machine();
    return m.run_shell ? m.run_shell() : -1;
}

} // namespace dos
