// Starting the built door as a BBS does, for the benchmarks that drive it:
// the caller's connection as descriptor 3, no terminal, in a node directory.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <vector>

// In a child of fork(): makes `door_end` descriptor 3 (closing `caller_end`,
// which the door must not hold), points the standard streams at /dev/null,
// enters `dir` and runs `argv` (argv[0] the door's path, null-terminated).
[[noreturn]] inline void ExecDoorChild(int door_end, int caller_end, const char* dir,
                                       const std::vector<const char*>& argv) {
    if (caller_end != 3) close(caller_end);
    dup2(door_end, 3);
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir) != 0) _exit(127);
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
}
