// The caller's side of a line to the door: reading what the door sent.
#pragma once

#include <string>

namespace testsupport {

// What descriptor `fd` has ready now, without waiting.
std::string drain(int fd);

// Reads from `fd` into `got` until `text` is there after position `seen`,
// which then moves past it. False after 10 s or at the end of the stream.
bool read_until(int fd, std::string& got, size_t& seen, const std::string& text);

} // namespace testsupport
