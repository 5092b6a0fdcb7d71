/*
 * Supplies MyQComboBox, which takes the place of an existing combo box in its grid or box layout,
 * and helpers that size its drop-down. takePlace() copies the old box's settings, derives a font
 * and swaps the boxes in the layout. The font's metrics are kept, and each showPopup() measures
 * every item with them and widens the box just while the list opens.
 */
#include "combox.h"

#include <QBoxLayout>
#include <QGridLayout>

namespace combo_place {

bool isSupportedLayout(const QLayout* layout) {
    return qobject_cast<const QGridLayout*>(layout) || qobject_cast<const QBoxLayout*>(layout);
}

// The new font's pixel size is the mean of the width of "A" and the line height: 8 and 16 give 12.
// The grid cell is filled with a 1 by 1 span whatever the old span was.
QFont takePlace(QComboBox* box, QComboBox* cbx, QLayout* layout) {
    box->setObjectName(cbx->objectName());
    box->setMinimumContentsLength(cbx->minimumContentsLength());
    box->setSizePolicy(cbx->sizePolicy());
    box->setMaximumSize(cbx->maximumSize());
    box->setMinimumSize(cbx->minimumSize());
    box->setStyleSheet(cbx->styleSheet());
    box->setSizeAdjustPolicy(cbx->sizeAdjustPolicy());

    QFont font = cbx->font();
    const QFontMetrics fm(font);
    font.setPixelSize((fm.horizontalAdvance(QStringLiteral("A")) + fm.height()) / 2);
    box->setFont(font);

    bool placed = false;
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        for (int r = 0; r < grid->rowCount() && !placed; ++r)
            for (int c = 0; c < grid->columnCount() && !placed; ++c) {
                QLayoutItem* item = grid->itemAtPosition(r, c);
                if (item && item->widget() == cbx) {
                    grid->removeWidget(cbx);
                    grid->addWidget(box, r, c, 1, 1);
                    placed = true;
                }
            }
    } else if (auto* row = qobject_cast<QBoxLayout*>(layout)) {
        const int pos = row->indexOf(cbx);
        if (pos >= 0) {
            row->removeWidget(cbx);
            row->insertWidget(pos, box);
            placed = true;
        }
    }
    // Only a replaced box is hidden and detached; it is deleted when the new box is destroyed. If
    // it was not found in the layout, it stays where it was, yet the font is still returned.
    if (placed) {
        cbx->hide();
        cbx->setParent(nullptr);
        QObject::connect(box, &QObject::destroyed, cbx, [cbx] { delete cbx; });
    }
    return font;
}

// The widest item plus 10 pixels; an empty box needs 0.
int fitWidth(const QComboBox* box, const QFontMetrics& fm) {
    if (box->count() == 0)
        return 0;
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = qMax(widest, fm.horizontalAdvance(box->itemText(i)));
    return widest + 10;
}

// A box already wide enough opens as it is; otherwise its width is fixed to `fit` for the opening
// and its former limits are put back.
void widenWhileOpening(QComboBox* box, int fit, const std::function<void()>& open) {
    if (box->width() >= fit) {
        open();
        return;
    }
    const int min_w = box->minimumWidth();
    const int max_w = box->maximumWidth();
    box->setFixedWidth(fit);
    open();
    // The layout may narrow the box again later; the list keeps the width it opened with.
    box->setMinimumWidth(min_w);
    box->setMaximumWidth(max_w);
}

} // namespace combo_place

namespace {
// Used for measuring items when no existing box was replaced.
QFont defaultMeasureFont() {
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(12);
    return f;
}
} // namespace

MyQComboBox::MyQComboBox(QWidget* parent, QComboBox* cbx, QLayout* layout)
    : QComboBox(parent), m_fm(defaultMeasureFont()) {
    if (cbx && combo_place::isSupportedLayout(layout)) {
        m_fm = QFontMetrics(combo_place::takePlace(this, cbx, layout));
    } else {
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sp.setHorizontalStretch(0);
        sp.setVerticalStretch(0);
        setSizePolicy(sp);
    }
}

int MyQComboBox::calcDropDownFitWidth() const {
    return combo_place::fitWidth(this, m_fm);
}

// clicked() is emitted before the list opens.
void MyQComboBox::showPopup() {
    emit clicked();
    combo_place::widenWhileOpening(this, calcDropDownFitWidth(), [this] { QComboBox::showPopup(); });
}
