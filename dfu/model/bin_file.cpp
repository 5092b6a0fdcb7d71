#include "bin_file.h"

#include <QFile>
#include <QFileInfo>
#include <new>

BinFile::LoadResult BinFile::loadFile(const QString& path) const {
    LoadResult res;
    // Regular files only: opening a FIFO would block, and device files have no end.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return res;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential() || file.size() > kMaxSize)
        return res;
    QByteArray data;
    try {
        data = file.readAll();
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
