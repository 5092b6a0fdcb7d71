/*
 * Decides platform questions for the updater: which system is running, which archive entry is the
 * new program, and which file name is still free in a folder.
 */
#include "self_update.h"

#include <QDir>
#include <QFileInfo>

namespace self_update {

Os hostOs() {
#ifdef Q_OS_WIN
    return Os::Windows;
#else
    return Os::Posix;
#endif
}

QString osName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("posix");
#endif
}

// Names holding a path separator are refused; on Windows any ".exe" counts ("Setup.EXE" too),
// elsewhere only an executable entry named exactly like the program.
bool isNewProgram(Os os, const QString& entry_name, bool executable, const QString& program_name) {
    if (entry_name.isEmpty() || entry_name.contains(QLatin1Char('/')) || entry_name.contains(QLatin1Char('\\')))
        return false;
    if (os == Os::Windows)
        return entry_name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
    return executable && !program_name.isEmpty() && entry_name == program_name;
}

QString firstFreeName(const QString& dir, const QString& stem, const QString& ext) {
    const QDir d(dir);
    QString name = stem + ext;
    // The symlink check also catches dangling links, which exists() reports as absent; if
    // "app.old" is taken, the result is "app1.old".
    for (int i = 1; QFileInfo::exists(d.filePath(name)) || QFileInfo(d.filePath(name)).isSymLink(); ++i)
        name = stem + QString::number(i) + ext;
    return name;
}

} // namespace self_update
