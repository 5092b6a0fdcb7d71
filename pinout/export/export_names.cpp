/*
 * Builds export file names: a chip's base name joined to its package name, the first default name
 * not yet taken, and the chosen path with the extension added when it lacks it. Existence is asked
 * through the caller's predicate, so nothing here touches the file system.
 */
#include "export_names.h"

#include <algorithm>

namespace pinout_export {

QString baseFileName(const QString& chip_name, const QString& pack_name) {
    return chip_name + QLatin1Char('_') + pack_name;
}

QString defaultFileName(const QString& base, const QString& suffix, const QString& ext,
                        const std::function<bool(const QString& name)>& exists) {
    const QString first = base + suffix + ext;
    if (!exists(first))
        return first;
    for (int n = 1;; ++n) {
        const QString candidate = base + suffix + QString::number(n) + ext;
        if (!exists(candidate))
            return candidate;
    }
}

QString withExtension(const QString& path, const QString& ext) {
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot is no extension, so ".pdf" becomes ".pdf.pdf", while "A.PDF" is kept as it is.
    const QString own = dot > 0 ? name.mid(dot).toLower() : QString();
    return own == ext.toLower() ? path : path + ext;
}

} // namespace pinout_export
