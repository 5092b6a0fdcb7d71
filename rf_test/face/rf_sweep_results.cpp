/*
 * Widget pairing a read-only table with an RfSweepChart for a sweep. start clears both and sets
 * the chart's limits and panels. addChannel appends one table row, one chart point and the channel
 * itself to channels_, which csvText and retranslate read again. The export button is enabled only
 * once a channel exists and only emits exportRequested; the saving is done by whoever receives it.
 */
#include "rf_sweep_results.h"

#include "rf_sweep_chart.h"
#include "texts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Column order: the cells built in addChannel and the header labels in retranslate follow it, and
// kColumns is the count.
enum Column { kChannel, kMhz, kReceived, kPer, kRssi, kWindow, kVerdict, kReason, kColumns };

QString figure(const std::optional<double>& v, int decimals) {
    // Fixed decimals, or an empty cell when there is no figure.
    return v ? QString::number(*v, 'f', decimals) : QString();
}
} // namespace

RfSweepResults::RfSweepResults(const Texts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts), table_(new QTableWidget(0, kColumns, this)),
      chart_(new RfSweepChart(texts, this)), export_(new QPushButton(this)) {
    auto* layout = new QVBoxLayout(this);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_, 1);
    layout->addWidget(chart_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(export_);
    layout->addLayout(buttons);
    export_->setEnabled(false);
    connect(export_, &QPushButton::clicked, this, &RfSweepResults::exportRequested);
    retranslate();
}

void RfSweepResults::start(const RfSweepRequest& request) {
    channels_.clear();
    table_->setRowCount(0);
    const RfTestRequest& t = request.test;
    // The PER limit is passed to the chart only when an expected packet count is set; without one,
    // PER is not judged.
    chart_->start(t.expected ? t.per_max : std::nullopt, t.rssi_min, t.readsRssi());
    export_->setEnabled(false);
}

void RfSweepResults::addChannel(const RfSweepRequest::Channel& c) {
    channels_.push_back(c);
    const int row = table_->rowCount();
    table_->insertRow(row);
    const QStringList cells{QString::number(c.channel),
                            QString::number(c.mhz),
                            c.outcome.received ? QString::number(*c.outcome.received) : QString(),
                            figure(c.verdict.per, 2),
                            figure(c.outcome.rssi, 2),
                            figure(c.outcome.window_s, 4),
                            texts_.str(c.pass() ? "sw_pass" : "sw_fail"),
                            c.verdict.fails.join(QStringLiteral("; "))};
    for (int col = 0; col < kColumns; ++col) {
        auto* item = new QTableWidgetItem(cells.at(col));
        if (col == kVerdict)
            item->setForeground(c.pass() ? QColor(0, 200, 0) : QColor(200, 0, 0));
        table_->setItem(row, col, item);
    }
    // Keeps the newest channel in view as rows arrive.
    table_->scrollToItem(table_->item(row, 0));
    chart_->addPoint({c.channel, c.verdict.per, c.outcome.rssi, c.pass()});
    export_->setEnabled(true);
}

QString RfSweepResults::csvText() const {
    QString out = RfSweepRequest::csvHeader() + QLatin1Char('\n');
    for (const auto& c : channels_)
        out += c.csvRow() + QLatin1Char('\n');
    return out;
}

void RfSweepResults::retranslate() {
    table_->setHorizontalHeaderLabels({texts_.str("sw_channel"), QStringLiteral("MHz"), texts_.str("sw_rx"),
                                       QStringLiteral("PER (%)"), QStringLiteral("RSSI (dBm)"), texts_.str("sw_window"),
                                       texts_.str("sw_verdict"), texts_.str("sw_reason")});
    export_->setText(texts_.str("sw_export"));
    // Only the verdict cells carry translated words, so only they are rewritten. The loop is
    // bounded by both the table rows and the stored channels.
    for (int row = 0; row < table_->rowCount() && row < static_cast<int>(channels_.size()); ++row)
        if (QTableWidgetItem* item = table_->item(row, kVerdict))
            item->setText(texts_.str(channels_[static_cast<size_t>(row)].pass() ? "sw_pass" : "sw_fail"));
    chart_->update();
}
