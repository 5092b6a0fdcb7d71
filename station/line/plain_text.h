#pragma once

#include <QString>
#include <QStringList>

namespace plain_text {

/// The lines of a rich-text log fragment as plain text: line breaks and paragraphs become lines, tags go,
/// entities are decoded. Empty lines are dropped.
QStringList lines(const QString& rich);

} // namespace plain_text
