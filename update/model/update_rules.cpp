/*
 * Implements the update rules as stateless functions: sizes and percentages for the progress
 * dialog, the folder and file names a download is saved under, and the mapping of archive entry
 * names to relative paths. freeName learns which names are taken only through its callback.
 */
#include "update_rules.h"

#include "markup.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

namespace update_rules {

QString sizeText(qint64 count) {
    if (count <= 0)
        return QString();
    // 1536 bytes gives 1.5 KB; 3932160 bytes gives 3840 KB and is then shown as 3.75 MB.
    double value = static_cast<double>(count) / 1024.0;
    QString unit = QStringLiteral(" KB");
    if (value >= 1024.0) {
        value /= 1024.0;
        unit = QStringLiteral(" MB");
    }
    return Markup::getFloatText(value, 3) + unit;
}

int percent(qint64 size, qint64 count) {
    if (count <= 0)
        return 0;
    // Checked before the division, so a size of 0 or less never reaches it once count is positive.
    if (count >= size)
        return 100;
    // Integer division truncates: 999 of 1000 gives 99.
    return static_cast<int>(count * 100 / size);
}

QString downloadDir(int install_mode, const QString& working_dir, const QString& program_dir) {
    const QDir cwd(working_dir);
    // Development and unknown modes fall through to the last line, as does an installation folder
    // with no program folder given.
    if (install_mode == ModeSingleExecutable)
        return QDir::cleanPath(cwd.absolutePath());
    if (install_mode == ModeInstallFolder && !program_dir.isEmpty())
        return QDir::cleanPath(QDir(program_dir).absoluteFilePath(QStringLiteral("..")));
    return QDir::cleanPath(cwd.absoluteFilePath(QStringLiteral("..")));
}

QString downloadOnlyName(const QString& server_version_name, int install_mode) {
    return server_version_name +
           (install_mode == ModeInstallFolder ? QStringLiteral(".pack.zip") : QStringLiteral(".zip"));
}

QString packageFileName(const QString& url_path) {
    // lastIndexOf returns -1 when there is no slash, so the whole path becomes the name.
    const QString name = url_path.mid(url_path.lastIndexOf(QLatin1Char('/')) + 1);
    // Letters, digits and the few marks release names use; '%' keeps percent-encoded names as given.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9 ._()+%-]{0,200}\\.[Zz][Ii][Pp]$"));
    // Windows takes these names for devices, whatever their extension.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\.|$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // "release-2.zip" passes; "..zip" fails on its first character, and "nul.zip" is refused as a
    // device name.
    if (!plain.match(name).hasMatch() || device.match(name).hasMatch())
        return QString();
    return name;
}

QString freeName(const QString& name, const std::function<bool(const QString&)>& taken) {
    if (!taken(name))
        return name;
    // Version names hold dots of their own: only a package's extension is kept apart.
    int ext_size = 0;
    // ".pack.zip" is tried first so that "x.pack.zip" keeps both parts together. The size check
    // keeps a name that is only the extension whole.
    for (const QLatin1String ext : {QLatin1String(".pack.zip"), QLatin1String(".zip")})
        if (name.size() > ext.size() && name.endsWith(ext, Qt::CaseInsensitive)) {
            ext_size = ext.size();
            break;
        }
    const QString stem = name.left(name.size() - ext_size);
    const QString ext = name.right(ext_size);
    // If "v1.2.pack.zip" is taken, the result is "v1.2 (1).pack.zip", then "(2)" and so on; the
    // loop ends only when taken returns false.
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
        if (!taken(candidate))
            return candidate;
    }
}

bool hasControlCharacter(const QString& entry_name) {
    for (const QChar c : entry_name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

QString entryPath(const QString& entry_name) {
    if (hasControlCharacter(entry_name))
        return QString();
    QString p = entry_name;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    // Only a drive letter at the very start is removed, after slashes are unified. ".." parts are
    // dropped, not resolved, so "C:\a\..\b" becomes "a/b".
    p.remove(drive);
    QStringList kept;
    for (const QString& part : p.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        kept << part;
    }
    return kept.join(QLatin1Char('/'));
}

} // namespace update_rules
