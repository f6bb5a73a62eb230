// The contest at a glance for the sysop (rtreport --html): one HTML document
// with its style and its pictures inside, no script and nothing loaded from
// anywhere else. Names show their control bytes as CP437 glyphs
// (tools/lib/visible.h).
#pragma once

#include "tools/lib/view.h"

#include <string>

namespace tools {

// The page. `settings` is null when no configuration is named; `now` is when
// the page is made.
std::string RenderContestHtml(const ContestView& v, const ContestSettings* settings, long long now);

} // namespace tools
