#pragma once

#include <QStringList>

class QComboBox;

/// Replaces the items of `box` by `items` and selects `current` (-1 none, clamped to the list) without
/// emitting any change signal: the owner sets its own state, the box only shows it.
void setComboItemsSilently(QComboBox* box, const QStringList& items, int current);
/// Selects `index` without emitting any change signal.
void setComboIndexSilently(QComboBox* box, int index);
