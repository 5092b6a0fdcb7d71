/*
 * Fills or selects a combo box inside a QSignalBlocker, so no change signal reaches its owner.
 */
#include "combo_items.h"

#include <QComboBox>
#include <QSignalBlocker>

void setComboItemsSilently(QComboBox* box, const QStringList& items, int current) {
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(items);
    // An index past the end selects nothing.
    box->setCurrentIndex(current < items.size() ? current : -1);
}

void setComboIndexSilently(QComboBox* box, int index) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
}
