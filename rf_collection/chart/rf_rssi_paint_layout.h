#pragma once

#include "channel_axis_layout.h"

#include <QColor>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <vector>

/// Where everything of the RSSI chart goes, for a widget size and the chart's data: the channel axis with its
/// frame, 40 frequencies and dBm marks (ChannelAxisLayout), the legend, and one bar pair per channel.
/// Pure: tests read it without a display, the widget only draws it.
struct RfRssiPaintLayout : ChannelAxisLayout {
    struct Bar {
        int channel = 0;
        int newest = 0;  ///< dBm
        int maximum = 0; ///< dBm, over the kept scans
        bool advertising = false;
        QRect max_bar; ///< translucent; empty when not drawn
        QRect new_bar; ///< opaque; empty when not drawn
        bool labelled = false;
        Text label; ///< the maximum's absolute value, white, just inside the top of the bar
    };

    struct Input {
        int width = 0;
        int height = 0;
        int min_dbm = -110;
        int max_dbm = -20;
        int start_index = 0;
        int end_index = 39;
        QVector<int> newest;  ///< one value per channel of the range, or empty
        QVector<int> maximum; ///< the same
        /// Height of a frequency label's line in pixels; where slots are narrower, only every n-th
        /// frequency is written so that none overlap (0: all of them).
        int label_extent = 0;
        /// Width of a digit of the value labels in pixels; a value wider than its bar (and the gap
        /// beside it) is not written, so that labels never run into each other (0: always written).
        int digit_width = 0;
    };

    QRect legend_new_blue, legend_new_green, legend_max_blue, legend_max_green;
    Text legend_new_text;  ///< anchor only
    Text legend_max_text;  ///< anchor only
    std::vector<Bar> bars; ///< only for a range the data covers exactly

    static RfRssiPaintLayout compute(const Input& in);
    static bool isAdvertising(int channel) { return channel == 0 || channel == 12 || channel == 39; }

    static const QColor& newestColor(bool advertising);
    static const QColor& maximumColor(bool advertising);
};
