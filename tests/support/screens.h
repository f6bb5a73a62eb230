// What the caller sees against what the sysop sees, cell by cell. The bytes
// the caller received are rendered on a VT-class terminal (libvterm, 80 by
// 24, as callers' terminal programs are); the sysop's screen is read from its
// tmux pane with its colours and rendered the same way. The door's window is
// rows 1 to 23 on both.
#pragma once

#include "tests/support/caller.h"
#include "tests/support/tmux.h"

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The cells of a screen row by row, and its cursor (1-based).
struct Picture {
    std::vector<std::vector<CallerScreen::Cell>> cells; // [row - 1][col - 1]
    int row = 0, col = 0;
};

// The caller's terminal of 80 by 24 after `before` (what the BBS left on it)
// and then `received`, the door's bytes: CP437 as a BBS that translates for
// its door sends them on, or (raw_utf8) a UTF-8 terminal's bytes fed as they
// arrived.
Picture CallerPicture(std::string_view received, std::string_view before = "",
                      Emulation emulation = Emulation::Vt, bool raw_utf8 = false);

// The sysop's screen, 80 by 25, as its tmux pane shows it.
Picture SysopPicture(const TmuxSession& tmux);

// Rows 1 to `rows` of two pictures, cell by cell. Two cells agree when both
// are blank on the same background, or show the same character in the same
// colours (blinking or not alike).
struct Comparison {
    int differing = 0;
    bool cursor_same = false;
    std::string first; // the first cell that differs, described
    // Both pictures and a map of the differing cells, for a failure message.
    std::string report;
};
Comparison Compare(const Picture& caller, const Picture& sysop, int rows = 23);

} // namespace testsupport
