// The presence file: a record for each node that has the contest files open,
// which the node holds under a lock until it lets the files go. A record
// whose node is alive and has the file open, but whose lock another node
// cannot see, says that the locks of this directory do not reach between
// the nodes, whatever the file system is called.
//
// A record is 64 bytes, little-endian, all zero when free:
//   0  4  process id            4  8  the process's start, in clock ticks
//  12  8  when it was taken     20 16  the host's boot id
//  36 28  the host's name, NUL-padded
//
// Only a node of this machine (the same host name and boot) can be asked
// after: it is alive when its process runs, started when the record says
// (a pid used again is another process), and has the presence file open
// now. Asking that much matters: a network file system may show a record
// for a moment after its node gave it back and let go of the file. A record
// of another machine is taken as free when it is not locked; there the mount
// table (sharedfs.cpp) is what tells a file system that keeps locks local.
// A node gives its record back (zeroed, then the lock dropped with the
// file) when it closes the contest files and when its process exits.
//
// The file is read and written with the host's own calls, not the DOS
// streams: it is the machine's business, not a contest file.
#include "pc/crt.h"

#include "dos/dosfile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t kRecord = 64;

struct Claim {
    uint32_t pid = 0;
    uint64_t started = 0;
    int64_t taken = 0;
    uint8_t boot[16] = {};
    char host[28] = {};
};

uint64_t get(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

void put(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

void encode(const Claim& c, uint8_t out[kRecord]) {
    std::memset(out, 0, kRecord);
    put(out, c.pid, 4);
    put(out + 4, c.started, 8);
    put(out + 12, uint64_t(c.taken), 8);
    std::memcpy(out + 20, c.boot, 16);
    std::memcpy(out + 36, c.host, 28);
}

Claim decode(const uint8_t in[kRecord]) {
    Claim c;
    c.pid = uint32_t(get(in, 4));
    c.started = get(in + 4, 8);
    c.taken = int64_t(get(in + 12, 8));
    std::memcpy(c.boot, in + 20, 16);
    std::memcpy(c.host, in + 36, 27);
    return c;
}

// The start of a process in clock ticks since boot (field 22 of its stat
// line), 0 when it is gone or a zombie.
uint64_t process_start(uint32_t pid) {
    std::string line;
    if (!pc::read_host_file("/proc/" + std::to_string(pid) + "/stat", line) || line.empty())
        return 0;
    size_t paren = line.rfind(')');
    if (paren == std::string::npos) return 0;
    // The fields after the name, from the state (field 3) on, split at spaces.
    std::string field;
    size_t at = paren + 1;
    for (int n = 3; n <= 22; ++n) {
        size_t from = line.find_first_not_of(" \n", at);
        if (from == std::string::npos) return 0;
        at = line.find_first_of(" \n", from);
        field = line.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (n == 3 && (field == "Z" || field == "X")) return 0;
    }
    return std::strtoull(field.c_str(), nullptr, 10);
}

Claim this_node() {
    Claim c;
    c.pid = uint32_t(::getpid());
    c.started = process_start(c.pid);
    c.taken = int64_t(std::time(nullptr));
    std::string id;
    pc::read_host_file("/proc/sys/kernel/random/boot_id", id);
    id = id.substr(0, id.find('\n'));
    for (size_t i = 0, b = 0; i + 1 < id.size() && b < 16; ++i) {
        if (id[i] == '-') continue;
        c.boot[b++] = uint8_t(std::strtoul(id.substr(i, 2).c_str(), nullptr, 16));
        ++i;
    }
    ::gethostname(c.host, sizeof c.host - 1);
    return c;
}

bool same_machine(const Claim& a, const Claim& b) {
    return std::memcmp(a.boot, b.boot, 16) == 0 && std::strncmp(a.host, b.host, 28) == 0;
}

// Whether process `pid` has the file `file` (a descriptor of it) open.
bool has_open(uint32_t pid, int file) {
    struct stat want;
    if (::fstat(file, &want) != 0) return false;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (struct dirent* e = ::readdir(d)) {
        struct stat st;
        if (e->d_name[0] == '.') continue;
        if (::stat((dir + "/" + e->d_name).c_str(), &st) == 0 && st.st_dev == want.st_dev &&
            st.st_ino == want.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool alive_here(const Claim& c, const Claim& me, int file) {
    return same_machine(c, me) && c.started != 0 && process_start(c.pid) == c.started &&
           has_open(c.pid, file);
}

int try_lock(int fd, short type, off_t at) {
    return pc::ofd_lock(fd, type, at, kRecord);
}

bool read_record(int fd, off_t at, uint8_t out[kRecord]) {
    return ::pread(fd, out, size_t(kRecord), at) == ssize_t(kRecord);
}

// This process's record: the presence file and the place in it.
struct Held {
    int fd = -1;
    off_t at = 0;
    pid_t owner = 0;
} held;

void leave_at_exit() {
    dos::presence_leave();
}

} // namespace

namespace dos {

std::string presence_enter(const char* name) {
    presence_leave();
    static bool hooked = false;
    if (!hooked) {
        std::atexit(leave_at_exit);
        hooked = true;
    }
    std::string path = host_path(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return ""; // nothing to tell by: the contest files say the rest
    struct stat st;
    off_t records = ::fstat(fd, &st) == 0 ? st.st_size / kRecord : 0;
    Claim me = this_node();
    off_t mine = -1;
    std::string problem;
    uint8_t rec[kRecord];
    for (off_t i = 0; i < records && problem.empty(); ++i) {
        off_t at = i * kRecord;
        // Locked by another node: that node is there, and its lock is seen.
        if (try_lock(fd, F_WRLCK, at) != 0) continue;
        bool have = read_record(fd, at, rec);
        Claim c = decode(rec);
        if (have && c.pid != 0 && alive_here(c, me, fd)) {
            char pid[16];
            std::snprintf(pid, sizeof pid, "%u", unsigned(c.pid));
            std::string type = pc::file_system_of(path);
            problem = (type.empty() ? std::string("a file system") : type) +
                      ", which does not share locks between machines: node process " + pid +
                      " holds its place in " + name + " under a lock that does not show here";
        } else if (mine < 0) {
            mine = at; // free, or left by a node that is gone: taken
            continue;
        }
        try_lock(fd, F_UNLCK, at);
    }
    for (off_t at = records * kRecord; mine < 0 && problem.empty(); at += kRecord)
        if (try_lock(fd, F_WRLCK, at) == 0) mine = at;
    if (!problem.empty()) {
        ::close(fd); // which drops every lock taken here
        return problem;
    }
    encode(me, rec);
    if (::pwrite(fd, rec, size_t(kRecord), mine) != ssize_t(kRecord)) {
        ::close(fd);
        return "";
    }
    held = {fd, mine, ::getpid()};
    return "";
}

void presence_leave() {
    if (held.fd < 0) return;
    // A child that shares the parent's open file gives the parent's record
    // nothing back: it only lets go of its own copy of the descriptor.
    if (held.owner == ::getpid()) {
        uint8_t zero[kRecord] = {};
        if (::pwrite(held.fd, zero, size_t(kRecord), held.at) != ssize_t(kRecord)) {
            // The record stays; its lock goes with the file, and a node that
            // finds it so takes it as left by a node that is gone.
        }
    }
    ::close(held.fd);
    held = {};
}

} // namespace dos
