// Drop files as the BBSes write them, for the tests that start the door on
// one: numbered text lines, the ones a test cares about given, every other
// line a filler.
#pragma once

#include <map>
#include <string>

namespace testsupport {

// `count` lines, line n (from 1) holding lines[n] or else `fill`, each ended
// with `eol`.
inline std::string DropFile(int count, const std::map<int, std::string>& lines,
                            const std::string& fill = "0", const std::string& eol = "\r\n") {
    std::string s;
    for (int n = 1; n <= count; ++n) {
        auto it = lines.find(n);
        s += (it == lines.end() ? fill : it->second) + eol;
    }
    return s;
}

// A DOOR.SYS of the short 36-line layout: the port on line 1, the rate on
// line 2, the caller's name on line 10, the alias on line 36, and so on.
inline std::string DoorSys(const std::map<int, std::string>& lines) {
    return DropFile(36, lines);
}

} // namespace testsupport
