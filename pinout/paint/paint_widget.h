#pragma once

#include "paint_fonts.h"
#include "paint_layout.h"
#include "paint_picture.h"
#include "paint_sprites.h"
#include "pinout_define.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

class LanguageControl;
class PinoutPaintOwner;
class QLayout;
class QMenu;
class ResControl;

/// The chip drawing of the pinout page: body, pins with their blocks, names and chosen functions; zoom,
/// fit, rotation, drag, a description box for the pin under the mouse and a function menu for assignable
/// pins.
///
/// Everything runs on the window's thread. The geometry comes from `pinout_paint::layoutChip`, computed
/// when the package, the chip name or the rotation changes; a paint only draws it. The selection list is
/// the page's own (`setChipView`), read at every paint, never written: changes go through the owner.
class PinoutPaint : public QWidget {
    Q_OBJECT
public:
    using json = nlohmann::ordered_json;

    /// With a `placeholder`, the drawing takes its place in `layout` (or in the placeholder's parent's
    /// layout) with its size policy, minimum and maximum size, and the placeholder is deleted.
    PinoutPaint(QWidget* page, PinoutPaintOwner& owner, const LanguageControl& language, const ResControl& res,
                QWidget* placeholder = nullptr, QLayout* layout = nullptr);
    ~PinoutPaint() override;

    /// Back to the initial view: scale 1.0, rotation 0, no offset, no hover, no drag.
    void initData();
    /// Shows chip `name`. With a package, `sels` (the page's selection list, which must outlive this
    /// widget or the next call) is adopted; another package than the shown one also resets the view to
    /// rotation 0, no offset and the fit scale. A null `pack` changes only the name.
    void setChipView(const QString& name, const json& pack, const PinSels* sels);
    /// Zooms in (true) or out (false) by one step within 0.1 to 10.0.
    void setScaleView(bool add);
    /// Fits the chip into the widget and clears the offset.
    void setSuitScoleView();
    /// Turns the view a quarter clockwise (true) or counter-clockwise (false); the offset stays.
    void setRotateView(bool cw);
    /// The chip square at the current scale and rotation, without the drag offset and without the
    /// description box; drawn by `pinout_paint::chipPicture`, so it does not depend on the widget's size.
    QPixmap getPicture() const;
    /// Rotation 0, no offset, and the scale that fits the chip into w x h, beyond the zoom limits if need be.
    void setChipSize(double w, double h);
    void sendEnable(bool en);

    double scale() const { return m_scale; }
    int rotation() const { return m_rotation; }
    QPointF offset() const { return m_offset; }
    int hoveredPin() const { return m_hovered; }
    int clickedPin() const { return m_clicked; }
    QString chipName() const { return m_name; }
    const json& pack() const { return m_pack; }
    const pinout_paint::ChipLayout& chipLayout() const { return m_layout; }
    pinout_paint::ViewState viewState() const;
    /// The pin menu (hidden when no menu is open).
    QMenu* pinMenu() const { return m_menu; }
    /// The description box as the next paint draws it; no lines when none is shown.
    pinout_paint::DescBox descBox() const;
    const PaintFonts& fonts() const { return m_fonts; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void relayout();
    void applyFit();
    /// Any operation on the view ends the fitting to the first sizes of the widget.
    void viewChanged() { m_fit_pending = false; }
    void fitWhilePending();
    pinout_paint::ChipScene scene() const;
    void drawBox(QPainter& p) const;
    void openPinMenu(int pin, const QPoint& global_pos);
    void choosePinFun(int pin, int entry);

    PinoutPaintOwner& m_owner;
    const LanguageControl& m_language;
    PaintFonts m_fonts;
    QImage m_logo;
    mutable PaintSprites m_sprites;

    QString m_name;
    json m_pack;
    const PinSels* m_sels = nullptr;
    pinout_paint::ChipLayout m_layout;

    double m_scale = 1.0;
    int m_rotation = 0;
    QPointF m_offset;
    bool m_fit_pending = false;
    bool m_dragging = false;
    QPoint m_last_pos;
    int m_hovered = -1;
    QPoint m_hover_pos;
    int m_clicked = -1;
    QMenu* m_menu = nullptr; ///< a child: lives as long as the widget
};
