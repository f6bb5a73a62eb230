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

// A DOOR32.SYS of "Test BBS 1.0": the comm type (1 a serial line, 2 telnet),
// the line's handle, 38400 bps, user record 7 with the caller's name and no
// alias, security 20, 45 minutes, ANSI, then the node.
inline std::string Door32Sys(int type, int handle, const std::string& name, int node) {
    return DropFile(11, {{1, std::to_string(type)},
                         {2, std::to_string(handle)},
                         {3, "38400"},
                         {4, "Test BBS 1.0"},
                         {5, "7"},
                         {6, name},
                         {7, ""},
                         {8, "20"},
                         {9, "45"},
                         {10, "1"},
                         {11, std::to_string(node)}});
}

} // namespace testsupport
