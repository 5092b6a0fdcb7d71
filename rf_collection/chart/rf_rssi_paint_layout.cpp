/*
 * Computes the RSSI chart's geometry from an Input: the inherited channel axis first, then two
 * legend groups of colour blocks and text anchors (the newest group at the frame's left, the
 * maximum group from its middle), then one Bar per channel of the range. Bars stand on the line
 * just below the frame's bottom edge, with heights from barHeight. Advertising channels are green
 * and the others blue; maximum colours are the same hues, translucent.
 */
#include "rf_rssi_paint_layout.h"

#include <algorithm>
#include <cmath>

const QColor& RfRssiPaintLayout::newestColor(bool advertising) {
    static const QColor blue(0, 0, 255), green(0, 200, 0);
    return advertising ? green : blue;
}

const QColor& RfRssiPaintLayout::maximumColor(bool advertising) {
    static const QColor blue(0, 0, 255, 100), green(0, 200, 0, 100);
    return advertising ? green : blue;
}

RfRssiPaintLayout RfRssiPaintLayout::compute(const Input& in) {
    RfRssiPaintLayout l;
    // The axis part (frame, columns) must be filled first: the legend and bars are placed from it.
    static_cast<ChannelAxisLayout&>(l) = computeAxis({in.width, in.height, in.min_dbm, in.max_dbm, in.label_extent});
    const int X = l.frame.x(), SW = l.frame.width();
    const int block = 3 * T;
    l.legend_new_blue = QRect(X, E, block, T);
    l.legend_new_green = QRect(X + block + 5, E, block, T);
    l.legend_new_text = Text{QPoint(X + 2 * (block + 5), E + T / 2), {}, Align::Left, false};
    const int half = X + SW / 2;
    l.legend_max_blue = QRect(half, E, block, T);
    l.legend_max_green = QRect(half + block + 5, E, block, T);
    l.legend_max_text = Text{QPoint(half + 2 * (block + 5), E + T / 2), {}, Align::Left, false};

    const int y2 = l.frame.bottom() + 1;
    const int count = in.end_index - in.start_index + 1;
    // Mismatched data gives no bars at all: start 0 and end 39 need exactly 40 newest and 40
    // maximum values.
    if (count <= 0 || in.newest.size() != count || in.maximum.size() != count)
        return l;
    for (int k = 0; k < count; ++k) {
        const int c = in.start_index + k;
        if (c < 0 || c >= CHANNELS)
            continue;
        Bar b;
        b.channel = c;
        b.newest = in.newest[k];
        b.maximum = in.maximum[k];
        b.advertising = isAdvertising(c);
        const QRect& col = l.columns[c];
        const int h_max = barHeight(b.maximum, in.min_dbm, in.max_dbm, col.height());
        const int h_new = barHeight(b.newest, in.min_dbm, in.max_dbm, col.height());
        // Skipped when equal, since the opaque newest bar would cover it exactly.
        if (b.newest != b.maximum && h_max > 0)
            b.max_bar = QRect(col.left(), y2 - h_max, col.width(), h_max);
        if (h_new > 0)
            b.new_bar = QRect(col.left(), y2 - h_new, col.width(), h_new);
        if (h_max > 0) {
            b.label = Text{QPoint(col.left() + col.width() / 2, y2 - h_max), QString::number(std::abs(b.maximum)),
                           Align::CentreTop, false};
            // For example, "85" with a digit width of 6 needs 12 ≤ column width + 2, so a column
            // at least 10 pixels wide.
            b.labelled = in.digit_width <= 0 || b.label.text.size() * in.digit_width <= col.width() + 2;
        }
        l.bars.push_back(b);
    }
    return l;
}
