#pragma once

#include "rf_sweep_request.h"

#include <QWidget>

#include <vector>

class QPushButton;
class QTableWidget;
class RfSweepChart;
class Texts;

/// The sweep's results on the RF test page: a table of the channels filled as they end, the chart of their
/// figures and the button that exports the table. User-interface thread.
class RfSweepResults : public QWidget {
    Q_OBJECT
public:
    explicit RfSweepResults(const Texts& texts, QWidget* parent = nullptr);

    /// A new sweep: the table and chart emptied, the chart's limits and panels from the request.
    void start(const RfSweepRequest& request);
    void addChannel(const RfSweepRequest::Channel& channel);
    const std::vector<RfSweepRequest::Channel>& channels() const { return channels_; }
    /// The table as a CSV file's text: the header and one row per channel (RfSweepRequest::csvRow).
    QString csvText() const;
    void retranslate();

    QTableWidget* table() const { return table_; }
    RfSweepChart* chart() const { return chart_; }
    QPushButton* exportButton() const { return export_; }

signals:
    void exportRequested();

private:
    const Texts& texts_;
    QTableWidget* table_;
    RfSweepChart* chart_;
    QPushButton* export_;
    std::vector<RfSweepRequest::Channel> channels_;
};
