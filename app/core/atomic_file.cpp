/*
 * Writes a whole file through QSaveFile, which replaces the target only on commit; any failed step
 * cancels the write and reports the error text.
 */
#include "atomic_file.h"

#include <QSaveFile>

namespace atomic_file {

bool write(const QString& path, const QByteArray& data, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace atomic_file
