#pragma once

#include "paint_layout.h"
#include "pinout_define.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTransform>

class LanguageControl;
class PaintFonts;
class PaintSprites;
class QPainter;
class ResControl;

namespace pinout_paint {

/// What a chip drawing shows, apart from any widget: the widget paints it, and an export draws it into
/// a picture without creating one.
struct ChipScene {
    const ChipLayout& layout;
    const PinSels* sels;
    int hovered; ///< pin entry under the mouse, -1 for none
    const PaintFonts& fonts;
    PaintSprites& sprites;
    const QImage& logo;
    QColor text;       ///< pin names and functions
    QColor background; ///< the sheet of a picture
};

/// Draws the chip through `view` (drawing to device coordinates); what lies outside `visible` (device
/// pixels) is skipped.
void drawChip(QPainter& p, const ChipScene& scene, const QTransform& view, const QRect& visible);

/// The chip square at `scale` in the layout's own rotation, without offset and description box; a null
/// image for a layout that cannot be drawn.
QImage chipPicture(const ChipScene& scene, double scale);

/// The chip picture of an export: chip `name` in `pack` with the selection `sels`, rotation 0, no offset,
/// scaled so that the chip square fits fit_w x fit_h, in the colours of the application's palette.
/// Needs a QGuiApplication but no widget, so a command line exports as the page does. A null image for a
/// package that cannot be drawn.
QImage renderChipPicture(const QString& name, const pinout_define::json& pack, const PinSels& sels,
                         const ResControl& res, double fit_w, double fit_h);

/// The scale that fits the chip square of `layout` into w x h.
double fitScale(const ChipLayout& layout, double w, double h);

} // namespace pinout_paint
