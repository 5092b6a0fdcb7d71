#pragma once

#include "channel_axis_layout.h"

#include <QLine>
#include <QRect>

#include <optional>
#include <vector>

/// Where everything of the sweep's chart goes: a panel of PER by channel (0 to 100 %) and, when RSSI is read, a
/// panel of RSSI by channel below it, each on the channel axis of the RSSI chart (ChannelAxisLayout), with its
/// limit as a line across the panel. A channel without a figure (a transmitter sweep, a failed exchange) shows
/// only its result strip. Pure: tests read it without a display, the widget only draws it.
struct RfSweepChartLayout {
    static constexpr int kStrip = 4; ///< height of the pass/fail strip at a column's foot

    struct Point {
        int channel = 0; ///< 0 to 39
        std::optional<double> per;
        std::optional<double> rssi;
        bool pass = false;
    };
    struct Input {
        int width = 0;
        int height = 0;
        std::vector<Point> points;
        std::optional<double> per_max;
        std::optional<double> rssi_min;
        bool rssi = false; ///< draw the RSSI panel
        int rssi_low = -110;
        int rssi_high = -20;
        int label_extent = 0;
    };
    struct Bar {
        int channel = 0;
        bool pass = false;
        QRect bar;   ///< empty when the figure is at the panel's floor or unknown
        QRect strip; ///< the result at the column's foot
    };
    struct Panel {
        ChannelAxisLayout axis;
        std::vector<Bar> bars;
        std::optional<QLine> limit;
    };

    Panel per;
    std::optional<Panel> rssi;

    static RfSweepChartLayout compute(const Input& in);
    /// The height in pixels of `value` on a panel from `low` to `high` that is `height` pixels high, rounded.
    static int heightOf(double value, double low, double high, int height);
};
