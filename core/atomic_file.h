#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace atomic_file {
/// Writes `data` to `path` through a temporary file in the same folder that replaces the target only once
/// everything is on disk, so a crash or a full disk never leaves a truncated file behind.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr);

/// Something that writes a whole file as `write` does; exports take one so tests can make it fail.
using Writer = std::function<bool(const QString& path, const QByteArray& data, QString* error)>;
} // namespace atomic_file
