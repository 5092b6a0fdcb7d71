/*
 * Works out the pixel geometry of a chart over 40 channels for one widget size and draws its axes.
 * computeAxis() takes the frame from frameFor(), then places the channel ticks with thinned
 * frequency labels, the value marks, the two title anchors and one column per channel; barHeight()
 * scales a value into a column. channelAt() maps a pointer position back to a column, translate()
 * shifts the whole layout, and drawAxes() paints it through drawText(). A new size needs a new
 * computeAxis() call.
 */
#include "channel_axis_layout.h"

#include <QPainter>

#include <cmath>

namespace {
// C++ division truncates toward zero; this rounds toward minus infinity. Example: -7 / 2 truncates
// to -3, the remainder is nonzero and the signs differ, so the result is -4.
int floorDiv(long long a, long long b) {
    return static_cast<int>(a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0));
}
} // namespace

// Example: the default range of -110 to -20 is 90, a fifth is 18, so the step is 10. A range below
// 25, or a negative one, gives 1.
int ChannelAxisLayout::markStep(int range) {
    const int fifth = floorDiv(range, 5);
    if (fifth >= 20)
        return 20;
    if (fifth >= 10)
        return 10;
    if (fifth >= 5)
        return 5;
    return 1;
}

// Example: height 200, range -110 to -20, value -65 gives 200 * 45 / 90 = 100 pixels.
int ChannelAxisLayout::barHeight(int value, int min_value, int max_value, int height) {
    // With a range of zero this reads as a threshold: at or above the level fills, below it is empty.
    if (value >= max_value)
        return height;
    if (value <= min_value)
        return 0;
    return floorDiv(static_cast<long long>(height) * (value - min_value), max_value - min_value);
}

// Margins are 52 pixels on the left and bottom, 24 on top and 5 on the right: a 400 by 300 widget
// gets a frame at (52, 24), 343 wide and 224 high.
QRect ChannelAxisLayout::frameFor(int width, int height) {
    const int X = E + T + D + L, Y = E + T + L;
    return QRect(X, Y, width - X - E, height - Y - (E + T + F + L));
}

ChannelAxisLayout ChannelAxisLayout::computeAxis(const AxisInput& in) {
    ChannelAxisLayout l;
    const int W = in.width, H = in.height;
    l.frame = frameFor(W, H);
    const int X = l.frame.x(), Y = l.frame.y(), SW = l.frame.width(), SH = l.frame.height();

    // DW is one channel's slot width. The step is the number of slots one label needs: with DW of
    // 8.3 and an extent of 20, every third frequency is written. When slots have no width, only
    // channel 0 is labelled.
    const double DW = (SW - 2.0 * E) / CHANNELS;
    if (in.label_extent > 0 && DW > 0)
        l.label_step = std::max(1, static_cast<int>(std::ceil(in.label_extent / DW)));
    else if (in.label_extent > 0)
        l.label_step = CHANNELS;
    l.channel_ticks.reserve(CHANNELS);
    for (int i = 0; i < CHANNELS; ++i) {
        ChannelTick t;
        // The tick sits at the slot's centre, rounded down.
        t.x = X + E + static_cast<int>(std::floor(i * DW + DW / 2));
        t.tick = QLine(t.x, Y + SH, t.x, Y + SH + L);
        t.label = Text{QPoint(t.x, Y + SH + L + F / 2), QString::number(channelMhz(i)), Align::Centre, true};
        t.shown = i % l.label_step == 0;
        l.channel_ticks.push_back(t);
    }

    l.x_title_anchor = Text{QPoint(W / 2, H - E - T / 2), {}, Align::Centre, false};
    l.y_title_anchor = Text{QPoint(E + T / 2, H / 2), {}, Align::Centre, true};

    const int range = in.max_value - in.min_value;
    l.mark_step = markStep(range);
    for (int v = in.min_value; v <= in.max_value; ++v) {
        // The double modulo keeps negative values right, so marks fall on multiples of the step:
        // with step 10, -110 to -20 gives ten marks.
        if (((v % l.mark_step) + l.mark_step) % l.mark_step != 0)
            continue;
        // A range of zero has its one mark at the top, where a value at that level reaches.
        const int y = range > 0 ? (Y + SH) - floorDiv(static_cast<long long>(v - in.min_value) * SH, range) : Y;
        l.marks.push_back(Mark{v, QLine(X - L, y, X, y), Text{QPoint(X - L - D / 2, y), QString::number(v)}});
    }

    // Columns span from 5 pixels inside the frame's left edge to 10 pixels before the widget's
    // right edge, and the frame's full height.
    const int x1 = E + T + D + L + E, x2 = W - 2 * E, y1 = Y, y2 = H - (E + T + F + L);
    l.columns.reserve(CHANNELS);
    for (int c = 0; c < CHANNELS; ++c) {
        // Boundaries are floored shares of the span, so column widths differ by at most one pixel;
        // each column is inset one pixel from its left boundary and ends two pixels before the
        // next, leaving a 2-pixel gap.
        const int left = x1 + floorDiv(static_cast<long long>(c) * (x2 - x1), CHANNELS) + 1;
        const int width = x1 + floorDiv(static_cast<long long>(c + 1) * (x2 - x1), CHANNELS) - left - 1;
        l.columns.push_back(QRect(left, y1, width, y2 - y1));
    }
    return l;
}

int ChannelAxisLayout::channelAt(const QPoint& pos) const {
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        // The 2-pixel gaps belong to the column on their left, so no position between bars is dead.
        const QRect& col = columns[c];
        // Linear search over the columns; points left of the first column or outside the frame's
        // height return -1.
        if (pos.y() >= col.top() && pos.y() <= col.bottom() + 1 && pos.x() >= col.left() && pos.x() <= col.right() + 2)
            return c;
    }
    return -1;
}

// Every stored position moves, including each tick's x; the marked values stay.
void ChannelAxisLayout::translate(const QPoint& offset) {
    frame.translate(offset);
    for (ChannelTick& t : channel_ticks) {
        t.x += offset.x();
        t.tick.translate(offset);
        t.label.anchor += offset;
    }
    for (Mark& m : marks) {
        m.tick.translate(offset);
        m.label.anchor += offset;
    }
    x_title_anchor.anchor += offset;
    y_title_anchor.anchor += offset;
    for (QRect& c : columns)
        c.translate(offset);
}

// The vertical offsets place the text by its font height: with a height of 15, Centre and Left
// move the baseline 6 pixels down and CentreTop 14, so the top sits near the anchor.
void ChannelAxisLayout::drawText(QPainter& p, const Text& t, const QString& text, const QFont& font,
                                 const QFontMetrics& fm, const QColor& color) {
    p.save();
    p.translate(t.anchor);
    p.setFont(font);
    p.setPen(color);
    int dx = 0, dy = 0;
    switch (t.align) {
    case Align::Centre:
        dx = -(fm.horizontalAdvance(text) / 2);
        dy = static_cast<int>(std::floor(0.4 * fm.height()));
        break;
    case Align::Left:
        dy = static_cast<int>(std::floor(0.4 * fm.height()));
        break;
    case Align::CentreTop:
        dx = -(fm.horizontalAdvance(text) / 2);
        dy = fm.height() - static_cast<int>(std::floor(0.1 * fm.height()));
        break;
    }
    if (t.rotated)
        p.rotate(-90);
    p.drawText(dx, dy, text);
    p.restore();
}

// Frequencies whose `shown` is false get only their tick; the pen is reset to black for each mark
// because drawText() restores the painter after drawing.
void ChannelAxisLayout::drawAxes(QPainter& p, const QString& x_title, const QString& y_title, const QFont& font,
                                 const QFontMetrics& fm, const QFont& title_font, const QFontMetrics& title_fm) const {
    const QColor black(0, 0, 0);
    p.setPen(QPen(black, 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    for (const auto& t : channel_ticks) {
        p.drawLine(t.tick);
        if (t.shown)
            drawText(p, t.label, t.label.text, font, fm, black);
    }
    for (const auto& m : marks) {
        p.setPen(black);
        p.drawLine(m.tick);
        drawText(p, m.label, m.label.text, font, fm, black);
    }
    drawText(p, x_title_anchor, x_title, title_font, title_fm, black);
    drawText(p, y_title_anchor, y_title, title_font, title_fm, black);
}
