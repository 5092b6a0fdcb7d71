#pragma once

#include <QComboBox>
#include <QFontMetrics>
#include <functional>

class QLayout;

/// Helpers both combo box classes share.
namespace combo_place {
/// Takes over `cbx`'s designed properties and its place in `layout` (grid, vertical or horizontal):
/// object name, minimum contents length, size policy, minimum and maximum size, style sheet,
/// size-adjust policy, and its font with the pixel size set to (width of "A" + line height) / 2. `cbx`
/// leaves the layout and its parent; it stays alive, hidden, until `box` is destroyed, so pointers a form
/// keeps to it stay valid. Returns the font; `box` is in `cbx`'s place only when `cbx` was in `layout`.
QFont takePlace(QComboBox* box, QComboBox* cbx, QLayout* layout);
/// True when `layout` is a grid, vertical or horizontal layout, the kinds a box can take a place in.
bool isSupportedLayout(const QLayout* layout);
/// Widest item text measured with `fm`, plus 10; 0 for an empty box.
int fitWidth(const QComboBox* box, const QFontMetrics& fm);
/// Widens `box` to `fit` while `open` shows the list, then gives back its minimum and maximum widths.
void widenWhileOpening(QComboBox* box, int fit, const std::function<void()>& open);
} // namespace combo_place

/// A combo box that says when its list is about to open (owners refill it then) and widens itself so
/// the longest item fits.
class MyQComboBox : public QComboBox {
    Q_OBJECT
public:
    /// With a designed `cbx` and the layout holding it: takes its place. Otherwise a plain box measuring
    /// with "Times New Roman" at 12 pixels.
    explicit MyQComboBox(QWidget* parent = nullptr, QComboBox* cbx = nullptr, QLayout* layout = nullptr);

    void showPopup() override;
    int calcDropDownFitWidth() const;

signals:
    void clicked();

private:
    QFontMetrics m_fm;
};
