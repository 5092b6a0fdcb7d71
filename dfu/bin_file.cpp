#include "bin_file.h"

#include <QFile>
#include <new>

BinFile::LoadResult BinFile::loadFile(const QString& path) const {
    LoadResult res;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return res;
    QByteArray data;
    try {
        if (!file.isSequential() && file.size() > 0) {
            if (file.size() > kMaxSize)
                return res;
            data = file.readAll();
        } else {
            // Pipes and special files report no size: read in steps up to the limit.
            char chunk[65536];
            qint64 got = 0;
            while ((got = file.read(chunk, sizeof chunk)) > 0) {
                if (data.size() + got > kMaxSize)
                    return res;
                data.append(chunk, static_cast<int>(got));
            }
            if (got < 0)
                return res;
        }
    } catch (const std::bad_alloc&) {
        return res;
    }
    // A file that grew while being read is refused like any other oversized file.
    if (file.error() != QFileDevice::NoError || data.size() > kMaxSize)
        return res;
    res.ok = true;
    res.size = data.size();
    res.data = data;
    return res;
}
