#pragma once

#include <QByteArray>
#include <QString>

/// Reader of raw binary program files: the whole file is the image.
class BinFile {
public:
    struct LoadResult {
        bool ok = false;
        qint64 size = 0; ///< file length
        QByteArray data;
    };

    /// Largest file accepted: no program area is larger, so a bigger file could never be written.
    static constexpr qint64 kMaxSize = 0x800000;

    LoadResult loadFile(const QString& path) const;
};
