#include "rf_rssi_paint_widget.h"

#include "texts.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {
using Layout = RfRssiPaintLayout;

void drawText(QPainter& p, const Layout::Text& t, const QString& text, const QFont& font, const QFontMetrics& fm,
              const QColor& color) {
    ChannelAxisLayout::drawText(p, t, text, font, fm, color);
}

/// The opaque colour `color` makes when laid over `under`.
QColor blendOver(const QColor& color, const QColor& under) {
    const double a = color.alphaF();
    auto mix = [a](int top, int bottom) { return static_cast<int>(std::lround(top * a + bottom * (1.0 - a))); };
    return QColor(mix(color.red(), under.red()), mix(color.green(), under.green()), mix(color.blue(), under.blue()));
}

void takePlace(QWidget* chart, QWidget* placeholder, QLayout* layout) {
    chart->setSizePolicy(placeholder->sizePolicy());
    chart->setMinimumSize(placeholder->minimumSize());
    chart->setMaximumSize(placeholder->maximumSize());
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        const int i = grid->indexOf(placeholder);
        if (i >= 0) {
            int row, col, rows, cols;
            grid->getItemPosition(i, &row, &col, &rows, &cols);
            grid->removeWidget(placeholder);
            grid->addWidget(chart, row, col, rows, cols);
        }
    } else if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        const int i = box->indexOf(placeholder);
        if (i >= 0) {
            const int stretch = box->stretch(i);
            box->removeWidget(placeholder);
            box->insertWidget(i, chart, stretch);
        }
    } else if (layout) {
        layout->replaceWidget(placeholder, chart);
    }
    placeholder->hide();
    placeholder->deleteLater();
}
} // namespace

RfRssiPaint::RfRssiPaint(const Texts& texts, QWidget* parent, QWidget* placeholder, QLayout* layout)
    : QWidget(parent), texts_(texts) {
    setObjectName(QStringLiteral("rssi_chart"));
    setFont(defaultFont());
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (placeholder)
        takePlace(this, placeholder, layout);
}

QFont RfRssiPaint::defaultFont() {
    QFont f(QString::fromUtf8("新宋体"));
    f.setPixelSize(12);
    return f;
}

QFont RfRssiPaint::titleFont() {
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(14);
    f.setWeight(75);
    return f;
}

// Resolving a font, a missing one above all, costs far more than drawing with it: once per chart.
const RfRssiPaint::Fonts& RfRssiPaint::fonts() const {
    if (!fonts_)
        fonts_.emplace(Fonts{defaultFont(), titleFont(), QFontMetrics(defaultFont()), QFontMetrics(titleFont())});
    return *fonts_;
}

void RfRssiPaint::initData(const InitData& d) {
    if (d.ldbm)
        min_dbm_ = *d.ldbm;
    if (d.hdbm)
        max_dbm_ = *d.hdbm;
    if (d.sidx)
        start_ = *d.sidx;
    if (d.eidx)
        end_ = *d.eidx;
    if (d.tnum)
        limit_ = std::max(1, *d.tnum);
}

void RfRssiPaint::setMinRssi(int dbm) {
    if (dbm == min_dbm_)
        return;
    min_dbm_ = dbm;
    update();
}

void RfRssiPaint::setMaxRssi(int dbm) {
    if (dbm == max_dbm_)
        return;
    max_dbm_ = dbm;
    update();
}

void RfRssiPaint::setCnSidx(int index) {
    if (index == start_)
        return;
    start_ = index;
    clearScans();
    update();
}

void RfRssiPaint::setCnEidx(int index) {
    if (index == end_)
        return;
    end_ = index;
    clearScans();
    update();
}

void RfRssiPaint::setMaxTempNum(int n) {
    n = std::max(1, n);
    if (n == limit_)
        return;
    limit_ = n;
    {
        QMutexLocker lock(&mutex_);
        while (static_cast<int>(scans_.size()) > limit_)
            scans_.pop_front();
    }
    update();
}

void RfRssiPaint::setStart() {
    clearScans();
}

void RfRssiPaint::clearScans() {
    QMutexLocker lock(&mutex_);
    scans_.clear();
}

void RfRssiPaint::addOnceRssiDatas(const QVector<int>& values) {
    {
        QMutexLocker lock(&mutex_);
        while (!scans_.empty() && static_cast<int>(scans_.size()) >= limit_)
            scans_.pop_front();
        scans_.push_back(values);
    }
    // Coalesced: a board that reports faster than the screen refreshes costs one paint per pass of the
    // event loop, not one per scan. Only the plot changes; the axes and legend stay as they are.
    update(RfRssiPaintLayout::frameFor(width(), height()).adjusted(0, 0, 1, 1));
}

int RfRssiPaint::keptScans() const {
    QMutexLocker lock(&mutex_);
    return static_cast<int>(scans_.size());
}

QVector<int> RfRssiPaint::newest() const {
    QMutexLocker lock(&mutex_);
    return scans_.empty() ? QVector<int>() : scans_.back();
}

QVector<int> RfRssiPaint::maximum() const {
    QMutexLocker lock(&mutex_);
    if (scans_.empty())
        return {};
    QVector<int> best = scans_.back();
    for (const auto& scan : scans_) {
        if (scan.size() != best.size())
            return {}; // scans of another range: nothing to compare
        for (int i = 0; i < scan.size(); ++i)
            best[i] = std::max(best[i], scan[i]);
    }
    return best;
}

RfRssiPaintLayout RfRssiPaint::layout() const {
    RfRssiPaintLayout::Input in;
    in.width = width();
    in.height = height();
    in.min_dbm = min_dbm_;
    in.max_dbm = max_dbm_;
    in.start_index = start_;
    in.end_index = end_;
    in.newest = newest();
    in.maximum = maximum();
    in.label_extent = fonts().normal_metrics.height();
    in.digit_width = fonts().normal_metrics.horizontalAdvance(QLatin1Char('0'));
    return RfRssiPaintLayout::compute(in);
}

QString RfRssiPaint::toolTipAt(const QPoint& pos) const {
    const RfRssiPaintLayout l = layout();
    const int c = l.channelAt(pos);
    if (c < 0)
        return {};
    QString tip = QStringLiteral("%1 %2: %3 MHz").arg(texts_.str("collect_cn")).arg(c).arg(Layout::channelMhz(c));
    for (const auto& b : l.bars)
        if (b.channel == c) {
            tip += QStringLiteral("\n%1: %2 dBm\n%3: %4 dBm")
                       .arg(texts_.str("signal_rssi"))
                       .arg(b.newest)
                       .arg(texts_.str("msignal_rssi"))
                       .arg(b.maximum);
        }
    return tip;
}

bool RfRssiPaint::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            const RfRssiPaintLayout l = layout();
            // The tip follows the mouse from column to column instead of staying put.
            QToolTip::showText(help->globalPos(), tip, this, l.columns[l.channelAt(help->pos())]);
        }
        return true;
    }
    return QWidget::event(e);
}

const QImage& RfRssiPaint::background(const RfRssiPaintLayout& l) {
    const QString x_title = texts_.str("collect_cn") + QStringLiteral(" (MHz)");
    const QString new_title = texts_.str("signal_rssi") + QStringLiteral(" (dbm)");
    const QString max_title = texts_.str("msignal_rssi") + QStringLiteral(" (dbm)");
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1x%2@%3 %4..%5 %6|%7|%8")
                            .arg(width())
                            .arg(height())
                            .arg(dpr)
                            .arg(min_dbm_)
                            .arg(max_dbm_)
                            .arg(x_title, new_title, max_title);
    if (key == background_key_ && !background_.isNull())
        return background_;
    background_ = QImage(size() * dpr, QImage::Format_RGB32);
    background_.setDevicePixelRatio(dpr);
    background_.fill(palette().color(QPalette::Window));
    QPainter p(&background_);
    const Fonts& f = fonts();
    const QColor black(0, 0, 0);
    l.drawAxes(p, x_title, new_title, f.normal, f.normal_metrics, f.title, f.title_metrics);
    p.fillRect(l.legend_new_blue, Layout::newestColor(false));
    p.fillRect(l.legend_new_green, Layout::newestColor(true));
    drawText(p, l.legend_new_text, new_title, f.title, f.title_metrics, black);
    p.fillRect(l.legend_max_blue, Layout::maximumColor(false));
    p.fillRect(l.legend_max_green, Layout::maximumColor(true));
    drawText(p, l.legend_max_text, max_title, f.title, f.title_metrics, black);
    background_key_ = key;
    return background_;
}

void RfRssiPaint::paintEvent(QPaintEvent* event) {
    const RfRssiPaintLayout l = layout();
    QPainter p(this);
    const QImage& bg = background(l);
    const qreal dpr = bg.devicePixelRatio();
    // Inside the frame there is only the plain background under the bars: fill it rather than copy it,
    // and lay the translucent maximum bars down as the colour they make over it. Same pixels, but only
    // writes, which keeps a full-screen chart cheap.
    const QRect inside = l.frame.adjusted(1, 1, 0, 0);
    const QRect dirty = event->rect();
    const QColor window = bg.pixelColor(0, 0);
    const Fonts& f = fonts();
    const QColor over[2] = {blendOver(Layout::maximumColor(false), window),
                            blendOver(Layout::maximumColor(true), window)};
    // Every pixel of the plot is written once: the background where no bar is, the part of a maximum bar
    // above its newest bar, the newest bar.
    QRegion plain = QRegion(inside & dirty);
    for (const auto& b : l.bars) {
        plain -= b.max_bar;
        plain -= b.new_bar;
    }
    for (const QRect& r : plain)
        p.fillRect(r, window);
    // Drawn after the fill: with a fractional device pixel ratio the two may share a row of pixels.
    for (const QRect& r : QRegion(dirty).subtracted(inside))
        p.drawImage(QRectF(r), bg, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
    for (const auto& b : l.bars) {
        if (!b.max_bar.isEmpty()) {
            QRect above = b.max_bar;
            if (!b.new_bar.isEmpty())
                above.setBottom(std::min(above.bottom(), b.new_bar.top() - 1));
            p.fillRect(above, over[b.advertising ? 1 : 0]);
        }
        if (!b.new_bar.isEmpty())
            p.fillRect(b.new_bar, Layout::newestColor(b.advertising));
        if (b.labelled)
            drawText(p, b.label, b.label.text, f.normal, f.normal_metrics, Qt::white);
    }
    // The frame once more: at a fractional device pixel ratio a bar's last row may reach the frame's.
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(l.frame);
}

QPixmap RfRssiPaint::getPicture() {
    // The whole widget, measured after any pending layout has given it its size.
    return grab();
}
