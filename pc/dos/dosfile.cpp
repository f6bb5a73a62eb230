// The DOS file layer: DOS names on the host file system, streams with DOS
// text mode, sharing modes at open and byte-range locks on handles.
//
// Names. `\` and `/` both separate. "X:" picks a drive, which is the host
// directory the machine maps the letter to, or the host root when unmapped;
// without a letter the current drive is used. A name starting with a
// separator starts at the drive's root; any other name is relative to the
// host working directory on the current drive (to the root on another
// drive). Each part is looked up exactly first and then without regard to
// ASCII letter case; from the first part that does not exist on, the parts
// are used as given, so a new file is created with the name as written.
//
// Streams. Every stream is a glibc cookie stream over one OpenFile, which
// reads with pread and writes through write_to_host() at its own position.
// Binary streams keep the C library's buffer; seeking on a cookie stream
// always empties it, so a seek followed by a read sees what other processes
// wrote. Text streams are unbuffered above the cookie, which keeps its own
// read-ahead and does the translation, so ftell and fseek work in raw file
// offsets as DOS's do.
//
// Sharing and locks: all of it is Linux open-file-description (OFD) locks,
// taken with F_OFD_SETLK (never blocking) and probed with F_OFD_GETLK. OFD
// locks belong to one open of the file, so two handles of the same process
// exclude each other as two DOS handles do, and the kernel drops them when
// the handle is closed or its process dies: a dead node leaves nothing held.
//
// Sharing modes use four reserved bytes far past any real data, at
// kShareBase:
//   kShareBase + 0  "open for reading"   kShareBase + 2  "denies reading"
//   kShareBase + 1  "open for writing"   kShareBase + 3  "denies writing"
// An open first takes a shared (read) lock on each byte that states what it
// does and what it denies, then probes, for each thing it does, the byte
// that denies it, and for each thing it denies, the byte that does it. A
// probe that finds a lock of another open refuses the open (EACCES) and
// closing the descriptor gives the bytes back. Taking before probing means
// two racing opens can at worst both be refused (and retried by the
// caller), never both admitted. Deny-none and compatibility mode deny
// nothing; every plain dos::fopen is a compatibility-mode open.
//
// Byte-range locks are exclusive (write) locks below kShareBase. DOS rules
// that POSIX lacks are kept per handle: a handle may not lock a range that
// overlaps one it already holds, and an unlock must name exactly a range the
// handle locked. Descriptors are opened read-write whenever the file allows
// it, whatever the stream's mode, so that a reading stream can take an
// exclusive lock as on DOS; the stream's mode still limits what it does. If
// only read access is possible, ranges are locked shared; if only write
// access is possible, the open takes no sharing bytes.
#include "pc/crt.h"

#include "board/machine.h"
#include "dos/dosfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr off_t kShareBase = 0x7FFFFFFF00000000;
enum ShareByte : off_t { kOpenRead = 0, kOpenWrite = 1, kDenyRead = 2, kDenyWrite = 3 };
constexpr uint8_t kCtrlZ = 0x1A;
constexpr size_t kReadAhead = 4096;

// ---------------------------------------------------------------- writes

struct WriteFault {
    int error = 0;
    int64_t budget = 0;
    bool kill = false; // set_write_kill
} write_fault;

// The one way bytes reach a file. offset < 0 appends.
ssize_t write_to_host(int fd, const uint8_t* data, size_t n, off_t offset) {
    if (write_fault.error) {
        if (write_fault.budget <= 0) {
            if (write_fault.kill) ::raise(SIGKILL);
            errno = write_fault.error;
            return -1;
        }
        n = size_t(std::min<int64_t>(int64_t(n), write_fault.budget));
    }
    ssize_t r;
    do {
        r = offset < 0 ? ::write(fd, data, n) : ::pwrite(fd, data, n, offset);
    } while (r < 0 && errno == EINTR);
    if (r > 0 && write_fault.error) write_fault.budget -= r;
    // The bytes up to the budget are in the file: stop there.
    if (write_fault.kill && write_fault.budget <= 0) ::raise(SIGKILL);
    return r;
}

// Writes all of [data, data + n) unless the host refuses; returns how much
// went out.
size_t write_all(int fd, const uint8_t* data, size_t n, off_t offset) {
    size_t done = 0;
    while (done < n) {
        ssize_t r =
            write_to_host(fd, data + done, n - done, offset < 0 ? -1 : offset + off_t(done));
        if (r <= 0) break;
        done += size_t(r);
    }
    return done;
}

// ---------------------------------------------------------------- locks

using pc::ofd_lock;

// True when another open holds a lock on the byte.
bool held_elsewhere(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
    return fl.l_type != F_UNLCK;
}

// ---------------------------------------------------------------- files

struct Range {
    long offset, length;
};

class OpenFile {
  public:
    OpenFile(int fd, bool text, bool append, bool fd_writable)
        : fd_(fd), text_(text), append_(append), fd_writable_(fd_writable) {
        if (text_) rbuf_.resize(kReadAhead);
    }
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return fd_; }
    FILE* stream = nullptr;
    std::vector<Range> locks;
    bool fd_writable() const { return fd_writable_; }

    ssize_t read(char* out, size_t n);
    ssize_t write(const char* in, size_t n);
    int seek(off64_t* offset, int whence);
    int close() {
        int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

  private:
    // Reads more after the unconsumed bytes: 1, 0 at the end, -1 on error.
    int fill_keeping_rest();
    off_t pos() const { return rbase_ + off_t(rpos_); }
    void drop_read_ahead() {
        rbase_ = pos();
        rpos_ = rlen_ = 0;
    }

    int fd_;
    bool text_, append_, fd_writable_;
    // rbuf_ holds raw bytes [rbase_, rbase_ + rlen_) of the file, of which
    // the first rpos_ are consumed (text streams only; a binary stream's
    // position is rbase_).
    std::vector<uint8_t> rbuf_;
    off_t rbase_ = 0;
    size_t rpos_ = 0, rlen_ = 0;
    bool at_ctrl_z_ = false;
    bool half_crlf_ = false; // a text write's CR went out without its LF
};

int OpenFile::fill_keeping_rest() {
    size_t keep = rlen_ - rpos_;
    std::memmove(rbuf_.data(), rbuf_.data() + rpos_, keep);
    rbase_ += off_t(rpos_);
    rpos_ = 0;
    rlen_ = keep;
    ssize_t r;
    do {
        r = ::pread(fd_, rbuf_.data() + keep, rbuf_.size() - keep, rbase_ + off_t(keep));
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return int(r);
    rlen_ += size_t(r);
    return 1;
}

ssize_t OpenFile::read(char* out, size_t n) {
    if (!text_) {
        ssize_t r;
        do r = ::pread(fd_, out, n, rbase_);
        while (r < 0 && errno == EINTR);
        if (r > 0) rbase_ += r;
        return r;
    }
    if (at_ctrl_z_) return 0;
    size_t o = 0;
    while (o < n) {
        if (rpos_ == rlen_) {
            int r = fill_keeping_rest();
            if (r < 0 && o == 0) return -1;
            if (r <= 0) break;
        }
        // A stretch of bytes that are neither CR nor Ctrl-Z goes across as
        // it is, in one copy.
        const uint8_t* from = rbuf_.data() + rpos_;
        size_t plain = std::min(n - o, rlen_ - rpos_);
        if (const void* cr = std::memchr(from, '\r', plain))
            plain = size_t(static_cast<const uint8_t*>(cr) - from);
        if (const void* z = std::memchr(from, kCtrlZ, plain))
            plain = size_t(static_cast<const uint8_t*>(z) - from);
        if (plain > 0) {
            std::memcpy(out + o, from, plain);
            o += plain;
            rpos_ += plain;
            continue;
        }
        uint8_t c = rbuf_[rpos_];
        if (c == kCtrlZ) {
            at_ctrl_z_ = true;
            break;
        }
        if (c == '\r') {
            if (rpos_ + 1 == rlen_) fill_keeping_rest();
            if (rpos_ + 1 < rlen_ && rbuf_[rpos_ + 1] == '\n') {
                out[o++] = '\n';
                rpos_ += 2;
                continue;
            }
        }
        out[o++] = char(c);
        ++rpos_;
    }
    return ssize_t(o);
}

ssize_t OpenFile::write(const char* in, size_t n) {
    drop_read_ahead();
    at_ctrl_z_ = false;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(in);
    off_t at = append_ ? -1 : rbase_;
    size_t consumed = 0;
    if (!text_) {
        consumed = write_all(fd_, src, n, at);
        rbase_ = append_ ? ::lseek(fd_, 0, SEEK_CUR) : rbase_ + off_t(consumed);
        return ssize_t(consumed);
    }
    // Text: LF goes out as CR LF, in chunks.
    uint8_t out[2048];
    while (consumed < n) {
        size_t used = 0, len = 0;
        bool lf_only_first = half_crlf_ && src[consumed] == '\n';
        if (lf_only_first) {
            out[len++] = '\n';
            used = 1;
        }
        half_crlf_ = false;
        while (consumed + used < n && len + 2 <= sizeof out) {
            uint8_t c = src[consumed + used++];
            if (c == '\n') out[len++] = '\r';
            out[len++] = c;
        }
        size_t put = write_all(fd_, out, len, at);
        rbase_ = append_ ? ::lseek(fd_, 0, SEEK_CUR) : rbase_ + off_t(put);
        at = append_ ? -1 : rbase_;
        if (put == len) {
            consumed += used;
            continue;
        }
        // A short write: count the source bytes whose translation went out
        // whole; a CR that went out without its LF is remembered so that
        // the caller's retry of that LF does not write a second CR.
        size_t o = 0, i = 0;
        for (; i < used; ++i) {
            size_t w = src[consumed + i] == '\n' && !(i == 0 && lf_only_first) ? 2 : 1;
            if (o + w > put) {
                half_crlf_ = w == 2 && o + 1 == put;
                break;
            }
            o += w;
        }
        consumed += i;
        break;
    }
    return ssize_t(consumed);
}

int OpenFile::seek(off64_t* offset, int whence) {
    off_t base;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = pos(); break;
    case SEEK_END: {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return -1;
        base = st.st_size;
        break;
    }
    default: errno = EINVAL; return -1;
    }
    off_t target = base + off_t(*offset);
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    // Telling the position (SEEK_CUR 0) keeps the read-ahead; any other seek
    // drops it so that what follows is read from the file.
    if (whence != SEEK_CUR || *offset != 0) {
        rbase_ = target;
        rpos_ = rlen_ = 0;
        at_ctrl_z_ = false;
        half_crlf_ = false;
    }
    *offset = target;
    return 0;
}

// The files open through this layer, by handle and by stream. The tables are
// never destroyed: the C library flushes streams left open after static
// destructors have run, and that goes through the cookies.
std::map<int, OpenFile*>& handles() {
    static auto* m = new std::map<int, OpenFile*>;
    return *m;
}
std::map<FILE*, OpenFile*>& streams() {
    static auto* m = new std::map<FILE*, OpenFile*>;
    return *m;
}

OpenFile* file_of(int handle) {
    auto it = handles().find(handle);
    return it == handles().end() ? nullptr : it->second;
}

ssize_t cookie_read(void* c, char* buf, size_t n) {
    return static_cast<OpenFile*>(c)->read(buf, n);
}
ssize_t cookie_write(void* c, const char* buf, size_t n) {
    ssize_t r = static_cast<OpenFile*>(c)->write(buf, n);
    return r < 0 ? 0 : r;
}
int cookie_seek(void* c, off64_t* offset, int whence) {
    return static_cast<OpenFile*>(c)->seek(offset, whence);
}
int cookie_close(void* c) {
    auto* f = static_cast<OpenFile*>(c);
    handles().erase(f->fd());
    streams().erase(f->stream);
    int r = f->close();
    delete f;
    return r;
}

// ---------------------------------------------------------------- names

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    return *a == *b;
}

std::string join(const std::string& dir, const std::string& part) {
    if (dir.empty()) return part;
    if (dir.back() == '/') return dir + part;
    return dir + "/" + part;
}

// The entry of `dir` named `part` without regard to case; the smallest such
// name when there are several, so the choice does not depend on the
// directory's order.
bool find_ignoring_case(const std::string& dir, const std::string& part, std::string& found) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool any = false;
    while (struct dirent* e = ::readdir(d)) {
        if (!same_ignoring_case(e->d_name, part.c_str())) continue;
        if (!any || found > e->d_name) found = e->d_name;
        any = true;
    }
    ::closedir(d);
    return any;
}

int current_drive() {
    return pc::machine().config().current_drive;
}

std::string drive_root(char letter) {
    const auto& drives = pc::machine().config().drives;
    auto it = drives.find(letter);
    return it == drives.end() || it->second.empty() ? std::string("/") : it->second;
}

// ---------------------------------------------------------------- modes

struct OpenMode {
    bool read = false, write = false, create = false, truncate = false, append = false;
    bool text = false;
    std::string cookie_mode;
};

bool parse_mode(const char* mode, OpenMode& m) {
    char kind = mode[0];
    bool plus = false;
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == '+')
            plus = true;
        else if (*p == 't')
            m.text = true;
    }
    switch (kind) {
    case 'r': m.read = true; break;
    case 'w': m.write = m.create = m.truncate = true; break;
    case 'a': m.write = m.create = m.append = true; break;
    default: return false;
    }
    if (plus) m.read = m.write = true;
    m.cookie_mode = std::string(1, kind) + (plus ? "+" : "");
    return true;
}

bool access_refused(int err) {
    return err == EACCES || err == EROFS || err == ETXTBSY || err == EPERM;
}

// Takes the sharing bytes for an open that reads and/or writes and denies
// what `shflag` says, then checks that no other open conflicts.
bool take_sharing(int fd, const OpenMode& m, int shflag) {
    bool deny_read = shflag == dos::SH_DENYRW || shflag == dos::SH_DENYRD;
    bool deny_write = shflag == dos::SH_DENYRW || shflag == dos::SH_DENYWR;
    struct Claim {
        bool on;
        off_t mine, theirs;
    } claims[] = {
        {m.read, kOpenRead, kDenyRead},
        {m.write, kOpenWrite, kDenyWrite},
        {deny_read, kDenyRead, kOpenRead},
        {deny_write, kDenyWrite, kOpenWrite},
    };
    for (const Claim& c : claims)
        if (c.on && ofd_lock(fd, F_RDLCK, kShareBase + c.mine, 1) != 0) return false;
    for (const Claim& c : claims)
        if (c.on && held_elsewhere(fd, kShareBase + c.theirs)) return false;
    return true;
}

} // namespace

namespace pc {

int ofd_lock(int fd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return ::fcntl(fd, F_OFD_SETLK, &fl);
}

bool host_has_ofd_locks(const char* dir) {
    // A file nobody else sees, on the file system of `dir`: an unnamed one
    // where the file system makes those, else a named one that is unlinked
    // at once. Only where neither can be made (a directory that cannot be
    // written, in which no contest file could be made either) does the
    // probe fall back to the system's temporary directory.
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = std::string(dir) + "/.raffleton-lock-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
    }
    FILE* spare = fd < 0 ? std::tmpfile() : nullptr;
    if (spare) fd = ::fileno(spare);
    if (fd < 0) return false;
    bool ok = ofd_lock(fd, F_RDLCK, kShareBase, 1) == 0 && ofd_lock(fd, F_WRLCK, 0, 1) == 0 &&
              !held_elsewhere(fd, kShareBase);
    if (spare)
        std::fclose(spare);
    else
        ::close(fd);
    return ok;
}

bool read_host_file(const std::string& path, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return n == 0;
}

void set_write_fault(int error, int64_t budget) {
    write_fault = {error, budget};
}
void clear_write_fault() {
    write_fault = {};
}
void set_write_kill(int64_t budget) {
    write_fault = {EIO, budget, true};
}

} // namespace pc

namespace dos {

std::string host_path(const char* name) {
    int drive = current_drive();
    if (std::isalpha(uint8_t(name[0])) && name[1] == ':') {
        drive = std::toupper(uint8_t(name[0])) - 'A';
        name += 2;
    }
    std::string rest = name;
    std::replace(rest.begin(), rest.end(), '\\', '/');
    bool absolute = !rest.empty() && rest[0] == '/';
    std::string path;
    if (absolute || drive != current_drive()) path = drive_root(char('A' + drive));

    bool missing = false;
    size_t i = 0;
    while (i < rest.size()) {
        size_t end = rest.find('/', i);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(i, end - i);
        i = end + 1;
        if (part.empty()) continue;
        std::string exact = join(path, part);
        struct stat st;
        std::string found;
        if (missing || part == "." || part == ".." || ::lstat(exact.c_str(), &st) == 0) {
            path = exact;
        } else if (find_ignoring_case(path, part, found)) {
            path = join(path, found);
        } else {
            missing = true;
            path = exact;
        }
    }
    if (path.empty() && absolute) path.assign(1, '/');
    return path;
}

FILE* fopen(const char* name, const char* mode) {
    return fsopen(name, mode, SH_COMPAT);
}

namespace {

// The permission bits a new file of the door is made with, before the
// process's umask: 0666 for most, and for a file that holds callers'
// addresses 0600, or 0640 in a directory with its set-group-ID bit, whose
// group the new file takes and may read.
mode_t creation_mode(const std::string& path, bool private_file) {
    if (!private_file) return 0666;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && (st.st_mode & S_ISGID) ? 0640 : 0600;
}

FILE* open_stream(const char* name, const char* mode, int shflag, bool private_file) {
    OpenMode m;
    if (!parse_mode(mode, m) || (shflag & ~0x70) != 0 || shflag > SH_DENYNO) {
        errno = EINVAL;
        return nullptr;
    }
    std::string path = host_path(name);
    int extra = O_CLOEXEC | (m.create ? O_CREAT : 0) | (m.append ? O_APPEND : 0);
    mode_t perms = m.create ? creation_mode(path, private_file) : 0666;
    int fd = ::open(path.c_str(), O_RDWR | extra, perms);
    bool fd_readable = true, fd_writable = true;
    if (fd < 0 && access_refused(errno)) {
        if (m.write) {
            fd = ::open(path.c_str(), O_WRONLY | extra, perms);
            fd_readable = false;
        } else {
            fd = ::open(path.c_str(), O_RDONLY | extra, perms);
            fd_writable = false;
        }
    }
    if (fd < 0) {
        if (errno == ENOTDIR) errno = ENOENT;
        if (errno == EISDIR) errno = EACCES;
        return nullptr;
    }
    auto* file = new OpenFile(fd, m.text, m.append, fd_writable);
    auto fail = [&](int err) -> FILE* {
        delete file;
        errno = err;
        return nullptr;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return fail(EACCES);
    if (fd_readable && !take_sharing(fd, m, shflag)) return fail(EACCES);
    if (m.truncate && ::ftruncate(fd, 0) != 0) return fail(errno);

    cookie_io_functions_t io{cookie_read, cookie_write, cookie_seek, cookie_close};
    FILE* f = ::fopencookie(file, m.cookie_mode.c_str(), io);
    if (!f) return fail(ENOMEM);
    if (m.text) std::setvbuf(f, nullptr, _IONBF, 0);
    if (m.append) std::fseek(f, 0, SEEK_END);
    file->stream = f;
    handles()[fd] = file;
    streams()[f] = file;
    return f;
}

} // namespace

FILE* fsopen(const char* name, const char* mode, int shflag) {
    return open_stream(name, mode, shflag, false);
}

FILE* fsopen_private(const char* name, const char* mode, int shflag) {
    return open_stream(name, mode, shflag, true);
}

int fclose(FILE* f) {
    return std::fclose(f);
}

int fileno(FILE* f) {
    auto it = streams().find(f);
    return it == streams().end() ? ::fileno(f) : it->second->fd();
}

int lock(int handle, long offset, long length) {
    OpenFile* f = file_of(handle);
    if (!f) {
        errno = EBADF;
        return -1;
    }
    if (offset < 0 || length <= 0 || offset > kShareBase - length) {
        errno = EINVAL;
        return -1;
    }
    for (const Range& r : f->locks)
        if (offset < r.offset + r.length && r.offset < offset + length) {
            errno = EACCES;
            return -1;
        }
    short type = f->fd_writable() ? F_WRLCK : F_RDLCK;
    if (ofd_lock(handle, type, offset, length) != 0) {
        errno = EACCES;
        return -1;
    }
    f->locks.push_back({offset, length});
    return 0;
}

int unlock(int handle, long offset, long length) {
    OpenFile* f = file_of(handle);
    if (!f) {
        errno = EBADF;
        return -1;
    }
    auto it = std::find_if(f->locks.begin(), f->locks.end(), [&](const Range& r) {
        return r.offset == offset && r.length == length;
    });
    if (it == f->locks.end()) {
        errno = EACCES;
        return -1;
    }
    if (ofd_lock(handle, F_UNLCK, offset, length) != 0) return -1;
    f->locks.erase(it);
    return 0;
}

int access(const char* name, int mode) {
    int how = F_OK;
    if (mode & 2) how |= W_OK;
    if (mode & 4) how |= R_OK;
    if (::access(host_path(name).c_str(), how) == 0) return 0;
    if (errno == ENOTDIR) errno = ENOENT;
    return -1;
}

int remove(const char* name) {
    if (::unlink(host_path(name).c_str()) == 0) return 0;
    if (errno == ENOTDIR) errno = ENOENT;
    if (errno == EISDIR || errno == EPERM) errno = EACCES;
    return -1;
}

int link(const char* existing, const char* name) {
    if (::link(host_path(existing).c_str(), host_path(name).c_str()) == 0) return 0;
    if (errno == ENOTDIR) errno = ENOENT;
    return -1;
}

long getpid() {
    return long(::getpid());
}

int chsize(int handle, long size) {
    if (!file_of(handle) || size < 0) {
        errno = size < 0 ? EINVAL : EBADF;
        return -1;
    }
    int r;
    do r = ::ftruncate(handle, off_t(size));
    while (r < 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
}

int getdisk() {
    return current_drive();
}

void setdisk(int drive) {
    if (drive >= 0 && drive < 26) pc::machine().config().current_drive = drive;
}

// The host working directory as "X:\DIR\SUB": under the current drive when
// its root holds it, else under the mapped drive with the longest root that
// does, else under an unmapped letter (the host root). dos::chdir of the
// result goes back to the same directory.
char* getcwd(char* buf, int size) {
    char host[4096];
    if (!::getcwd(host, sizeof host)) return nullptr;
    std::string cwd = host;
    auto rest_under = [&](std::string root, std::string& rest) {
        while (!root.empty() && root.back() == '/') root.pop_back();
        if (cwd == root || root.empty()) {
            rest = cwd.substr(root.size());
            return true;
        }
        if (cwd.compare(0, root.size() + 1, root + "/") != 0) return false;
        rest = cwd.substr(root.size());
        return true;
    };
    const auto& drives = pc::machine().config().drives;
    std::string rest;
    int letter = -1;
    if (rest_under(drive_root(char('A' + current_drive())), rest)) {
        letter = current_drive();
    } else {
        size_t best = 0;
        for (const auto& [l, dir] : drives) {
            std::string r;
            if (dir.size() > best && rest_under(dir, r)) {
                best = dir.size();
                letter = l - 'A';
                rest = r;
            }
        }
        for (int i = 0; letter < 0 && i < 26; ++i) {
            int l = (i + 2) % 26; // C: first
            if (!drives.count(char('A' + l))) {
                letter = l;
                rest = cwd;
            }
        }
        if (letter < 0) {
            errno = ENOENT;
            return nullptr;
        }
    }
    std::string dos_form = std::string(1, char('A' + letter)) + ":" + (rest.empty() ? "/" : rest);
    std::replace(dos_form.begin(), dos_form.end(), '/', '\\');
    if (size <= 0 || dos_form.size() + 1 > size_t(size)) {
        errno = ERANGE;
        return nullptr;
    }
    if (!buf) buf = static_cast<char*>(std::malloc(size_t(size)));
    if (!buf) return nullptr;
    std::memcpy(buf, dos_form.c_str(), dos_form.size() + 1);
    return buf;
}

int chdir(const char* path) {
    if (!*path) {
        errno = ENOENT;
        return -1;
    }
    if (::chdir(host_path(path).c_str()) == 0) return 0;
    if (errno == ENOTDIR) errno = ENOENT;
    return -1;
}

int spawn_shell() {
    pc::Machine& m = pc::machine();
    return m.run_shell ? m.run_shell() : -1;
}

} // namespace dos
