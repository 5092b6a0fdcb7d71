#pragma once

#include "pinout_define.h"

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QPolygon>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <array>
#include <nlohmann/json.hpp>
#include <vector>

/// Geometry of the chip drawing as plain values: the layout of a package, the view transform, hit tests
/// and the description box. The widget only draws what these say; tests check them without a display.
namespace pinout_paint {

using json = nlohmann::ordered_json;

constexpr int kE = 4;           ///< general margin
constexpr int kNameShown = 6;   ///< the longest pin name shown whole
constexpr int kBlockMargin = 2; ///< inner margin of a pin block
constexpr int kNumDigits = 2;   ///< digits reserved for a pin number
constexpr double kMinScale = 0.1;
constexpr double kMaxScale = 10.0;
constexpr double kZoomIn = 1.1;
constexpr double kZoomOut = 0.9;
constexpr int kBoxDrop = 20; ///< the description box and the pin menu open this far below the mouse

/// The four fonts of the drawing, all "Times New Roman" sized in pixels.
enum class PaintFont {
    Normal, ///< 10 normal: pin-number width, description box, pad label
    Bold,   ///< 10 bold: pin numbers, pin names, function names
    Name,   ///< 14 bold: chip name
    Pack,   ///< 12 bold: package name
};

/// Text sizes the geometry follows from. The widget measures with the real fonts; tests may use fixed
/// numbers so the expected geometry is exact.
class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    virtual int width(PaintFont font, const QString& text) const = 0;
    virtual int lineHeight(PaintFont font) const = 0;
};

/// Chip sides, in pin-numbering order; also the screen sides of the pin map.
enum Side { kLeft = 0, kBottom = 1, kRight = 2, kTop = 3, kPad = 4 };

/// Block colours, indexed as the drawing's rules pick them.
enum PinBkColorIndex {
    DEF_BK_COLOR = 0,
    SEL_BK_COLOR = 1,
    MOVE_ON_BK_COLOR = 2,
    POW_BK_COLOR = 3,
    OSC_BK_COLOR = 4,
    RESET_BK_COLOR = 5,
    ANT_BK_COLOR = 6,
    NOP_BK_COLOR = 7,
};
QColor blockColor(PinBkColorIndex idx);

/// Fixed colours of the drawing.
namespace colors {
const QColor kBody(50, 50, 50);
const QColor kPin(200, 200, 200); ///< pin numbers, pin-1 mark, exposed pad outline and label
const QColor kChipName(122, 175, 255);
const QColor kPackName(255, 255, 255);
const QColor kBoxBackground(200, 255, 0);
const QColor kBoxBorder(50, 50, 50);
const QColor kBoxText(0, 0, 0);
} // namespace colors

/// A text with its measured width (the line height is the font's).
struct MeasuredText {
    QString text;
    int width = 0;
};

/// One function of a pin: its name (measured in the bold font) and its two explanations.
struct FunText {
    MeasuredText name;
    QString cn;
    QString en;
};

/// One pin entry. Points are drawing coordinates relative to the view centre C, which the view transform
/// adds, so a layout does not depend on the widget size.
struct PinLayout {
    int side = kPad; ///< chip side, or kPad for the exposed pad
    int pos = 0;     ///< position along its side from the side's first pin
    QPoint num_centre;
    QPoint block_centre; ///< with the extra outward pixel of the current rotation
    QRect block;         ///< the block after its turn by `angle`
    QPoint outward;      ///< unit step away from the body
    QRect extent;        ///< everything drawn for the pin: number, block and function text
    int angle = 0;       ///< text angle A that keeps the pin's texts readable on screen
    MeasuredText number;
    MeasuredText name; ///< the pin name as shown: at most six characters, else five and ".."
    std::vector<FunText> funs;
};

/// Everything the drawing of one chip in one package needs, computed once per package, chip name and
/// rotation; never per paint.
struct ChipLayout {
    bool valid = false;
    int rotation = 0;
    std::array<int, 4> counts{{0, 0, 0, 0}}; ///< pins per chip side: left, bottom, right, top
    int pins = 0;                            ///< pins on the four sides (the pad not counted)
    int xn = 0, yn = 0;                      ///< pin slots along the horizontal and vertical sides

    // Sizes from the font metrics.
    int PW = 0, PH = 0, NW = 0, FW = 0;
    int EW = 0, BW = 0, BH = 0, S = 0, CW = 0;
    int P = 0, EG = 0, NC = 0, HW = 0, HH = 0;
    int normal_height = 0, bold_height = 0;

    QRect body;         ///< X0, Y0, BW x BH
    QRect pin1_mark;    ///< bounding square of the pin-1 circle
    int logo_side = 0;  ///< LH, the logo's shorter side; 0 draws no logo
    QPoint logo_centre; ///< where the logo is centred

    MeasuredText chip_name;
    int name_height = 0;
    MeasuredText pack_name;
    int pack_height = 0;
    double sn = 0.0; ///< scale of chip name, package name and pad label
    bool draw_names = false;
    QPointF pack_top; ///< top centre of the package name (the chip name's top centre is C)

    bool qfn = false;       ///< "QFN" in the package name, any letter case: the pad outline is drawn
    QPolygon pad_outline;   ///< closed dashed outline of the exposed pad
    bool has_pad = false;   ///< the package has an exposed-pad entry
    MeasuredText pad_label; ///< normal font; empty when the pad's first function name is empty
    QPoint pad_label_base;  ///< baseline start of the pad label

    std::vector<PinLayout> pin;              ///< every pin entry in pin order, the pad last when present
    std::array<std::vector<int>, 4> pin_map; ///< per screen side, the pin indices shown there in order
};

/// The layout of `pack` (a package record) with the chip name `chip_name` at `rotation` (0, 90, 180, 270).
/// Invalid (nothing to draw) for a record that is not a drawable package: `view` not four counts that add
/// up to `pins`, fewer pin entries than pins.
ChipLayout layoutChip(const QString& chip_name, const json& pack, const TextMeasure& measure, int rotation);
/// Where the logo goes: its shorter side is the layout's logo side, and a logo wider than that allows is
/// narrowed to the inner width of the body. Empty when there is no room or no logo.
QRect logoRect(const ChipLayout& layout, const QSize& logo_size);
/// Moves a layout to another rotation: text angles, extra outward pixels, blocks and the pin map.
void rotateLayout(ChipLayout& layout, int rotation);

/// Text angle A of a chip side at a view rotation.
int textAngle(int side, int rotation);
/// The extra outward pixel of a block on a chip side at a view rotation (zero or a unit step).
QPoint extraOutward(int side, int rotation);
/// Per screen side (left, bottom, right, top), the 0-based indices of the pins shown there in numbering
/// order, for pin counts per chip side.
std::array<std::vector<int>, 4> pinMap(const std::array<int, 4>& counts, int rotation);
/// A pin name as drawn on its block.
QString shownPinName(const QString& name);

/// What the view adds to the layout: scale, rotation (clockwise), drag offset in screen pixels divided by
/// the scale, and the widget size.
struct ViewState {
    double scale = 1.0;
    int rotation = 0;
    QPointF offset;
    QSize size;

    QPoint centre() const { return QPoint(size.width() / 2, size.height() / 2); }
};

/// Drawing coordinates (relative to C) to screen pixels.
QTransform viewTransform(const ViewState& view);
/// The pin entry (0-based) under a screen point: a pin block, or the exposed pad through its label;
/// -1 for none. Bounds count as inside.
int hitTest(const ChipLayout& layout, const ViewState& view, const QPoint& point);

/// Block colour of pin entry `pin` by the drawing's rules.
PinBkColorIndex blockColorIndex(const PinSels* sels, int pin, int hovered);
/// The function the pin carries, or null when it is in reset state or its index names no function.
const FunText* chosenFun(const ChipLayout& layout, const PinSels* sels, int pin);

/// The description box of a hovered pin, in screen pixels.
struct DescBox {
    QStringList lines; ///< one or two lines
    QSize size;        ///< before magnification
    double magnify = 1.0;
    QPoint pos; ///< top-left corner on screen
    int line_height = 0;
};
/// The box for pin entry `hovered` pointed at from `mouse` (the position where the hover began).
DescBox descBox(const ChipLayout& layout, const PinSels* sels, int hovered, bool english, const QPoint& mouse,
                const ViewState& view, const TextMeasure& measure);

} // namespace pinout_paint
