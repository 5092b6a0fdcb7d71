#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QPolygon>
#include <QRect>
#include <QSplitter>
#include <QSplitterHandle>

/// A splitter handle carrying two small arrow buttons. In a horizontal splitter (panes side by side) the
/// buttons are stacked along the handle's height: the upper one points left, the lower one right. In a
/// vertical splitter (panes stacked) the same layout is turned a quarter: the buttons lie along the
/// handle's width, the first points up, the second down. "Left" always means towards the pane before.
class SplitterHandle : public QSplitterHandle {
    Q_OBJECT
public:
    /// Button and arrow positions in the handle's own coordinates.
    struct Geometry {
        int top = 0;  ///< start of the button area along the handle
        QRect first;  ///< the left (or up) button
        QRect second; ///< the right (or down) button
        QPolygon first_arrow;
        QPolygon second_arrow;
    };

    /// `index` is the index of the pane that follows the handle; `width` the arrow width W (buttons are
    /// W across and 2W long); `mode` places them: 0 at the start, 1 centred, 2 at the end.
    SplitterHandle(int index, int width = 10, int mode = 0, const QColor& color = Qt::darkGray,
                   Qt::Orientation orientation = Qt::Horizontal, QSplitter* parent = nullptr);

    /// W = width, button length 2W; the placement too when `mode` >= 0. Repaints.
    void setClickView(int width, int mode = -1);

    int index() const { return m_index; }
    int arrowWidth() const { return m_w; }
    int buttonHeight() const { return m_h; }
    int mode() const { return m_mode; }
    QColor color() const { return m_color; }

    /// The layout for a handle of `size`: pure, so painting, hit tests and tests share it.
    static Geometry computeGeometry(Qt::Orientation orientation, const QSize& size, int w, int mode);
    Geometry geometry() const;

signals:
    void left_clicked(int idx);
    void right_clicked(int idx);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    /// Position of a point along the handle (y for side-by-side panes, x for stacked ones).
    int along(const QPoint& p) const { return orientation() == Qt::Horizontal ? p.y() : p.x(); }

    int m_index;
    int m_w = 10;
    int m_h = 20;
    int m_mode = 0;
    QColor m_color;
};

/// A splitter whose chosen handles collapse and restore the panes beside them.
class Splitter : public QSplitter {
    Q_OBJECT
public:
    explicit Splitter(QWidget* parent = nullptr);
    explicit Splitter(Qt::Orientation orientation, QWidget* parent = nullptr);

    /// At least 3; also the arrow width of every clickable handle made so far. Re-applies the style.
    void setHandleWidth(int w);
    /// The handle in front of the next pane added becomes clickable; later ones are plain again.
    void setNextAddClick(int mode = 0, const QColor& color = Qt::darkGray);
    /// `QSplitter::handle{background:rgba(0,191,255,100);border-radius:Rpx;}` with R = handle width / 2.
    void resetHandStyle();

    /// Every handle made, in creation order (entries go null when Qt deletes a handle with its pane).
    QList<QSplitterHandle*> itemsHandle() const;
    /// The size each pane had when a button last collapsed it (0 before that).
    QList<int> handlesSize() const { return handles_size; }

public slots:
    /// Moves the division at handle `idx` towards the pane before: restores a collapsed pane after it,
    /// else collapses the pane before.
    void onLeftClicked(int idx);
    /// The mirror image: restores a collapsed pane before, else collapses the pane after.
    void onRightClicked(int idx);

protected:
    QSplitterHandle* createHandle() override;

private:
    void init();

    QList<QPointer<QSplitterHandle>> items_handle;
    QList<int> handles_size;
    bool next_handle_click = false;
    int next_mode = 0;
    QColor next_color = Qt::darkGray;
    int handle_width = 0;
};
