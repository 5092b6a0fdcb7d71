#include "rf_rssi_paint_layout.h"

#include <algorithm>
#include <cmath>

namespace {
int floorDiv(long long a, long long b) {
    return static_cast<int>(a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0));
}
} // namespace

int RfRssiPaintLayout::markStep(int range) {
    const int fifth = floorDiv(range, 5);
    if (fifth >= 20)
        return 20;
    if (fifth >= 10)
        return 10;
    if (fifth >= 5)
        return 5;
    return 1;
}

int RfRssiPaintLayout::barHeight(int value, int min_dbm, int max_dbm, int height) {
    // With a range of zero this reads as a threshold: at or above the level fills, below it is empty.
    if (value >= max_dbm)
        return height;
    if (value <= min_dbm)
        return 0;
    return floorDiv(static_cast<long long>(height) * (value - min_dbm), max_dbm - min_dbm);
}

const QColor& RfRssiPaintLayout::newestColor(bool advertising) {
    static const QColor blue(0, 0, 255), green(0, 200, 0);
    return advertising ? green : blue;
}

const QColor& RfRssiPaintLayout::maximumColor(bool advertising) {
    static const QColor blue(0, 0, 255, 100), green(0, 200, 0, 100);
    return advertising ? green : blue;
}

QRect RfRssiPaintLayout::frameFor(int width, int height) {
    const int X = E + T + D + L, Y = E + T + L;
    return QRect(X, Y, width - X - E, height - Y - (E + T + F + L));
}

RfRssiPaintLayout RfRssiPaintLayout::compute(const Input& in) {
    RfRssiPaintLayout l;
    const int W = in.width, H = in.height;
    l.frame = frameFor(W, H);
    const int X = l.frame.x(), Y = l.frame.y(), SW = l.frame.width(), SH = l.frame.height();

    const double DW = (SW - 2.0 * E) / CHANNELS;
    if (in.label_extent > 0 && DW > 0)
        l.label_step = std::max(1, static_cast<int>(std::ceil(in.label_extent / DW)));
    else if (in.label_extent > 0)
        l.label_step = CHANNELS;
    l.channel_ticks.reserve(CHANNELS);
    for (int i = 0; i < CHANNELS; ++i) {
        ChannelTick t;
        t.x = X + E + static_cast<int>(std::floor(i * DW + DW / 2));
        t.tick = QLine(t.x, Y + SH, t.x, Y + SH + L);
        t.label = Text{QPoint(t.x, Y + SH + L + F / 2), QString::number(channelMhz(i)), Align::Centre, true};
        t.shown = i % l.label_step == 0;
        l.channel_ticks.push_back(t);
    }

    l.x_title_anchor = Text{QPoint(W / 2, H - E - T / 2), {}, Align::Centre, false};
    l.y_title_anchor = Text{QPoint(E + T / 2, H / 2), {}, Align::Centre, true};

    const int range = in.max_dbm - in.min_dbm;
    l.mark_step = markStep(range);
    for (int v = in.min_dbm; v <= in.max_dbm; ++v) {
        if (((v % l.mark_step) + l.mark_step) % l.mark_step != 0)
            continue;
        // A range of zero has its one mark at the top, where a value at that level reaches.
        const int y = range > 0 ? (Y + SH) - floorDiv(static_cast<long long>(v - in.min_dbm) * SH, range) : Y;
        l.marks.push_back(Mark{v, QLine(X - L, y, X, y), Text{QPoint(X - L - D / 2, y), QString::number(v)}});
    }

    const int block = 3 * T;
    l.legend_new_blue = QRect(X, E, block, T);
    l.legend_new_green = QRect(X + block + 5, E, block, T);
    l.legend_new_text = Text{QPoint(X + 2 * (block + 5), E + T / 2), {}, Align::Left, false};
    const int half = X + SW / 2;
    l.legend_max_blue = QRect(half, E, block, T);
    l.legend_max_green = QRect(half + block + 5, E, block, T);
    l.legend_max_text = Text{QPoint(half + 2 * (block + 5), E + T / 2), {}, Align::Left, false};

    const int x1 = E + T + D + L + E, x2 = W - 2 * E, y1 = Y, y2 = H - 52;
    l.columns.reserve(CHANNELS);
    for (int c = 0; c < CHANNELS; ++c) {
        const int left = x1 + floorDiv(static_cast<long long>(c) * (x2 - x1), CHANNELS) + 1;
        const int width = x1 + floorDiv(static_cast<long long>(c + 1) * (x2 - x1), CHANNELS) - left - 1;
        l.columns.push_back(QRect(left, y1, width, y2 - y1));
    }

    const int count = in.end_index - in.start_index + 1;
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
        const int h_max = barHeight(b.maximum, in.min_dbm, in.max_dbm, y2 - y1);
        const int h_new = barHeight(b.newest, in.min_dbm, in.max_dbm, y2 - y1);
        if (b.newest != b.maximum && h_max > 0)
            b.max_bar = QRect(col.left(), y2 - h_max, col.width(), h_max);
        if (h_new > 0)
            b.new_bar = QRect(col.left(), y2 - h_new, col.width(), h_new);
        if (h_max > 0) {
            b.label = Text{QPoint(col.left() + col.width() / 2, y2 - h_max), QString::number(std::abs(b.maximum)),
                           Align::CentreTop, false};
            b.labelled = in.digit_width <= 0 || b.label.text.size() * in.digit_width <= col.width() + 2;
        }
        l.bars.push_back(b);
    }
    return l;
}

int RfRssiPaintLayout::channelAt(const QPoint& pos) const {
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        // The 2-pixel gaps belong to the column on their left, so no position between bars is dead.
        const QRect& col = columns[c];
        if (pos.y() >= col.top() && pos.y() <= col.bottom() + 1 && pos.x() >= col.left() && pos.x() <= col.right() + 2)
            return c;
    }
    return -1;
}
