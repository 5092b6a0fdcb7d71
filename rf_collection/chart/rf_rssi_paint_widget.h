#pragma once

#include "rf_rssi_paint_layout.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMutex>
#include <QPixmap>
#include <QVector>
#include <QWidget>

#include <deque>
#include <optional>

class QLayout;
class Texts;

/// The RSSI bar chart of the signal collection: for every channel of the selected range the newest scan
/// (opaque) and the maximum over the last N scans (translucent, labelled), on an axis of all 40 channels.
/// It keeps the scans itself; painting draws RfRssiPaintLayout and nothing else. Hovering a channel shows
/// its index, frequency, newest and maximum values. User-interface thread only.
class RfRssiPaint : public QWidget {
    Q_OBJECT
public:
    /// Any of the five values; those given replace the stored ones (no repaint).
    struct InitData {
        std::optional<int> ldbm, hdbm, sidx, eidx, tnum;
    };

    /// With a placeholder and the layout holding it, the chart takes the placeholder's place (position,
    /// size policy, minimum and maximum size) and the placeholder is deleted.
    RfRssiPaint(const Texts& texts, QWidget* parent = nullptr, QWidget* placeholder = nullptr,
                QLayout* layout = nullptr);

    void initData(const InitData& data);
    void setMinRssi(int dbm);
    void setMaxRssi(int dbm);
    /// A new range discards the kept scans.
    void setCnSidx(int index);
    void setCnEidx(int index);
    /// A lower limit keeps only the newest N scans; N is at least 1.
    void setMaxTempNum(int n);
    /// Discards the kept scans (no repaint); a collection starts.
    void setStart();
    /// Appends one scan, dropping the oldest when N are held, and schedules a repaint.
    void addOnceRssiDatas(const QVector<int>& values);
    /// The whole widget as drawn now.
    QPixmap getPicture();

    int minRssi() const { return min_dbm_; }
    int maxRssi() const { return max_dbm_; }
    int startIndex() const { return start_; }
    int endIndex() const { return end_; }
    int maxTempNum() const { return limit_; }
    int keptScans() const;
    /// The newest scan and the per-channel maximum over the kept scans (both empty with none).
    QVector<int> newest() const;
    QVector<int> maximum() const;
    /// The layout for the current size and data.
    RfRssiPaintLayout layout() const;
    /// What hovering `pos` shows; empty outside the channel columns.
    QString toolTipAt(const QPoint& pos) const;

    static QFont defaultFont();
    static QFont titleFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Fonts {
        QFont normal, title;
        QFontMetrics normal_metrics, title_metrics;
    };
    const Fonts& fonts() const;
    void clearScans();
    /// The frame, axes, marks and legend for the current size, scale and language, drawn once and kept.
    const QImage& background(const RfRssiPaintLayout& l);

    const Texts& texts_;
    int min_dbm_ = -110;
    int max_dbm_ = -20;
    int start_ = 0;
    int end_ = 39;
    int limit_ = 30;
    mutable QMutex mutex_; ///< guards scans_
    std::deque<QVector<int>> scans_;

    mutable std::optional<Fonts> fonts_;
    QImage background_; ///< opaque, so drawing it is a plain copy into the window's buffer
    QString background_key_;
};
