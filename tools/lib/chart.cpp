// The chart of tickets issued per day (tools/lib/chart.h).
#include "tools/lib/chart.h"

#include "pc/crt.h"

#include <algorithm>
#include <cstdio>

namespace tools {

std::vector<DayBin> BinDays(const std::vector<DayCount>& days, size_t max_bars,
                            long* days_per_bar) {
    size_t per = days.empty() ? 1 : (days.size() + max_bars - 1) / max_bars;
    std::vector<DayBin> bins;
    for (size_t i = 0; i < days.size(); i += per) {
        DayBin b{days[i].day, days[i].day, 0};
        for (size_t j = i; j < days.size() && j < i + per; ++j) {
            b.tickets += days[j].tickets;
            b.last = days[j].day;
        }
        bins.push_back(b);
    }
    *days_per_bar = long(per);
    return bins;
}

namespace {

// A round step for an axis from 0 to at least `top` with at most 5 steps.
long AxisStep(long top) {
    for (long scale = 1;; scale *= 10)
        for (long m : {1L, 2L, 5L})
            if (m * scale * 5 >= top) return m * scale;
}

} // namespace

std::string Pct(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f%%", value);
    return buf;
}

std::string Num(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

std::string ChartSvg(const ContestView& v) {
    long per = 1;
    std::vector<DayBin> bins = BinDays(v.days, 366, &per);
    long top = 1;
    for (const DayBin& b : bins) top = std::max(top, b.tickets);
    long step = AxisStep(top);
    top = (top + step - 1) / step * step;
    bool years = dos::civil_from_days(v.days.front().day).year !=
                 dos::civil_from_days(v.days.back().day).year;

    // Two pictures side by side: the axis of tickets at a fixed width, and
    // the bars across the rest. Bars are placed in percent of the width and
    // the text in pixels, so the labels keep their size on any screen.
    const int height = 200, top_pad = 10, bottom = 52, plot = height - top_pad - bottom;
    auto y_of = [&](long value) { return top_pad + plot - double(plot) * double(value) / top; };
    std::string out = "<div class=\"chart\">\n";
    out += "<svg class=\"yaxis\" width=\"52\" height=\"" + std::to_string(height) +
           "\" aria-hidden=\"true\">\n";
    out += "<text class=\"axis-title\" transform=\"rotate(-90)\" x=\"-" +
           std::to_string(top_pad + plot / 2) +
           "\" y=\"13\" text-anchor=\"middle\">Tickets</text>\n";
    for (long t = 0; t <= top; t += step)
        out += "<text x=\"46\" y=\"" + Num(y_of(t) + 4) + "\" text-anchor=\"end\">" +
               std::to_string(t) + "</text>\n";
    out += "</svg>\n";
    out += "<svg class=\"plot\" height=\"" + std::to_string(height) +
           "\" role=\"img\" aria-label=\"Tickets issued per day\">\n";
    for (long t = 0; t <= top; t += step)
        out += "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"" + Num(y_of(t)) + "\" y2=\"" +
               Num(y_of(t)) + "\"/>\n";
    double width = 100.0 / double(bins.size());
    double gap = bins.size() <= 62 ? width * 0.2 : 0;
    for (size_t i = 0; i < bins.size(); ++i) {
        const DayBin& b = bins[i];
        std::string when = DayText(b.first);
        if (b.last != b.first) when += " to " + DayText(b.last);
        out += "<rect class=\"bar\" x=\"" + Pct(double(i) * width + gap / 2) + "\" width=\"" +
               Pct(width - gap) + "\" y=\"" + Num(y_of(b.tickets)) + "\" height=\"" +
               Num(y_of(0) - y_of(b.tickets)) + "\"><title>" + when + ": " +
               Plural(b.tickets, "ticket", "tickets") + "</title></rect>\n";
    }
    out += "<line class=\"axis\" x1=\"0\" x2=\"100%\" y1=\"" + Num(y_of(0)) + "\" y2=\"" +
           Num(y_of(0)) + "\"/>\n";
    // At most six labels at even spaces, the first and the last bar always;
    // on a narrow screen only the first, the middle and the last.
    std::vector<size_t> wide, narrow{0};
    size_t labels = std::min<size_t>(bins.size(), 6);
    for (size_t k = 0; k < labels; ++k)
        wide.push_back(labels == 1 ? 0 : k * (bins.size() - 1) / (labels - 1));
    if (bins.size() > 2) narrow.push_back((bins.size() - 1) / 2);
    if (bins.size() > 1) narrow.push_back(bins.size() - 1);
    std::vector<size_t> all = wide;
    all.insert(all.end(), narrow.begin(), narrow.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (size_t i : all) {
        double x = (double(i) + 0.5) * width;
        // The first label starts at the left edge, the last ends at the
        // right one; the others are centred under their bars.
        const char* anchor = "middle";
        std::string at = Pct(x);
        if (bins.size() > 1 && i == 0) {
            anchor = "start";
            at = Pct(0);
        } else if (bins.size() > 1 && i == bins.size() - 1) {
            anchor = "end";
            at = Pct(100);
        }
        bool on_narrow = std::find(narrow.begin(), narrow.end(), i) != narrow.end();
        bool on_wide = std::find(wide.begin(), wide.end(), i) != wide.end();
        std::string cls = on_narrow && on_wide ? ""
                          : on_wide            ? " class=\"wide\""
                                               : " class=\"narrow\"";
        out += "<g" + cls + "><line class=\"axis\" x1=\"" + Pct(x) + "\" x2=\"" + Pct(x) +
               "\" y1=\"" + Num(y_of(0)) + "\" y2=\"" + Num(y_of(0) + 5) + "\"/>";
        out += "<text x=\"" + at + "\" y=\"" + Num(y_of(0) + 19) + "\" text-anchor=\"" + anchor +
               "\">" + DayText(bins[i].first, years) + "</text></g>\n";
    }
    std::string axis = "Day of issue";
    if (per > 1) axis = "Days of issue, " + std::to_string(per) + " days a bar";
    if (!years) axis += " (" + std::to_string(dos::civil_from_days(v.days.front().day).year) + ")";
    out += "<text class=\"axis-title\" x=\"50%\" y=\"" + std::to_string(height - 6) +
           "\" text-anchor=\"middle\">" + axis + "</text>\n";
    out += "</svg>\n</div>\n";
    return out;
}

} // namespace tools
