// Host-side services of the DOS file layer (pc/crt.h): whether the host can
// give DOS sharing and locks, and write-fault injection for tests.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace pc {

// True when the file system of host directory `dir` gives open-file-
// description locks, which the DOS sharing modes and byte-range locks stand
// on. The machine's file-sharing probe (INT 2Fh AX=1000h) answers
// "installed" only then; it is asked of the directory the door runs in,
// where its contest files are.
bool host_has_ofd_locks(const char* dir);

// An open-file-description lock (F_OFD_SETLK, never waiting) of `type`
// (F_RDLCK, F_WRLCK, F_UNLCK) on bytes start .. start + len - 1: 0, or -1
// with errno set.
int ofd_lock(int fd, short type, off_t start, off_t len);

// The whole of host file `path` into `out` (a /proc file too, whose size
// stat does not tell): false when it cannot be opened or read. Plain reads,
// so that the door needs no stream library for the few host files it reads.
bool read_host_file(const std::string& path, std::string& out);

// The type of the file system that holds host path `path`, as the mount
// table names it ("ext4", "fuse.sshfs"); empty when it cannot be told.
std::string file_system_of(const std::string& path);

// Every write of a stream opened by dos::fopen or dos::fsopen goes through one
// function. While a fault is set, that function lets `budget` more bytes
// reach the file and then fails each write with errno `error` (ENOSPC, EIO,
// ...); the write that crosses the budget is short. error 0 clears it.
void set_write_fault(int error, int64_t budget = 0);
void clear_write_fault();
// A stop instead of a failure: once `budget` more bytes have reached the
// file, the process is killed (SIGKILL) in the write that reaches it, as a
// power cut or a kill would stop it there. For a test's child process.
void set_write_kill(int64_t budget);

// Sets a write fault for the life of the object.
class ScopedWriteFault {
  public:
    explicit ScopedWriteFault(int error, int64_t budget = 0) { set_write_fault(error, budget); }
    ~ScopedWriteFault() { clear_write_fault(); }
    ScopedWriteFault(const ScopedWriteFault&) = delete;
    ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
};

} // namespace pc
