#pragma once

#include "rf_sweep_chart_layout.h"

#include <QWidget>

class Texts;

/// The sweep's chart: PER by channel and, for a receiver sweep reading RSSI, RSSI by channel, filled as
/// channels end, with the limits drawn. Painting draws RfSweepChartLayout and nothing else. User-interface thread.
class RfSweepChart : public QWidget {
    Q_OBJECT
public:
    explicit RfSweepChart(const Texts& texts, QWidget* parent = nullptr);

    /// A new sweep: no points, these limits, the RSSI panel or not.
    void start(std::optional<double> per_max, std::optional<double> rssi_min, bool rssi);
    void addPoint(const RfSweepChartLayout::Point& point);
    const std::vector<RfSweepChartLayout::Point>& points() const { return input_.points; }
    RfSweepChartLayout layout() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Texts& texts_;
    RfSweepChartLayout::Input input_;
};
