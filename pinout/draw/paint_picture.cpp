/*
 * Draws a chip layout with a QPainter: body, pin-1 mark, pad outline and pin blocks go through the
 * view transform, then the logo and every text go through the sprite cache in device pixels.
 * drawChip is the one drawing path. chipPicture gives it a square image that serves as its own
 * view. renderChipPicture builds the layout, fonts, sprites and palette colours for an export and
 * calls chipPicture at the scale that fits.
 */
#include "paint_picture.h"

#include "paint_fonts.h"
#include "paint_sprites.h"
#include "res_ctrl.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <cmath>

namespace pinout_paint {
namespace {
// Puts `text` at drawing point `at`, turned by `angle` and scaled about that point, then hands it
// to the sprites in the frame local * view. h_align 0, 1 or 2 shifts left by none, half or all of
// the width. v_align 1 drops the baseline by 0.4 line height so the text sits about centred on
// `at`; 2 drops it by the line height less a tenth so `at` is near its top. For example, lh 20
// with v_align 2 gives dy = 20 - 2 = 18.
void drawLayoutText(QPainter& p, const ChipScene& s, const QTransform& view, const QRect& visible, const QPointF& at,
                    const MeasuredText& text, PaintFont font, int angle, double scale, int h_align, int v_align) {
    const int lh = s.fonts.lineHeight(font);
    const int dx = h_align == 1 ? text.width / 2 : h_align == 2 ? text.width : 0;
    const int dy = v_align == 1 ? static_cast<int>(0.4 * lh) : v_align == 2 ? lh - static_cast<int>(0.1 * lh) : 0;
    QTransform local = QTransform::fromTranslate(at.x(), at.y());
    local.rotate(angle);
    local.scale(scale, scale);
    // The font enum doubles as the sprite style, so equal texts in different fonts get different
    // sprites.
    s.sprites.drawText(p, local * view, QPointF(-dx, dy), text.text, s.fonts.font(font), static_cast<int>(font),
                       p.pen().color(), visible);
}
} // namespace

void drawChip(QPainter& p, const ChipScene& s, const QTransform& view, const QRect& visible) {
    const ChipLayout& l = s.layout;
    // Shapes go through the view transform; texts and the logo are copied in device pixels.
    p.setTransform(view);
    p.fillRect(l.body, colors::kBody);
    p.setPen(Qt::NoPen);
    p.setBrush(colors::kPin);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Antialiasing is on only for the circle; body, blocks and outline are drawn without it.
    p.drawEllipse(l.pin1_mark);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    if (l.qfn) {
        p.setPen(QPen(colors::kPin, 1, Qt::DashLine));
        p.drawPolyline(l.pad_outline);
    }

    // Pins outside the area to paint are skipped: a zoomed chip is mostly outside the widget.
    std::vector<int> shown;
    shown.reserve(static_cast<size_t>(l.pins));
    // Only the side pins (indices below l.pins) are considered, so the exposed-pad entry, stored
    // last, never gets a block or texts here.
    for (int i = 0; i < l.pins; ++i)
        if (view.mapRect(QRectF(l.pin[static_cast<size_t>(i)].extent)).intersects(visible))
            shown.push_back(i);
    for (int i : shown)
        p.fillRect(l.pin[static_cast<size_t>(i)].block, blockColor(blockColorIndex(s.sels, i, s.hovered)));
    // The sprites require the painter's own transform to be the identity, so it is reset before
    // any text or the logo.
    p.resetTransform();

    const QRect logo = logoRect(l, s.logo.size());
    if (!logo.isEmpty())
        s.sprites.drawImage(p, view, QRectF(logo), s.logo, QStringLiteral("corvane"), visible);
    if (l.draw_names) {
        if (!l.chip_name.text.isEmpty()) {
            p.setPen(colors::kChipName);
            // The chip name's top centre is the view centre C, which is why it is placed at (0, 0)
            // with top alignment.
            drawLayoutText(p, s, view, visible, QPointF(0, 0), l.chip_name, PaintFont::Name, 0, l.sn, 1, 2);
        }
        p.setPen(colors::kPackName);
        drawLayoutText(p, s, view, visible, l.pack_top, l.pack_name, PaintFont::Pack, 0, l.sn, 1, 2);
        // The pad label needs a QFN outline, a pad entry and a non-empty name; alignment 0, 0 puts
        // its baseline start at pad_label_base.
        if (l.qfn && l.has_pad && !l.pad_label.text.isEmpty()) {
            p.setPen(colors::kPin);
            drawLayoutText(p, s, view, visible, l.pad_label_base, l.pad_label, PaintFont::Normal, 0, l.sn, 0, 0);
        }
    }

    // The pieces of the pins never overlap, so drawing all blocks, then the texts of one colour together,
    // shows the same as pin after pin.
    p.setPen(colors::kPin);
    for (int i : shown) {
        const PinLayout& pin = l.pin[static_cast<size_t>(i)];
        drawLayoutText(p, s, view, visible, pin.num_centre, pin.number, PaintFont::Bold, pin.angle, 1.0, 1, 1);
    }
    p.setPen(s.text);
    for (int i : shown) {
        const PinLayout& pin = l.pin[static_cast<size_t>(i)];
        drawLayoutText(p, s, view, visible, pin.block_centre, pin.name, PaintFont::Bold, pin.angle, 1.0, 1, 1);
        // Null when the pin is in reset state or its index names no function, so the pin shows
        // only its name.
        const FunText* fun = chosenFun(l, s.sels, i);
        if (fun && !fun->name.text.isEmpty()) {
            // The function name is centred this far out along the outward step, so its near edge
            // sits HW + kE from the block centre; for example, HW 20, kE 4 and width 30 put its
            // centre 39 pixels out.
            const int away = l.HW + kE + fun->name.width / 2;
            drawLayoutText(p, s, view, visible, pin.block_centre + pin.outward * away, fun->name, PaintFont::Bold,
                           pin.angle, 1.0, 1, 1);
        }
    }
}

QImage chipPicture(const ChipScene& s, double scale) {
    if (!s.layout.valid)
        return QImage();
    // The square side is the layout's S at this scale, rounded; for example, S 400 at 0.5 gives
    // 200 pixels, and a side of zero or less gives a null image.
    const int side = qRound(s.layout.S * scale);
    if (side <= 0)
        return QImage();
    // The picture is its own view: the chip centred in a square of its side, so it does not depend on
    // the size of any widget.
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(s.background);
    // The offset stays zero, so the chip centre C lands on (side/2, side/2).
    ViewState v;
    v.scale = scale;
    v.rotation = s.layout.rotation;
    v.size = QSize(side, side);
    QPainter p(&picture);
    drawChip(p, s, viewTransform(v), picture.rect());
    return picture;
}

double fitScale(const ChipLayout& layout, double w, double h) {
    // The smaller ratio, so the square fits both ways; for example, S 400 in 800 x 600 gives 1.5.
    // An invalid layout or S of 0 gives 1.0.
    return layout.valid && layout.S > 0 ? std::min(w / layout.S, h / layout.S) : 1.0;
}

QImage renderChipPicture(const QString& name, const pinout_define::json& pack, const PinSels& sels,
                         const ResControl& res, double fit_w, double fit_h) {
    const PaintFonts fonts;
    // The fonts serve as the TextMeasure too, so the layout is measured with the same fonts that
    // draw it.
    const ChipLayout layout = layoutChip(name, pack, fonts, 0);
    if (!layout.valid)
        return QImage();
    const QImage logo = res.getIconImage(QStringLiteral("corvane"));
    // A fresh sprite cache for this one picture; nothing outlives the call.
    PaintSprites sprites;
    const QPalette palette = QGuiApplication::palette();
    // Hovered -1 so no block gets the hover colour; pin text in the palette's Text colour, the
    // sheet in Base.
    const ChipScene scene{
        layout, &sels, -1, fonts, sprites, logo, palette.color(QPalette::Text), palette.color(QPalette::Base)};
    return chipPicture(scene, fitScale(layout, fit_w, fit_h));
}

} // namespace pinout_paint
