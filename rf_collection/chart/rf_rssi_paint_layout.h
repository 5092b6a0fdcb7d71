#pragma once

#include <QColor>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <vector>

/// Where everything of the RSSI chart goes, for a widget size and the chart's data: the frame, the
/// channel axis with its 40 frequencies, the dBm marks, the legend, and one bar pair per channel.
/// Pure: tests read it without a display, the widget only draws it.
struct RfRssiPaintLayout {
    // Fixed drawing values, in pixels.
    static constexpr int T = 14; ///< title height
    static constexpr int D = 28; ///< dBm label width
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
        int dbm = 0;
        QLine tick;
        Text label;
    };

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

    QRect frame;
    std::vector<ChannelTick> channel_ticks;
    std::vector<Mark> marks;
    int mark_step = 0;
    int label_step = 1;  ///< every n-th frequency is written
    Text x_title_anchor; ///< anchor only; the widget supplies the language's text
    Text y_title_anchor;
    QRect legend_new_blue, legend_new_green, legend_max_blue, legend_max_green;
    Text legend_new_text;       ///< anchor only
    Text legend_max_text;       ///< anchor only
    std::vector<QRect> columns; ///< the 40 bar columns, full height, whether data is shown or not
    std::vector<Bar> bars;      ///< only for a range the data covers exactly

    static RfRssiPaintLayout compute(const Input& in);
    /// The plot frame alone for a widget size; every bar and bar label lies inside it.
    static QRect frameFor(int width, int height);
    /// The step between dBm marks for a range R: 20, 10, 5 or 1.
    static int markStep(int range);
    /// Height in pixels of a value for a plot `height` pixels high.
    static int barHeight(int value, int min_dbm, int max_dbm, int height);
    static bool isAdvertising(int channel) { return channel == 0 || channel == 12 || channel == 39; }
    static int channelMhz(int channel) { return 2402 + 2 * channel; }
    /// The channel whose column holds `pos` inside the frame; -1 elsewhere.
    int channelAt(const QPoint& pos) const;

    static const QColor& newestColor(bool advertising);
    static const QColor& maximumColor(bool advertising);
};
