/*
 * Draws two arrow buttons on chosen splitter handles and turns clicks on them into collapsing or
 * restoring the panes on either side. computeGeometry is the one place that decides where the
 * buttons lie, and painting, presses and cursor changes all use it. Splitter marks the next handle
 * as clickable through setNextAddClick and builds it in createHandle. It keeps two lists, the
 * handles and the remembered pane sizes, that grow in step with handle creation; onLeftClicked and
 * onRightClicked read and write the size list by pane index.
 */
#include "splitter.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
/// Turns a point given as (across, along) into handle coordinates.
QPoint place(Qt::Orientation o, int across, int along) {
    // A horizontal splitter has upright handles, so "along" is y; a vertical one swaps the axes.
    return o == Qt::Horizontal ? QPoint(across, along) : QPoint(along, across);
}
QRect span(Qt::Orientation o, int thickness, int from, int length) {
    // A rectangle covering the whole thickness of the handle, starting at `from` and running
    // `length` along it.
    return o == Qt::Horizontal ? QRect(0, from, thickness, length) : QRect(from, 0, length, thickness);
}
} // namespace

// ---------------------------------------------------------------- SplitterHandle

SplitterHandle::SplitterHandle(int index, int width, int mode, const QColor& color, Qt::Orientation orientation,
                               QSplitter* parent)
    : QSplitterHandle(orientation, parent), m_index(index), m_color(color) {
    setMouseTracking(true);
    setClickView(width, mode);
}

void SplitterHandle::setClickView(int width, int mode) {
    m_w = width;
    // The button length is always twice the arrow width, matching h in computeGeometry.
    m_h = 2 * width;
    // A negative mode keeps the current placement.
    if (mode >= 0)
        m_mode = mode;
    update();
}

SplitterHandle::Geometry SplitterHandle::computeGeometry(Qt::Orientation o, const QSize& size, int w, int mode) {
    const int h = 2 * w;
    const int length = o == Qt::Horizontal ? size.height() : size.width();
    const int thickness = o == Qt::Horizontal ? size.width() : size.height();
    Geometry g;
    // For example, with a handle 200 long and w = 10 (h = 20): mode 1 gives top 100 - 20 = 80,
    // mode 2 gives 200 - 40 = 160, and mode 0 gives 0. The buttons then span 80..100 and 100..120.
    g.top = mode == 1 ? length / 2 - h : mode == 2 ? length - 2 * h : 0;
    g.first = span(o, thickness, g.top, h);
    g.second = span(o, thickness, g.top + h, h);
    // In mode 0 the arrows sit half a handle lower than the buttons, away from the splitter's edge.
    const int y = mode == 0 ? thickness / 2 : g.top;
    // The first triangle has its tip at across = 1 and its base at w - 2, so it points towards the
    // pane before; the second triangle mirrors it.
    g.first_arrow << place(o, w - 2, y + 1) << place(o, 1, y + h / 2) << place(o, w - 2, y + h - 1);
    g.second_arrow << place(o, 1, y + h + 1) << place(o, w - 2, y + h + h / 2) << place(o, 1, y + 2 * h - 1);
    return g;
}

SplitterHandle::Geometry SplitterHandle::geometry() const {
    return computeGeometry(orientation(), size(), m_w, m_mode);
}

void SplitterHandle::paintEvent(QPaintEvent* event) {
    // The base class paints the handle background first, so the arrows are drawn on top of it.
    QSplitterHandle::paintEvent(event);
    const Geometry g = geometry();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(m_color);
    p.setBrush(m_color);
    p.drawPolygon(g.first_arrow);
    p.drawPolygon(g.second_arrow);
}

void SplitterHandle::mousePressEvent(QMouseEvent* event) {
    // The base press runs first so a drag can still start. The shared boundary top + m_h counts as
    // the left button.
    QSplitterHandle::mousePressEvent(event);
    const int top = geometry().top;
    const int a = along(event->pos());
    if (a >= top && a <= top + m_h)
        emit left_clicked(m_index);
    else if (a > top + m_h && a <= top + 2 * m_h)
        emit right_clicked(m_index);
}

void SplitterHandle::mouseMoveEvent(QMouseEvent* event) {
    const int top = geometry().top;
    const int a = along(event->pos());
    if (a >= top && a <= top + 2 * m_h) {
        // Over the buttons: a plain pointer, and no dragging from here.
        setCursor(Qt::ArrowCursor);
        event->accept();
        return;
    }
    // Outside the buttons, the split cursor and normal dragging are restored.
    setCursor(orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    QSplitterHandle::mouseMoveEvent(event);
}

// ---------------------------------------------------------------- Splitter

Splitter::Splitter(QWidget* parent) : QSplitter(parent) {
    init();
}

Splitter::Splitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    init();
}

void Splitter::init() {
    // Reads the current handle width before the style sheet is applied.
    handle_width = QSplitter::handleWidth();
    resetHandStyle();
}

void Splitter::setHandleWidth(int w) {
    // The width is never less than 3.
    handle_width = qMax(3, w);
    QSplitter::setHandleWidth(handle_width);
    // Only clickable handles are resized; plain entries and null entries left by deleted handles
    // fail the cast and are skipped.
    for (const auto& h : items_handle)
        if (auto* clickable = qobject_cast<SplitterHandle*>(h.data()))
            clickable->setClickView(handle_width);
    resetHandStyle();
}

void Splitter::setNextAddClick(int mode, const QColor& color) {
    // The flag is consumed by the next single createHandle call.
    next_handle_click = true;
    next_mode = mode;
    next_color = color;
}

void Splitter::resetHandStyle() {
    setStyleSheet(
        QStringLiteral("QSplitter::handle{background:rgba(0,191,255,100);border-radius:%1px;}").arg(handle_width / 2));
}

QList<QSplitterHandle*> Splitter::itemsHandle() const {
    QList<QSplitterHandle*> out;
    for (const auto& h : items_handle)
        out << h.data();
    return out;
}

QSplitterHandle* Splitter::createHandle() {
    QSplitterHandle* handle = nullptr;
    if (next_handle_click) {
        next_handle_click = false;
        // Qt asks for the handle before it adds the pane, so count() is the new pane's index.
        auto* h = new SplitterHandle(count(), handle_width, next_mode, next_color, orientation(), this);
        connect(h, &SplitterHandle::left_clicked, this, &Splitter::onLeftClicked);
        connect(h, &SplitterHandle::right_clicked, this, &Splitter::onRightClicked);
        handle = h;
    } else {
        handle = QSplitter::createHandle();
    }
    // Every handle, clickable or not, gets an entry in both lists, so their positions stay
    // aligned.
    items_handle.append(handle);
    handles_size.append(0);
    return handle;
}

void Splitter::onLeftClicked(int idx) {
    QList<int> s = sizes();
    // Index 0 has no pane before it, and out-of-range indices are ignored.
    if (idx < 1 || idx >= s.size() || idx >= handles_size.size())
        return;
    int& before = s[idx - 1];
    int& after = s[idx];
    // Restoring the pane after: with sizes [300,0] and 120 remembered, it becomes [180,120]. If
    // nothing is remembered, or the remembered size is not below before, the pane after gets half
    // of before.
    if (after == 0 && before > 0) {
        const int r = handles_size.at(idx);
        const int give = r > 0 && r < before ? r : before / 2;
        after = give;
        before -= give;
    } else if (after > 0 && before > 0) {
        // Stores the collapsed pane's size under its own index, where onRightClicked reads it back
        // when restoring.
        handles_size[idx - 1] = before;
        after += before;
        before = 0;
    } else {
        // If the pane before is already collapsed, or both are, there is nothing to move.
        return;
    }
    setSizes(s);
}

void Splitter::onRightClicked(int idx) {
    QList<int> s = sizes();
    if (idx < 1 || idx >= s.size() || idx >= handles_size.size())
        return;
    int& before = s[idx - 1];
    int& after = s[idx];
    // The mirror case: with [0,300] and 0 remembered, the result is [150,150].
    if (before == 0 && after > 0) {
        const int r = handles_size.at(idx - 1);
        const int give = r > 0 && r < after ? r : after / 2;
        before = give;
        after -= give;
    } else if (after > 0 && before > 0) {
        // Stored at idx, the slot onLeftClicked reads when it restores this pane.
        handles_size[idx] = after;
        before += after;
        after = 0;
    } else {
        return;
    }
    setSizes(s);
}
