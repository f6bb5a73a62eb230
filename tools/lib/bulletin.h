// The contest for the callers (rtreport --ansi): an 80 by 24 bulletin the BBS
// shows, CP437 with ANSI colour. Names show their control bytes as caret
// escapes (tools/lib/visible.h).
#pragma once

#include "tools/lib/view.h"

#include <string>

namespace tools {

// The bulletin: CP437 with ANSI colour, CR LF line ends, at most 23 lines (the
// 24th row stays free for the BBS's prompt) of at most 79 columns. It clears
// the screen first. The callers by tickets held fill the rows that are left;
// when they do not all fit, the last row says how many more there are.
std::string RenderContestAnsi(const ContestView& v, const ContestSettings* settings, long long now);

} // namespace tools
