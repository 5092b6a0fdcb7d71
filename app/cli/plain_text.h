#pragma once

#include <QString>
#include <QStringList>

namespace cli {

/// The lines of a rich-text log fragment as plain text: line breaks and paragraphs become lines, tags go,
/// entities are decoded. Empty lines are dropped.
QStringList plainLines(const QString& rich);

} // namespace cli
