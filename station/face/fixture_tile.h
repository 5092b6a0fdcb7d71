#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

/// What one fixture's tile shows.
struct TileView {
    enum class Kind { Idle, WaitLabel, Running, Pass, Fail, Stopped };
    Kind kind = Kind::Idle;
    QString title;    ///< "Fixture 1"
    QString unit;     ///< the unit's id; empty before it is known
    QString status;   ///< the large text: PASS, FAIL, the step running, what the operator should do
    QString detail;   ///< the first failing step and why; a label waiting
    int percent = -1; ///< the progress bar, 0..100; none below 0
    bool selected = false;

    bool operator==(const TileView& o) const {
        return kind == o.kind && title == o.title && unit == o.unit && status == o.status && detail == o.detail &&
               percent == o.percent && selected == o.selected;
    }
    bool operator!=(const TileView& o) const { return !(*this == o); }
};

/// One fixture of the production face, drawn to be read from a step away: its texts are sized to the tile,
/// a finished unit fills it green or red. A click chooses the fixture (scanned labels go to it).
class FixtureTile : public QWidget {
    Q_OBJECT
public:
    explicit FixtureTile(QWidget* parent = nullptr);

    void setView(const TileView& view);
    const TileView& view() const { return m_view; }

    /// The largest pixel size at which `text` fits `width` in `font`, at most `max_px`, at least 6.
    static int fittingPixelSize(const QString& text, QFont font, int width, int max_px);

    QSize sizeHint() const override { return {320, 200}; }
    QSize minimumSizeHint() const override { return {180, 120}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Where the texts go and how large: measured once per size and text, not in every frame (the progress
    /// bar alone changes many times a second).
    struct Layout {
        bool valid = false;
        QRect inner, top, mid, bar, bottom;
        QFont title, unit, status, detail;
        QString detail_text;
        /// Everything but the progress bar, drawn once: large text is costly to draw in every frame.
        QPixmap picture;
    };
    void layOut();
    void drawPicture();

    TileView m_view;
    Layout m_layout;
};
