/*
 * Draws one fixture's tile from a TileView. setView compares the new view with the old one. A
 * change of texts, kind, selection or the bar's presence drops the cached layout, while a change
 * of the percent alone repaints only the bar's rectangle. On the next paint, layOut sizes the
 * fonts to the tile and drawPicture renders everything but the bar into a pixmap. paintEvent then
 * copies the exposed part of that pixmap and draws the bar over it; a resize also drops the
 * layout.
 */
#include "fixture_tile.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

struct Colours {
    QColor back;
    QColor text;
};

// Idle, and any value outside the cases, fall through to the light grey after the switch.
Colours coloursOf(TileView::Kind kind) {
    switch (kind) {
    case TileView::Kind::Pass:
        return {QColor(0x2e, 0x9e, 0x4f), Qt::white};
    case TileView::Kind::Fail:
        return {QColor(0xc6, 0x28, 0x28), Qt::white};
    case TileView::Kind::Running:
        return {QColor(0xe3, 0xee, 0xfa), QColor(0x14, 0x3d, 0x6b)};
    case TileView::Kind::WaitLabel:
        return {QColor(0xff, 0xe0, 0x9e), QColor(0x5a, 0x3a, 0x00)};
    case TileView::Kind::Stopped:
        return {QColor(0xd6, 0xd8, 0xdb), QColor(0x44, 0x44, 0x44)};
    case TileView::Kind::Idle:
        break;
    }
    return {QColor(0xf3, 0xf4, 0xf6), QColor(0x37, 0x41, 0x4d)};
}

} // namespace

FixtureTile::FixtureTile(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FixtureTile::setView(const TileView& view) {
    if (view == m_view)
        return;
    // The percent value is not compared, only whether it is negative, since that decides whether
    // the layout makes room for a bar.
    const bool same_texts = view.kind == m_view.kind && view.title == m_view.title && view.unit == m_view.unit &&
                            view.status == m_view.status && view.detail == m_view.detail &&
                            view.selected == m_view.selected && (view.percent >= 0) == (m_view.percent >= 0);
    m_view = view;
    if (!same_texts) {
        m_layout.valid = false;
        setAccessibleName(view.title + QLatin1Char(' ') + view.status);
        setAccessibleDescription(view.unit + QLatin1Char(' ') + view.detail);
        update();
    } else {
        update(m_layout.bar); // only the progress moved
    }
}

// Measures the text at max_px (at least 6) and, when it is too wide, shrinks in proportion, taking
// width as linear in pixel size: 400 px of text at 40 px into 200 px gives 20 px. Empty text
// measures 0 and keeps the starting size, and `font` is a copy, so the caller's font is untouched.
int FixtureTile::fittingPixelSize(const QString& text, QFont font, int width, int max_px) {
    int px = std::max(6, max_px);
    font.setPixelSize(px);
    const int w = QFontMetrics(font).horizontalAdvance(text);
    if (w > width && w > 0)
        px = std::max(6, px * width / w);
    return px;
}

void FixtureTile::resizeEvent(QResizeEvent* event) {
    m_layout.valid = false;
    QWidget::resizeEvent(event);
}

void FixtureTile::layOut() {
    Layout& l = m_layout;
    // This border must match drawPicture's formula so the texts stay inside the frame drawn there.
    // On a 200 px high unselected tile: border 1, margin 10, inner height 178.
    const int border = m_view.selected ? std::max(4, height() / 40) : 1;
    const int margin = std::max(6, height() / 20);
    l.inner = rect().adjusted(margin + border, margin + border, -margin - border, -margin - border);
    const int h = l.inner.height();

    // Top line: the fixture, then the unit's id on the right.
    l.title = font();
    l.title.setBold(true);
    // Title and unit share the top line, each given half its width and at most h/8, which is 22 px
    // for h = 178.
    l.title.setPixelSize(fittingPixelSize(m_view.title, l.title, l.inner.width() / 2, h / 8));
    l.unit = font();
    l.unit.setPixelSize(fittingPixelSize(m_view.unit, l.unit, l.inner.width() / 2, h / 8));
    l.top = QRect(l.inner.left(), l.inner.top(), l.inner.width(), QFontMetrics(l.title).height());

    // The large status in the middle, a progress bar under it while the unit runs.
    const bool done = m_view.kind == TileView::Kind::Pass || m_view.kind == TileView::Kind::Fail;
    l.status = font();
    l.status.setBold(done);
    // A result gets up to two fifths of the inner height (71 px for h = 178), a running status one
    // fifth (35 px).
    l.status.setPixelSize(fittingPixelSize(m_view.status, l.status, l.inner.width(), done ? h * 2 / 5 : h / 5));
    const int big_h = QFontMetrics(l.status).height();
    // A bar appears only while a percent is set and no result is shown, and is at least 8 px high.
    const int bar_h = m_view.percent >= 0 && !done ? std::max(8, h / 12) : 0;
    const int detail_px = h / 10;
    // Centres the status, the bar and two detail lines in the height left under the top line.
    const int mid_top = l.top.bottom() + (h - l.top.height() - big_h - bar_h - detail_px * 2) / 2;
    l.mid = QRect(l.inner.left(), mid_top, l.inner.width(), big_h);
    // The bar sits half its own height below the status. An empty QRect means no bar, which
    // paintEvent checks with isValid and setView's partial repaint relies on.
    l.bar = bar_h > 0 ? QRect(l.inner.left(), l.mid.bottom() + bar_h / 2, l.inner.width(), bar_h) : QRect();

    // The detail at the bottom: two lines at most, elided.
    l.detail = font();
    l.detail.setPixelSize(std::max(8, detail_px));
    l.bottom = QRect(l.inner.left(), l.inner.bottom() - detail_px * 2 - 4, l.inner.width(), detail_px * 2 + 4);
    const QFontMetrics fm(l.detail);
    l.detail_text = m_view.detail;
    // The detail word-wraps over two lines, so it is elided only past twice the width. Four
    // average characters are kept in hand because wrapping breaks lines before they are full.
    if (fm.horizontalAdvance(l.detail_text) > l.bottom.width() * 2)
        l.detail_text = fm.elidedText(l.detail_text, Qt::ElideRight, l.bottom.width() * 2 - fm.averageCharWidth() * 4);
    // The picture is redrawn here, once per layout, and reused by every paint until the layout is
    // dropped.
    drawPicture();
    l.valid = true;
}

void FixtureTile::drawPicture() {
    Layout& l = m_layout;
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels so text stays sharp on scaled screens; setDevicePixelRatio lets the
    // painter keep working in widget coordinates.
    l.picture = QPixmap(size() * ratio);
    l.picture.setDevicePixelRatio(ratio);
    QPainter p(&l.picture);
    const Colours c = coloursOf(m_view.kind);
    const QRect all = rect();
    p.fillRect(all, c.back);
    const int border = m_view.selected ? std::max(4, height() / 40) : 1;
    p.setPen(QPen(m_view.selected ? QColor(0x1e, 0x73, 0xd8) : QColor(0x9a, 0xa3, 0xad), border));
    // Inset by half the pen width so the whole stroke lies inside the tile; (border + 1) / 2
    // rounds the right and bottom inset up for odd widths.
    p.drawRect(all.adjusted(border / 2, border / 2, -(border + 1) / 2, -(border + 1) / 2));

    p.setPen(c.text);
    p.setFont(l.title);
    p.drawText(l.top, Qt::AlignLeft | Qt::AlignVCenter, m_view.title);
    if (!m_view.unit.isEmpty()) {
        p.setFont(l.unit);
        p.drawText(l.top, Qt::AlignRight | Qt::AlignVCenter, m_view.unit);
    }
    p.setFont(l.status);
    p.drawText(l.mid, Qt::AlignCenter, m_view.status);
    if (!l.detail_text.isEmpty()) {
        p.setFont(l.detail);
        p.drawText(l.bottom, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, l.detail_text);
    }
}

void FixtureTile::paintEvent(QPaintEvent* event) {
    if (!m_layout.valid)
        layOut();
    const Layout& l = m_layout;
    QPainter p(this);
    // Only the exposed rectangle is copied, and its source rectangle is scaled by the ratio
    // because the pixmap is in device pixels.
    p.drawPixmap(event->rect(), l.picture,
                 QRectF(QPointF(event->rect().topLeft()) * l.picture.devicePixelRatio(),
                        QSizeF(event->rect().size()) * l.picture.devicePixelRatio()));
    if (l.bar.isValid()) {
        p.fillRect(l.bar, QColor(0xc9, 0xd3, 0xde));
        // The percent is clamped to 0..100 before scaling: 37% of a 300 px bar fills 111 px.
        const int filled = l.bar.width() * std::clamp(m_view.percent, 0, 100) / 100;
        p.fillRect(QRect(l.bar.left(), l.bar.top(), filled, l.bar.height()), QColor(0x1e, 0x73, 0xd8));
    }
}

void FixtureTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit clicked();
    // The press still goes on to QWidget, so the click only adds the signal.
    QWidget::mousePressEvent(event);
}
