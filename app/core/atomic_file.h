#pragma once

#include <QByteArray>
#include <QString>

namespace atomic_file {
/// Writes `data` to `path` through a temporary file in the same folder that replaces the target only once
/// everything is on disk, so a crash or a full disk never leaves a truncated file behind.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr);
} // namespace atomic_file
