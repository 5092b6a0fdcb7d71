#include "atomic_file.h"

#include <QSaveFile>
#include <algorithm>

namespace atomic_file {

bool write(const QString& path, const QByteArray& data, QString* error) {
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // A write that stops part-way (a full disk) gives its reason only when asked for the rest once more.
    for (qint64 done = 0; ok && done < data.size();) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        ok = n > 0;
        done += std::max<qint64>(n, 0);
    }
    if (!ok || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace atomic_file
