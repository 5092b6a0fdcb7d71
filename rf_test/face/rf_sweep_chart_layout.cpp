/*
 * Turns sweep points into chart geometry without touching a display. compute gives the PER panel
 * the full height, or only the top half when RSSI is drawn. panelOf lays one panel out on a
 * ChannelAxisLayout moved down to its top. It adds a bar and a result strip for each point on the
 * axis, and a limit line when the limit lies within range.
 */
#include "rf_sweep_chart_layout.h"

#include <algorithm>
#include <cmath>

int RfSweepChartLayout::heightOf(double value, double low, double high, int height) {
    // A range with no span is all or nothing: the full height when value reaches high, otherwise
    // 0.
    if (high <= low)
        return value >= high ? height : 0;
    // The share of the range is clamped to 0..1. A PER of 25 on 0..100 in 200 pixels gives 50. An
    // RSSI of -130 on -110..-20 clamps to 0 and gives no bar.
    const double share = std::clamp((value - low) / (high - low), 0.0, 1.0);
    return static_cast<int>(std::lround(share * height));
}

namespace {

RfSweepChartLayout::Panel panelOf(const RfSweepChartLayout::Input& in, int top, int height, double low, double high,
                                  bool rssi) {
    RfSweepChartLayout::Panel panel;
    panel.axis = ChannelAxisLayout::computeAxis(
        {in.width, height, static_cast<int>(low), static_cast<int>(high), in.label_extent});
    panel.axis.translate(QPoint(0, top));
    for (const RfSweepChartLayout::Point& p : in.points) {
        // Points off the 0..CHANNELS-1 axis are dropped, so they get neither bar nor strip.
        if (p.channel < 0 || p.channel >= ChannelAxisLayout::CHANNELS)
            continue;
        const QRect& col = panel.axis.columns[static_cast<size_t>(p.channel)];
        RfSweepChartLayout::Bar b;
        b.channel = p.channel;
        b.pass = p.pass;
        const int foot = col.bottom() + 1;
        b.strip = QRect(col.left(), foot - RfSweepChartLayout::kStrip, col.width(), RfSweepChartLayout::kStrip);
        const std::optional<double> value = rssi ? p.rssi : p.per;
        if (value) {
            const int h = RfSweepChartLayout::heightOf(*value, low, high, col.height());
            if (h > 0)
                b.bar = QRect(col.left(), foot - h, col.width(), h);
        }
        panel.bars.push_back(b);
    }
    const std::optional<double> limit = rssi ? in.rssi_min : in.per_max;
    // A limit outside the panel's range draws no line.
    if (limit && *limit >= low && *limit <= high) {
        const QRect& f = panel.axis.frame;
        const int y = f.bottom() + 1 - RfSweepChartLayout::heightOf(*limit, low, high, f.height());
        panel.limit = QLine(f.left(), y, f.right(), y);
    }
    return panel;
}

} // namespace

RfSweepChartLayout RfSweepChartLayout::compute(const Input& in) {
    RfSweepChartLayout l;
    // Example: a height of 241 with RSSI gives the PER panel 120 pixels from the top, and the RSSI
    // panel the remaining 121 starting at y 120.
    const int per_height = in.rssi ? in.height / 2 : in.height;
    l.per = panelOf(in, 0, per_height, 0, 100, false);
    if (in.rssi)
        l.rssi = panelOf(in, per_height, in.height - per_height, in.rssi_low, in.rssi_high, true);
    return l;
}
