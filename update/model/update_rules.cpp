#include "update_rules.h"

#include "markup.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

namespace update_rules {

QString sizeText(qint64 count) {
    if (count <= 0)
        return QString();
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
    if (count >= size)
        return 100;
    return static_cast<int>(count * 100 / size);
}

QString downloadDir(int install_mode, const QString& working_dir) {
    const QDir cwd(working_dir);
    if (install_mode == ModeSingleExecutable)
        return QDir::cleanPath(cwd.absolutePath());
    return QDir::cleanPath(cwd.absoluteFilePath(QStringLiteral("..")));
}

QString downloadOnlyName(const QString& server_version_name, int install_mode) {
    return server_version_name +
           (install_mode == ModeInstallFolder ? QStringLiteral(".pack.zip") : QStringLiteral(".zip"));
}

QString packageFileName(const QString& url_path) {
    const QString name = url_path.mid(url_path.lastIndexOf(QLatin1Char('/')) + 1);
    // Letters, digits and the few marks release names use; '%' keeps percent-encoded names as given.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9 ._()+%-]{0,200}\\.[Zz][Ii][Pp]$"));
    // Windows takes these names for devices, whatever their extension.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\.|$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (!plain.match(name).hasMatch() || device.match(name).hasMatch())
        return QString();
    return name;
}

QString entryPath(const QString& entry_name) {
    QString p = entry_name;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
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
