#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

/// Appending to a journal file so that a crash or a power cut loses at most what was being written: each
/// append is one write at the end of the file followed by a flush to the disk (fsync), and a file whose
/// last line was torn by an earlier crash is closed off before new lines go after it.
class DurableAppend {
public:
    /// Appends `data` and returns only once it is on the disk; false with a reason otherwise.
    static bool append(const QString& path, const QByteArray& data, QString* error = nullptr);

    /// Makes the file end at a line boundary: when its last byte is not a newline (a line torn by a crash),
    /// a newline is appended and flushed. `torn_bytes` gets the torn line's length (0 when none). A missing
    /// or empty file is left as it is. False with a reason when the file could not be read or written.
    static bool closeTornLine(const QString& path, qint64* torn_bytes = nullptr, QString* error = nullptr);
};

} // namespace platform
