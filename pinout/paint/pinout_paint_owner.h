#pragma once

#include <nlohmann/json.hpp>

/// What the chip drawing asks of the page that shows it. Both calls come from the pin menu, on the
/// window's thread.
class PinoutPaintOwner {
public:
    using json = nlohmann::ordered_json;

    virtual ~PinoutPaintOwner() = default;

    /// Gives pin `pin_num` (from 1) the function at `fun_idx` of its `fun` array, -1 for reset state, with
    /// the page's exclusivity rule, in `pack` (the package the drawing shows). True when the selection list
    /// changed; false when the pin already had that function.
    virtual bool setChipPinSelAndCancelSameFunSel(int pin_num, int fun_idx, const json& pack) = 0;

    /// Follows a change made by the pin menu, after the drawing has scheduled its repaint: the owner
    /// refreshes whatever else shows the selection, unless it did so inside the assignment above (the
    /// pinout page does, since only there it knows the pins the change freed).
    virtual void pinSelChangedFromPaint(int pin_num) = 0;
};
