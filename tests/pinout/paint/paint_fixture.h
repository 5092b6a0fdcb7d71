#pragma once

#include "paint_layout.h"
#include "pinout_define.h"
#include "pinout_paint_owner.h"

#include <QString>
#include <vector>

/// Helpers shared by the drawing tests and the demo.
namespace paint_fixture {
using json = nlohmann::ordered_json;

/// A stand-in for the pinout page: keeps the selection list the drawing reads, applies the assignment
/// rule (a function name sits on one pin at a time) and records what the drawing asked for.
class FakeOwner : public PinoutPaintOwner {
public:
    struct Call {
        int pin_num;
        int fun_idx;
        QString pack;
    };

    PinSels sels;
    std::vector<Call> calls;
    std::vector<int> notified;

    bool setChipPinSelAndCancelSameFunSel(int pin_num, int fun_idx, const json& pack) override {
        calls.push_back({pin_num, fun_idx, pinout_define::textOf(pinout_define::member(pack, "pack"))});
        if (pin_num < 1 || pin_num > static_cast<int>(sels.size()))
            return false;
        PinSel& sel = sels[static_cast<size_t>(pin_num - 1)];
        if (sel[FUN_INDEX] == fun_idx)
            return false;
        sel[FUN_INDEX] = fun_idx;
        if (fun_idx < 0)
            return true;
        const json& infos = pinout_define::member(pack, "pins_info");
        const json& name = pinout_define::element(
            pinout_define::element(pinout_define::member(infos[static_cast<size_t>(pin_num - 1)], "fun"), fun_idx), 0);
        for (size_t p = 0; p < infos.size() && p < sels.size(); ++p) {
            if (static_cast<int>(p) == pin_num - 1)
                continue;
            const json& funs = pinout_define::member(infos[p], "fun");
            for (size_t i = 0; i < funs.size(); ++i) {
                if (pinout_define::element(funs[i], 0) == name) {
                    if (sels[p][FUN_INDEX] == static_cast<int>(i))
                        sels[p][FUN_INDEX] = -1;
                    break;
                }
            }
        }
        return true;
    }

    void pinSelChangedFromPaint(int pin_num) override { notified.push_back(pin_num); }
};

/// Fixed text sizes: every character `char_w` wide, lines `line_h` high in every font, so expected
/// geometry can be worked out by hand.
class FixedMeasure : public pinout_paint::TextMeasure {
public:
    FixedMeasure(int char_w = 7, int line_h = 12) : m_w(char_w), m_h(line_h) {}
    int width(pinout_paint::PaintFont, const QString& text) const override { return m_w * text.size(); }
    int lineHeight(pinout_paint::PaintFont) const override { return m_h; }

private:
    int m_w;
    int m_h;
};

/// The screen point of a drawing point, rounded to a pixel.
inline QPoint onScreen(const pinout_paint::ViewState& view, const QPointF& drawing) {
    return pinout_paint::viewTransform(view).map(drawing).toPoint();
}

/// The screen centre of pin entry `pin`'s block.
inline QPoint blockCentreOnScreen(const pinout_paint::ChipLayout& layout, const pinout_paint::ViewState& view,
                                  int pin) {
    return onScreen(view, QRectF(layout.pin[static_cast<size_t>(pin)].block).center());
}

/// A point inside the exposed pad's label, on screen: the middle of the label's text.
inline QPoint padLabelOnScreen(const pinout_paint::ChipLayout& layout, const pinout_paint::ViewState& view) {
    const QPointF mid(layout.pad_label_base.x() + layout.pad_label.width * layout.sn / 2.0,
                      layout.pad_label_base.y() - layout.normal_height * layout.sn / 3.0);
    return onScreen(view, mid);
}
} // namespace paint_fixture
