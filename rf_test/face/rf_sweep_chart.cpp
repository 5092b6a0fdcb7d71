/*
 * Widget that paints the sweep chart. start and addPoint change the stored layout input and
 * schedule a repaint. paintEvent asks RfSweepChartLayout for the geometry at the current size and
 * font height. It then fills the background and draws each panel's axes, bars, result strips and
 * dashed limit line.
 */
#include "rf_sweep_chart.h"

#include "texts.h"

#include <QPainter>

namespace {
const QColor kPassColour(0, 200, 0);
const QColor kFailColour(200, 0, 0);
const QColor kLimitColour(255, 100, 0);
const QColor kPerColour(0, 0, 255);
const QColor kRssiColour(100, 0, 255);
} // namespace

RfSweepChart::RfSweepChart(const Texts& texts, QWidget* parent) : QWidget(parent), texts_(texts) {
    setMinimumHeight(240);
    // Small enough that the frequencies and the axis title fit the axis's fixed label height.
    QFont small(QStringLiteral("Times New Roman"));
    small.setPointSize(7);
    setFont(small);
}

void RfSweepChart::start(std::optional<double> per_max, std::optional<double> rssi_min, bool rssi) {
    input_.points.clear();
    input_.per_max = per_max;
    input_.rssi_min = rssi_min;
    input_.rssi = rssi;
    update();
}

void RfSweepChart::addPoint(const RfSweepChartLayout::Point& point) {
    input_.points.push_back(point);
    update();
}

RfSweepChartLayout RfSweepChart::layout() const {
    RfSweepChartLayout::Input in = input_;
    in.width = width();
    in.height = height();
    // The axis label height follows the widget font, so the 7-point font set in the constructor
    // keeps the labels small.
    in.label_extent = fontMetrics().height();
    return RfSweepChartLayout::compute(in);
}

void RfSweepChart::paintEvent(QPaintEvent*) {
    const RfSweepChartLayout l = layout();
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    QFont title = font();
    title.setBold(true);
    const QString x_title = texts_.str("sw_channel") + QStringLiteral(" (MHz)");
    const auto panel = [&](const RfSweepChartLayout::Panel& panel, const QString& y_title, const QColor& color) {
        panel.axis.drawAxes(p, x_title, y_title, font(), fontMetrics(), title, QFontMetrics(title));
        for (const auto& b : panel.bars) {
            if (!b.bar.isEmpty())
                p.fillRect(b.bar, b.pass ? color : kFailColour);
            p.fillRect(b.strip, b.pass ? kPassColour : kFailColour);
        }
        if (panel.limit) {
            p.setPen(QPen(kLimitColour, 2, Qt::DashLine));
            p.drawLine(*panel.limit);
        }
    };
    panel(l.per, QStringLiteral("PER (%)"), kPerColour);
    if (l.rssi)
        panel(*l.rssi, QStringLiteral("RSSI (dBm)"), kRssiColour);
}
