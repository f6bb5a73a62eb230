// The caller's side of a line to the door: reading what the door sent, and
// waiting for a door started in a child process to end.
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

// What descriptor `fd` has ready now, without waiting.
std::string drain(int fd);

// Reads from `fd` into `got` until `text` is there after position `seen`,
// which then moves past it. False after 10 s or at the end of the stream.
bool read_until(int fd, std::string& got, size_t& seen, const std::string& text);

// The exit code of child `pid` (-1 when it did not end within 10 s, or ended
// by a signal); `pid` becomes -1 once the child is reaped.
int wait_exit(pid_t& pid);

} // namespace testsupport
