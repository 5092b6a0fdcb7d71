/*
 * Shows a chip package as an interactive drawing. setChipView stores the name, package and the
 * page's selection list, relayout turns them into a ChipLayout through layoutChip, and paintEvent
 * passes that layout with the view state to drawChip. Zoom, fit, drag and rotation change only
 * m_scale, m_offset and m_rotation, and rotation also turns the stored layout. Mouse moves
 * hit-test the layout to find the hovered pin, whose description box is drawn on top; a left click
 * on it opens a menu whose choices go to the owner, which alone changes the selection.
 */
#include "paint_widget.h"
#include "language_ctrl.h"
#include "paint_picture.h"
#include "pinout_paint_owner.h"
#include "res_ctrl.h"

#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using namespace pinout_paint;

PinoutPaint::PinoutPaint(QWidget* page, PinoutPaintOwner& owner, const LanguageControl& language, const ResControl& res,
                         QWidget* placeholder, QLayout* layout)
    : QWidget(page), m_owner(owner), m_language(language), m_logo(res.getIconImage(QStringLiteral("corvane"))) {
    if (placeholder) {
        setSizePolicy(placeholder->sizePolicy());
        setMinimumSize(placeholder->minimumSize());
        setMaximumSize(placeholder->maximumSize());
        if (!layout && placeholder->parentWidget())
            layout = placeholder->parentWidget()->layout();
        // replaceWidget hands back the layout item that held the placeholder, which the caller now
        // owns, so it is deleted here.
        if (layout)
            delete layout->replaceWidget(placeholder, this);
        placeholder->hide();
        placeholder->deleteLater();
    }
    // A white sheet, as in the exported picture; pin texts take the matching text colour.
    setBackgroundRole(QPalette::Base);
    setForegroundRole(QPalette::Text);
    setAutoFillBackground(true);
    // Tracking delivers move events without a pressed button, which the hover test in
    // mouseMoveEvent relies on.
    setMouseTracking(true);
    m_menu = new QMenu(this);
    initData();
}

PinoutPaint::~PinoutPaint() = default;

void PinoutPaint::initData() {
    m_scale = 1.0;
    m_rotation = 0;
    m_offset = QPointF();
    m_dragging = false;
    m_hovered = -1;
    m_clicked = -1;
    // rotateLayout takes the absolute rotation, so an existing layout is turned back to match the
    // reset m_rotation of 0.
    if (m_layout.valid)
        rotateLayout(m_layout, m_rotation);
    update();
}

ViewState PinoutPaint::viewState() const {
    ViewState v;
    v.scale = m_scale;
    v.rotation = m_rotation;
    v.offset = m_offset;
    v.size = size();
    return v;
}

DescBox PinoutPaint::descBox() const {
    if (!m_layout.valid || m_hovered < 0)
        return DescBox();
    return pinout_paint::descBox(m_layout, m_sels, m_hovered, m_language.isEn(), m_hover_pos, viewState(), m_fonts);
}

void PinoutPaint::relayout() {
    m_layout = layoutChip(m_name, m_pack, m_fonts, m_rotation);
    // The sprite cache is cleared with each new layout, so nothing made for the previous geometry
    // is reused.
    m_sprites.clear();
}

void PinoutPaint::setChipView(const QString& name, const json& pack, const PinSels* sels) {
    const bool renamed = name != m_name;
    m_name = name;
    if (!pack.is_null()) {
        m_sels = sels;
        // Packages are compared by value, so sending the same package again keeps the user's
        // rotation, offset and zoom.
        if (pack != m_pack) {
            m_pack = pack;
            m_rotation = 0;
            m_offset = QPointF();
            m_hovered = -1;
            m_clicked = -1;
            relayout();
            applyFit();
            // Before the page is shown the widget has no size of its own yet; fit again when it has.
            m_fit_pending = !isVisible();
            update();
            return;
        }
    }
    // The name is passed to layoutChip, so a new name alone still needs a relayout.
    if (renamed)
        relayout();
    update();
}

void PinoutPaint::applyFit() {
    m_offset = QPointF();
    // Without a usable layout the scale stays as it was, which also avoids dividing by zero; the
    // offset is cleared either way.
    if (!m_layout.valid || m_layout.S <= 0)
        return;
    const int side = width() > height() ? height() : width();
    // The shorter widget side is divided by m_layout.S: an 800x600 widget with m_layout.S of 400
    // gives 600/400 = 1.5, then clamped to the zoom limits.
    m_scale = std::clamp(double(side) / m_layout.S, kMinScale, kMaxScale);
}

void PinoutPaint::setScaleView(bool add) {
    // Any zoom ends the pending automatic fit, so a later resize no longer overrides the chosen
    // scale.
    viewChanged();
    if (add) {
        if (m_scale < kMaxScale) {
            m_scale = std::min(m_scale * kZoomIn, kMaxScale);
            update();
        }
    } else if (m_scale > kMinScale) {
        m_scale = std::max(m_scale * kZoomOut, kMinScale);
        update();
    }
}

void PinoutPaint::setSuitScoleView() {
    viewChanged();
    applyFit();
    update();
}

void PinoutPaint::setRotateView(bool cw) {
    viewChanged();
    // Adding 270 instead of subtracting 90 keeps the value in 0..359: counter-clockwise from 0
    // gives 270, clockwise from 270 gives 0.
    m_rotation = (m_rotation + (cw ? 90 : 270)) % 360;
    rotateLayout(m_layout, m_rotation);
    update();
}

void PinoutPaint::setChipSize(double w, double h) {
    viewChanged();
    m_rotation = 0;
    // The rotation is reset before fitScale, so the fit is computed for the unrotated layout.
    rotateLayout(m_layout, m_rotation);
    if (m_layout.valid && m_layout.S > 0)
        m_scale = fitScale(m_layout, w, h);
    m_offset = QPointF();
    update();
}

void PinoutPaint::sendEnable(bool en) {
    setEnabled(en);
}

QPixmap PinoutPaint::getPicture() const {
    return QPixmap::fromImage(chipPicture(scene(), m_scale));
}

pinout_paint::ChipScene PinoutPaint::scene() const {
    // Pin text uses the foreground role set in the constructor and the sheet uses the Base role,
    // so the drawing follows the palette.
    return ChipScene{m_layout,
                     m_sels,
                     m_hovered,
                     m_fonts,
                     m_sprites,
                     m_logo,
                     palette().color(foregroundRole()),
                     palette().color(QPalette::Base)};
}

// ---- painting ----

void PinoutPaint::paintEvent(QPaintEvent* event) {
    if (!m_layout.valid)
        return;
    QPainter p(this);
    drawChip(p, scene(), viewTransform(viewState()), event->rect());
    // The box is drawn after the chip so that it lies on top.
    if (m_hovered >= 0)
        drawBox(p);
}

void PinoutPaint::drawBox(QPainter& p) const {
    const DescBox box = descBox();
    if (box.lines.isEmpty())
        return;
    // The box is drawn in its own coordinates, moved to box.pos and scaled by box.magnify, so the
    // positions below are unmagnified pixels.
    QTransform t = QTransform::fromTranslate(box.pos.x(), box.pos.y());
    t.scale(box.magnify, box.magnify);
    p.setTransform(t);
    const QRect r(QPoint(0, 0), box.size);
    p.fillRect(r, colors::kBoxBackground);
    p.setPen(QPen(colors::kBoxBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(colors::kBoxText);
    p.setFont(m_fonts.font(PaintFont::Normal));
    const int lh = box.line_height;
    // The baseline sits at nine tenths of the line height: for lh = 20, top_to_base = 20 - 2 = 18.
    const int top_to_base = lh - static_cast<int>(0.1 * lh);
    p.drawText(QPointF(kE, kE + top_to_base), box.lines[0]);
    if (box.lines.size() > 1)
        p.drawText(QPointF(kE, 2 * kE + lh + top_to_base), box.lines[1]);
    // Resetting keeps the box transform from reaching any later drawing with this painter.
    p.resetTransform();
}

// ---- mouse ----

void PinoutPaint::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitWhilePending();
}

void PinoutPaint::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWhilePending();
}

void PinoutPaint::fitWhilePending() {
    // A chip set before the page was laid out follows the widget's first sizes until the view is used.
    if (m_fit_pending && isVisible()) {
        applyFit();
        update();
    }
}

void PinoutPaint::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        // The mouse delta is divided by the scale: a 30 pixel move at scale 1.5 shifts the offset
        // by 20.
        m_offset += QPointF(event->pos() - m_last_pos) / m_scale;
        m_last_pos = event->pos();
        update();
        return;
    }
    // While dragging no hit test runs. A repaint happens only when the hovered pin changes, and
    // m_hover_pos keeps where that hover began for descBox.
    const int hit = hitTest(m_layout, viewState(), event->pos());
    if (hit != m_hovered) {
        m_hovered = hit;
        m_hover_pos = event->pos();
        update();
    }
}

void PinoutPaint::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A click on a hovered pin hides its box and opens the menu kBoxDrop pixels below the cursor;
    // a click elsewhere starts a drag.
    if (m_hovered >= 0) {
        m_clicked = m_hovered;
        m_hovered = -1;
        update();
        openPinMenu(m_clicked, event->globalPos() + QPoint(0, kBoxDrop));
        return;
    }
    viewChanged();
    m_dragging = true;
    m_last_pos = event->pos();
    setCursor(Qt::SizeAllCursor);
}

void PinoutPaint::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    setCursor(Qt::ArrowCursor);
}

void PinoutPaint::wheelEvent(QWheelEvent* event) {
    // A sideways scroll (no vertical turn) is no zoom request.
    const int dy = event->angleDelta().y();
    if (dy > 0)
        setScaleView(true);
    else if (dy < 0)
        setScaleView(false);
    event->accept();
}

void PinoutPaint::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // During a drag the hover is left as it is.
    if (m_hovered >= 0 && !m_dragging) {
        m_hovered = -1;
        update();
    }
}

// ---- pin menu ----

void PinoutPaint::openPinMenu(int pin, const QPoint& global_pos) {
    // The pin must index both the selection list and the layout, and no menu opens without a
    // selection list.
    if (!m_sels || pin < 0 || pin >= static_cast<int>(m_sels->size()) || pin >= static_cast<int>(m_layout.pin.size()))
        return;
    if ((*m_sels)[static_cast<size_t>(pin)][PIN_MODE_IDX] != IO_PIN)
        return;
    m_menu->clear();
    // Entry 0 is the reset state and entry j + 1 is function j of the pin.
    auto add = [this, pin](const QString& text, int entry) {
        QAction* a = m_menu->addAction(text);
        connect(a, &QAction::triggered, this, [this, pin, entry] { choosePinFun(pin, entry); });
    };
    add(QStringLiteral("Reset State"), 0);
    const std::vector<FunText>& funs = m_layout.pin[static_cast<size_t>(pin)].funs;
    for (size_t j = 0; j < funs.size(); ++j)
        add(funs[j].name.text, static_cast<int>(j) + 1);
    m_menu->popup(global_pos);
}

void PinoutPaint::choosePinFun(int pin, int entry) {
    // Converts to the owner's numbering: pin index 4 becomes pin number 5, entry 3 becomes
    // function index 2, and entry 0 becomes -1. A false result means nothing changed, so no
    // repaint or notice follows.
    if (!m_owner.setChipPinSelAndCancelSameFunSel(pin + 1, entry - 1, m_pack))
        return;
    update();
    // The owner is told only after update() has scheduled the repaint.
    m_owner.pinSelChangedFromPaint(pin + 1);
}
