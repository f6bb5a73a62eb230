// The chart of tickets issued per day: the days grouped into bars, as the
// page and the bulletin both draw them, and the page's chart itself, an SVG
// picture inside the HTML.
#pragma once

#include "tools/lib/view.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tools {

// Days grouped for a chart of at most `max_bars` bars: each bar the same
// number of days, the last one perhaps fewer.
struct DayBin {
    long long first, last;
    long tickets;
};

std::vector<DayBin> BinDays(const std::vector<DayCount>& days, size_t max_bars, long* days_per_bar);

// A length in percent ("12.500%") and a coordinate in pixels ("12.5") as the
// page's pictures give them.
std::string Pct(double value);
std::string Num(double value);

// The page's chart of tickets per day (v.days must hold a day): two SVG
// pictures side by side in a div, the axis of tickets and the bars.
std::string ChartSvg(const ContestView& v);

} // namespace tools
