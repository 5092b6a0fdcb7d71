#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;

/// A chart over the 40 BLE channels: the frame, the channel axis with its frequencies (thinned where they
/// would overlap), the value marks of a range on the left, the two title anchors and one column per channel.
/// Pure geometry for a size; the RSSI chart of the signal collection and the RF sweep's charts are built on it.
struct ChannelAxisLayout {
    // Fixed drawing values, in pixels.
    static constexpr int T = 14; ///< title height
    static constexpr int D = 28; ///< value label width
    static constexpr int F = 28; ///< frequency label height
    static constexpr int E = 5;  ///< edge
    static constexpr int L = 5;  ///< tick length
    static constexpr int CHANNELS = 40;

    /// How a text sits on its anchor.
    enum class Align { Centre, Left, CentreTop };

    struct Text {
        QPoint anchor;
        QString text;
        Align align = Align::Centre;
        bool rotated = false; ///< reads upwards (-90 degrees)
    };

    struct ChannelTick {
        int x = 0;
        QLine tick;
        Text label;        ///< the frequency in MHz
        bool shown = true; ///< false where the slots are too narrow for every label
    };

    struct Mark {
        int dbm = 0; ///< the value marked (dBm on the RSSI chart)
        QLine tick;
        Text label;
    };

    struct AxisInput {
        int width = 0;
        int height = 0;
        int min_value = -110;
        int max_value = -20;
        /// Height of a frequency label's line in pixels; where slots are narrower, only every n-th
        /// frequency is written so that none overlap (0: all of them).
        int label_extent = 0;
    };

    QRect frame;
    std::vector<ChannelTick> channel_ticks;
    std::vector<Mark> marks;
    int mark_step = 0;
    int label_step = 1;  ///< every n-th frequency is written
    Text x_title_anchor; ///< anchor only; the widget supplies the language's text
    Text y_title_anchor;
    std::vector<QRect> columns; ///< the 40 columns, full height inside the frame

    static ChannelAxisLayout computeAxis(const AxisInput& in);
    /// The plot frame alone for a widget size; every column lies inside it.
    static QRect frameFor(int width, int height);
    /// The step between marks for a range R: 20, 10, 5 or 1.
    static int markStep(int range);
    /// Height in pixels of a value for a plot `height` pixels high.
    static int barHeight(int value, int min_value, int max_value, int height);
    static int channelMhz(int channel) { return 2402 + 2 * channel; }
    /// The channel whose column holds `pos` inside the frame; -1 elsewhere.
    int channelAt(const QPoint& pos) const;
    /// Moves everything by `offset` (a chart drawn below another).
    void translate(const QPoint& offset);

    /// Draws `t` in `font` and `color` by the charts' placement rule: move to the anchor, work the alignment out
    /// with that font, turn, draw at the offsets (so they act along the turned axes).
    static void drawText(QPainter& p, const Text& t, const QString& text, const QFont& font, const QFontMetrics& fm,
                         const QColor& color);
    /// The frame, ticks, frequencies, marks and the two titles, in black.
    void drawAxes(QPainter& p, const QString& x_title, const QString& y_title, const QFont& font,
                  const QFontMetrics& fm, const QFont& title_font, const QFontMetrics& title_fm) const;
};
