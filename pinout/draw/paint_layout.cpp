/*
 * Computes the geometry of the chip drawing and answers questions about it. layoutChip reads the
 * side counts, the pin total, the pin infos and the package name from the package JSON, then
 * measures texts through a TextMeasure. It fills a ChipLayout in drawing coordinates centred on
 * the body, and rotateLayout then derives the rotation-dependent angles, blocks, extents and pin
 * map. viewTransform maps drawing coordinates into the widget, and hitTest inverts it to find the
 * pin under a point. The colour, chosen-function and description-box helpers take 0-based pin
 * indices into the selection records.
 */
#include "paint_layout.h"

#include <algorithm>
#include <cmath>

using pinout_define::element;
using pinout_define::member;
using pinout_define::textOf;

namespace pinout_paint {

namespace {

/// Block centre of a pin before the extra outward pixel.
QPoint baseBlockCentre(const ChipLayout& l, const PinLayout& p) {
    // A block sits half a block width outside the body edge, on its number's row or column.
    switch (p.side) {
    case kLeft:
        return QPoint(l.body.x() - l.HW, p.num_centre.y());
    case kBottom:
        return QPoint(p.num_centre.x(), l.body.y() + l.BH + l.HW);
    case kRight:
        return QPoint(l.body.x() + l.BW + l.HW, p.num_centre.y());
    case kTop:
        return QPoint(p.num_centre.x(), l.body.y() - l.HW);
    default:
        return QPoint();
    }
}

// Unit step pointing away from the body for a side; an unknown side gives no step.
QPoint outwardOf(int side) {
    switch (side) {
    case kLeft:
        return QPoint(-1, 0);
    case kBottom:
        return QPoint(0, 1);
    case kRight:
        return QPoint(1, 0);
    case kTop:
        return QPoint(0, -1);
    default:
        return QPoint();
    }
}

/// The view counts of a package when they are four whole, non-negative numbers adding up to `pins`.
bool readCounts(const json& pack, std::array<int, 4>& counts, int& pins) {
    const json& view = member(pack, "view");
    const json& pin_count = member(pack, "pins");
    if (!view.is_array() || view.size() != 4 || !pin_count.is_number_integer())
        return false;
    // Summed in long long and compared with the pin total: view [8, 8, 8, 8] passes with pins 32
    // and fails with pins 33.
    long long sum = 0;
    for (size_t k = 0; k < 4; ++k) {
        // Each count is bounded above as well as below, so the int conversion and the sum stay in
        // range.
        if (!view[k].is_number_integer() || view[k].get<long long>() < 0 || view[k].get<long long>() > 10000)
            return false;
        counts[k] = static_cast<int>(view[k].get<long long>());
        sum += counts[k];
    }
    if (sum != pin_count.get<long long>())
        return false;
    pins = static_cast<int>(sum);
    return true;
}

} // namespace

QColor blockColor(PinBkColorIndex idx) {
    static const QColor table[] = {
        QColor(180, 180, 180), QColor(0, 200, 0),   QColor(0, 200, 255), QColor(255, 200, 200),
        QColor(255, 200, 0),   QColor(180, 180, 0), QColor(255, 0, 200), QColor(200, 0, 0),
    };
    // `idx` indexes the table directly, so it must lie within the eight entries.
    return table[idx];
}

QString shownPinName(const QString& name) {
    // A long name is cut to kNameShown - 1 characters plus two dots, so the shown text is one
    // character longer than kNameShown.
    if (name.size() <= kNameShown)
        return name;
    return name.left(kNameShown - 1) + QStringLiteral("..");
}

int textAngle(int side, int rotation) {
    // Example: a left pin at rotation 90 gets angle 180, a bottom pin at rotation 0 gets 270, and
    // a top pin at rotation 180 gets 90.
    if (side == kLeft || side == kRight)
        return rotation == 90 || rotation == 180 ? 180 : 0;
    return rotation == 0 || rotation == 90 ? 270 : 90;
}

QPoint extraOutward(int side, int rotation) {
    // Only the listed side and rotation pairs move the block one pixel outward, for example the
    // left side at rotation 0 or 270; every other pair gets no shift.
    bool extra = false;
    switch (side) {
    case kLeft:
        extra = rotation == 0 || rotation == 270;
        break;
    case kBottom:
        extra = rotation == 0 || rotation == 90;
        break;
    case kRight:
        extra = rotation == 90 || rotation == 180;
        break;
    case kTop:
        extra = rotation == 180 || rotation == 270;
        break;
    default:
        break;
    }
    return extra ? outwardOf(side) : QPoint();
}

std::array<std::vector<int>, 4> pinMap(const std::array<int, 4>& counts, int rotation) {
    std::array<std::vector<int>, 4> map;
    const int pins = counts[0] + counts[1] + counts[2] + counts[3];
    if (pins <= 0)
        return map;
    // Whole quarter turns only; the modulo makes 360 act like 0.
    const int turns = (rotation / 90) % 4;
    int next = 0;
    // Numbering starts after the sides turned past, then continues through the following sides and
    // wraps through the modulo. Example: counts {8, 6, 8, 6} at 90 give slot 0 pins 8 to 13, then
    // 14 to 21, then 22 to 27, and slot 3 wraps to pins 0 to 7.
    for (int k = 0; k < turns; ++k)
        next += counts[k];
    for (int j = 0; j < 4; ++j) {
        const int side = (j + turns) % 4;
        for (int i = 0; i < counts[side]; ++i) {
            map[j].push_back(next % pins);
            ++next;
        }
    }
    return map;
}

ChipLayout layoutChip(const QString& chip_name, const json& pack, const TextMeasure& m, int rotation) {
    ChipLayout l;
    int pins = 0;
    std::array<int, 4> counts{{0, 0, 0, 0}};
    const json& infos = member(pack, "pins_info");
    // An inconsistent package, or too few pin infos, returns the layout before `valid` is set.
    if (!readCounts(pack, counts, pins) || !infos.is_array() || static_cast<int>(infos.size()) < pins)
        return l;
    l.counts = counts;
    l.pins = pins;
    // Each body edge is sized for the fuller of its two opposite sides.
    l.xn = std::max(counts[kBottom], counts[kTop]);
    l.yn = std::max(counts[kLeft], counts[kRight]);

    const int E = kE;
    // The block size comes from six bold capitals plus margins, and the number width from
    // kNumDigits zeros plus margins.
    l.PW = m.width(PaintFont::Bold, QStringLiteral("AAAAAA")) + 2 * kBlockMargin;
    l.bold_height = m.lineHeight(PaintFont::Bold);
    l.normal_height = m.lineHeight(PaintFont::Normal);
    l.PH = l.bold_height + 2 * kBlockMargin;
    l.NW = m.width(PaintFont::Normal, QString(kNumDigits, QLatin1Char('0'))) + 2 * E;

    // Pin texts: every entry, the pad included, so the description box and the pad label find theirs.
    const int entries = pins + (static_cast<int>(infos.size()) > pins ? 1 : 0);
    l.pin.resize(static_cast<size_t>(entries));
    int widest_fun = 0;
    for (int p = 0; p < entries; ++p) {
        PinLayout& pin = l.pin[static_cast<size_t>(p)];
        const json& funs = member(infos[static_cast<size_t>(p)], "fun");
        if (funs.is_array()) {
            for (const json& f : funs) {
                FunText t;
                t.name.text = textOf(element(f, 0));
                t.name.width = m.width(PaintFont::Bold, t.name.text);
                t.cn = textOf(element(f, 2));
                t.en = textOf(element(f, 3));
                // Only real pins widen the function column; the pad's function names do not.
                if (p < pins)
                    widest_fun = std::max(widest_fun, t.name.width);
                pin.funs.push_back(std::move(t));
            }
        }
        pin.number.text = QString::number(p + 1);
        pin.number.width = m.width(PaintFont::Bold, pin.number.text);
        pin.name.text = shownPinName(pin.funs.empty() ? QString() : pin.funs.front().name.text);
        pin.name.width = m.width(PaintFont::Bold, pin.name.text);
    }
    l.FW = widest_fun + 2 * E;

    // EW is the corner allowance of both ends of a side. Example with E 2, NW 10, PH 20 and xn 8:
    // EW = 2·(10+4) = 28 and BW = 8·22 − 2 + 28 = 202.
    l.EW = 2 * (l.NW + 2 * E);
    l.BW = l.xn * (E + l.PH) - E + l.EW;
    l.BH = l.yn * (E + l.PH) - E + l.EW;
    // S is the side of a square holding the body plus one block and function column beyond each
    // side.
    l.S = 2 * (l.FW + l.PW) + std::max(l.BW, l.BH);
    // CW is the inner width between the corner number columns, never negative; it sizes the logo,
    // the names and the pad.
    l.CW = std::max(0, l.BW - 2 * (l.NW + 2 * E));
    l.P = l.PH + E;
    // EG is the distance from a body corner to a side's first block, and P is the pitch from one
    // block to the next.
    l.EG = 2 * E + l.NW;
    l.NC = E + l.NW / 2;
    l.HW = l.PW / 2;
    l.HH = l.PH / 2;

    const int X0 = -(l.BW / 2);
    const int Y0 = -(l.BH / 2);
    l.body = QRect(X0, Y0, l.BW, l.BH);
    l.pin1_mark = QRect(X0 + E, Y0 + E, l.NW, l.NW);
    l.logo_side = l.CW / 2;
    // The logo centre sits one margin below the pin 1 mark.
    l.logo_centre = QPoint(0, Y0 + E + l.NW + E + l.logo_side / 2);

    // Names: an empty chip name has no width to scale by, so only the height rule sets the scale then.
    l.chip_name = {chip_name, m.width(PaintFont::Name, chip_name)};
    l.name_height = m.lineHeight(PaintFont::Name);
    l.pack_name.text = textOf(member(pack, "pack"));
    l.pack_name.width = m.width(PaintFont::Pack, l.pack_name.text);
    l.pack_height = m.lineHeight(PaintFont::Pack);
    // The name scale allows at most a sixth of CW per line height and shrinks further so the chip
    // name fits CW. Example: CW 120, line height 20 and name width 200 give min(1.0, 0.6) = 0.6.
    // If CW is 0, draw_names stays unset.
    if (l.CW > 0 && l.name_height > 0) {
        l.sn = double(l.CW) / 6.0 / l.name_height;
        if (l.chip_name.width > 0)
            l.sn = std::min(l.sn, double(l.CW) / l.chip_name.width);
        l.draw_names = true;
    }
    // The package name starts below the chip name at its scaled height.
    l.pack_top = QPointF(0, E + l.name_height * l.sn);

    // hitTest makes the pad label clickable only for a QFN package.
    l.qfn = l.pack_name.text.contains(QLatin1String("QFN"), Qt::CaseInsensitive);
    const int X1 = -(l.CW / 2);
    const int Y1 = -(l.CW / 2);
    // A square of side CW with its top-left corner cut off along the pin 1 mark's width.
    l.pad_outline << QPoint(X1 + l.NW, Y1) << QPoint(X1 + l.CW, Y1) << QPoint(X1 + l.CW, Y1 + l.CW)
                  << QPoint(X1, Y1 + l.CW) << QPoint(X1, Y1 + l.NW) << QPoint(X1 + l.NW, Y1);
    l.has_pad = entries > pins;
    if (l.has_pad) {
        const PinLayout& pad = l.pin.back();
        const QString name = pad.funs.empty() ? QString() : pad.funs.front().name.text;
        l.pad_label = {name, m.width(PaintFont::Normal, name)};
    }
    // The pad label's base lies 2 pixels inside the pad's bottom-left corner.
    l.pad_label_base = QPoint(X1 + 2, Y1 + l.CW - 2);

    // Number centres: down the left, along the bottom, up the right, back along the top.
    int p = 0;
    for (int side = 0; side < 4; ++side) {
        for (int i = 0; i < counts[side]; ++i, ++p) {
            PinLayout& pin = l.pin[static_cast<size_t>(p)];
            pin.side = side;
            pin.pos = i;
            pin.outward = outwardOf(side);
            // `step` runs from the side's starting corner to the block centre: EG to the first
            // block, one pitch per pin, then half a block; pin i 0 lands at EG + HH.
            const int step = l.EG + l.P * i + l.HH;
            switch (side) {
            case kLeft:
                pin.num_centre = QPoint(X0 + l.NC, Y0 + step);
                break;
            case kBottom:
                pin.num_centre = QPoint(X0 + step, Y0 + l.BH - l.NC);
                break;
            case kRight:
                // The right and top sides count from the far corner, so their positions run back
                // from the far edge of the body.
                pin.num_centre = QPoint(X0 + l.BW - l.NC, Y0 + l.BH - step);
                break;
            default:
                pin.num_centre = QPoint(X0 + l.BW - step, Y0 + l.NC);
                break;
            }
        }
    }
    l.valid = true;
    // The rotation-dependent fields are filled here, so a later rotation needs only a rotateLayout
    // call.
    rotateLayout(l, rotation);
    return l;
}

void rotateLayout(ChipLayout& l, int rotation) {
    l.rotation = rotation;
    // The rotation is recorded even on an invalid layout.
    if (!l.valid)
        return;
    // Only real pins get blocks and extents; the pad entry keeps its default geometry.
    for (int p = 0; p < l.pins; ++p) {
        PinLayout& pin = l.pin[static_cast<size_t>(p)];
        pin.angle = textAngle(pin.side, rotation);
        pin.block_centre = baseBlockCentre(l, pin) + extraOutward(pin.side, rotation);
        QTransform turn;
        turn.translate(pin.block_centre.x(), pin.block_centre.y());
        turn.rotate(pin.angle);
        // The unrotated block is turned by the text angle about its centre, so a block with
        // vertical text becomes tall and narrow.
        pin.block = turn.mapRect(QRectF(-l.HW, -l.HH, l.PW, l.PH)).toRect();
        const int half = std::max(l.NW, l.PH) / 2 + 1;
        const QRect number(pin.num_centre - QPoint(half, half), pin.num_centre + QPoint(half, half));
        const QPoint far = pin.block_centre + pin.outward * (l.HW + l.FW);
        // The function area reaches from the block centre past the block and the widest function
        // text. It is widened by half a block height plus one on every side, and the extent unites
        // it with the number square and the block.
        const QRect fun = QRect(pin.block_centre, far).normalized().adjusted(-l.HH - 1, -l.HH - 1, l.HH + 1, l.HH + 1);
        pin.extent = number.united(pin.block).united(fun);
    }
    l.pin_map = pinMap(l.counts, rotation);
}

QRect logoRect(const ChipLayout& l, const QSize& logo_size) {
    if (!l.valid || l.logo_side <= 0 || logo_size.isEmpty())
        return QRect();
    // The logo keeps its aspect, with its shorter side set to logo_side, then shrinks to fit CW.
    // Example: a 200x100 logo with logo_side 40 and CW 60 becomes 80x40, then 60x30.
    const double aspect = double(logo_size.width()) / logo_size.height();
    double w = aspect >= 1.0 ? l.logo_side * aspect : l.logo_side;
    double h = aspect >= 1.0 ? l.logo_side : l.logo_side / aspect;
    if (w > l.CW) {
        h *= l.CW / w;
        w = l.CW;
    }
    const int iw = static_cast<int>(w);
    const int ih = static_cast<int>(h);
    if (iw <= 0 || ih <= 0)
        return QRect();
    return QRect(l.logo_centre.x() - iw / 2, l.logo_centre.y() - ih / 2, iw, ih);
}

QTransform viewTransform(const ViewState& v) {
    const QPoint c = v.centre();
    const double bx = v.offset.x();
    const double by = v.offset.y();
    QPointF back(bx, by);
    // The offset is turned back by the view rotation, so after rotate and scale it always moves
    // the drawing by scale·offset along the widget axes. Example: at 90, offset (10, 0) gives back
    // (0, -10), which the rotation maps to (10, 0).
    switch (v.rotation) {
    case 90:
        back = QPointF(by, -bx);
        break;
    case 180:
        back = QPointF(-bx, -by);
        break;
    case 270:
        back = QPointF(-by, bx);
        break;
    default:
        break;
    }
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(v.rotation);
    t.scale(v.scale, v.scale);
    t.translate(back.x(), back.y());
    return t;
}

int hitTest(const ChipLayout& l, const ViewState& v, const QPoint& point) {
    // A scale of zero or less cannot be inverted, so nothing is hit.
    if (!l.valid || v.scale <= 0.0)
        return -1;
    // Back into drawing coordinates, where the chip is never turned: the regions are exact at any scale
    // and the rotation needs no case of its own.
    const QPointF q = viewTransform(v).inverted().map(QPointF(point));
    const double left = l.body.x();
    const double top = l.body.y();
    const double right = left + l.BW;
    const double bottom = top + l.BH;
    const double x = q.x();
    const double y = q.y();

    // A pin strip runs along a side between the corner margins and reaches one block length outward;
    // within it, a block takes the first PH of each pitch.
    auto slot = [&](double d) { return static_cast<int>(std::floor(d / l.P)); };
    auto onBlock = [&](double d, int j) { return d - double(j) * l.P <= l.PH; };
    // These ranges exclude the corner margins at both ends of a side.
    const bool along_y = y >= top + l.EG && y <= bottom - l.EG;
    const bool along_x = x >= left + l.EG && x <= right - l.EG;
    int first = 0;
    // `first` adds up the counts of earlier sides, giving the 0-based index of the current side's
    // first pin.
    for (int side = 0; side < 4; ++side) {
        bool inside = false;
        double d = 0.0;
        switch (side) {
        case kLeft:
            inside = along_y && x >= left - l.PW && x <= left;
            d = y - (top + l.EG);
            break;
        case kBottom:
            inside = along_x && y >= bottom && y <= bottom + l.PW;
            d = x - (left + l.EG);
            break;
        case kRight:
            inside = along_y && x >= right && x <= right + l.PW;
            d = y - (top + l.EG);
            break;
        default:
            inside = along_x && y >= top - l.PW && y <= top;
            d = x - (left + l.EG);
            break;
        }
        if (inside) {
            const int j = slot(d);
            // The right side counts up from the bottom and the top from the right.
            const int i = side == kRight ? l.yn - 1 - j : side == kTop ? l.xn - 1 - j : j;
            if (onBlock(d, j) && i >= 0 && i < l.counts[static_cast<size_t>(side)])
                return first + i;
            // The strips lie outside different body edges and do not overlap, so the first strip
            // containing the point decides; a gap between blocks hits nothing.
            break;
        }
        first += l.counts[static_cast<size_t>(side)];
    }

    // The label returns index `pins`, the pad entry.
    if (l.qfn && l.has_pad) {
        // The pad label: from the corner margins of the bottom-left corner, its width and line height
        // at the name scale.
        const double w = l.pad_label.width * l.sn;
        const double h = l.normal_height * l.sn;
        const double x0 = left + l.EG;
        const double y1 = bottom - l.EG;
        if (w > 0 && h > 0 && x >= x0 && x <= x0 + w && y >= y1 - h && y <= y1)
            return l.pins;
    }
    return -1;
}

PinBkColorIndex blockColorIndex(const PinSels* sels, int pin, int hovered) {
    // The hovered pin's colour wins over every mode.
    if (pin == hovered)
        return MOVE_ON_BK_COLOR;
    if (!sels || pin < 0 || pin >= static_cast<int>(sels->size()))
        return DEF_BK_COLOR;
    const PinSel& sel = (*sels)[static_cast<size_t>(pin)];
    // Modes that are not IO have fixed colours; an IO pin is coloured by whether a function is
    // chosen.
    switch (sel[PIN_MODE_IDX]) {
    case POW_PIN:
        return POW_BK_COLOR;
    case XTL_PIN:
        return OSC_BK_COLOR;
    case RST_PIN:
        return RESET_BK_COLOR;
    case ANT_PIN:
        return ANT_BK_COLOR;
    case NC_PIN:
        return NOP_BK_COLOR;
    default:
        break;
    }
    return sel[FUN_INDEX] >= 0 ? SEL_BK_COLOR : DEF_BK_COLOR;
}

const FunText* chosenFun(const ChipLayout& l, const PinSels* sels, int pin) {
    // The index must be covered both by the selection and by the layout's pin texts.
    if (!sels || pin < 0 || pin >= static_cast<int>(sels->size()) || pin >= static_cast<int>(l.pin.size()))
        return nullptr;
    const int idx = (*sels)[static_cast<size_t>(pin)][FUN_INDEX];
    const std::vector<FunText>& funs = l.pin[static_cast<size_t>(pin)].funs;
    // Reset state, or an index beyond the pin's functions, gives null.
    if (idx < 0 || idx >= static_cast<int>(funs.size()))
        return nullptr;
    return &funs[static_cast<size_t>(idx)];
}

DescBox descBox(const ChipLayout& l, const PinSels* sels, int hovered, bool english, const QPoint& mouse,
                const ViewState& v, const TextMeasure& m) {
    DescBox box;
    if (!l.valid || hovered < 0 || hovered >= static_cast<int>(l.pin.size()))
        return box;
    const FunText* fun = chosenFun(l, sels, hovered);
    // The first line shows the 1-based number and the chosen function, for example pin index 4 in
    // reset state gives "5 - Reset state".
    box.lines << QStringLiteral("%1 - %2").arg(hovered + 1).arg(fun ? fun->name.text : QStringLiteral("Reset state"));
    const QString explain = fun ? (english ? fun->en : fun->cn) : QString();
    if (!explain.isEmpty())
        box.lines << explain;
    box.line_height = m.lineHeight(PaintFont::Normal);
    int widest = 0;
    for (const QString& line : box.lines)
        widest = std::max(widest, m.width(PaintFont::Normal, line));
    const int lh = box.line_height;
    // One line plus margins, plus a second line and a gap only when an explanation exists.
    box.size = QSize(widest + 2 * kE, lh + 2 * kE + (box.lines.size() > 1 ? lh + kE : 0));
    // The box grows with zoom but never drawn smaller than its measured size.
    box.magnify = v.scale > 1.0 ? v.scale : 1.0;
    QPoint pos = mouse + QPoint(0, kBoxDrop);
    const double w = box.size.width() * box.magnify;
    const double h = box.size.height() * box.magnify;
    // The magnified box is pushed left or up to stay 2 pixels inside the view, but never past 0.
    if (pos.x() + w + 2 > v.size.width())
        pos.setX(std::max(0, static_cast<int>(v.size.width() - w - 2)));
    if (pos.y() + h + 2 > v.size.height())
        pos.setY(std::max(0, static_cast<int>(v.size.height() - h - 2)));
    box.pos = pos;
    return box;
}

} // namespace pinout_paint
