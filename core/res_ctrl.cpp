/*
 * Maps resource keys to files under the program's folder and loads them. A key goes through
 * lookup() over a res_dict table, and the found name is joined to res/image or res/file with the
 * separator the backslash flag picks (true gives '/'). getRealPath() then puts the program folder
 * in front. An unknown key gives an empty path at every level, and the loaders then return a null
 * icon, pixmap or image.
 */
#include "res_ctrl.h"
#include "res_dict.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
// Linear scan in table order; the first equal key wins, and an unknown key gives a null string,
// which callers test with isNull().
QString lookup(const std::vector<std::pair<QString, QString>>& table, const QString& key) {
    for (const auto& [k, v] : table)
        if (k == key)
            return v;
    return QString();
}
} // namespace

ResControl::ResControl(QString program_dir) : m_dir(std::move(program_dir)) {}

QString ResControl::executableDir() {
    QString dir = QCoreApplication::applicationDirPath();
    // canonicalFilePath() is empty when the path cannot be resolved, so the unresolved folder is
    // kept in that case.
    const QString real = QFileInfo(dir).canonicalFilePath();
    return real.isEmpty() ? dir : real;
}

QString ResControl::getRealPath(const QString& path) const {
    // Paths are written with backslashes throughout the program; the folder separator is the platform's.
    QString rest = path;
    // Example: .\res\file\a.json drops its dot to become \res\file\a.json, while res\x gains a
    // leading backslash; off Windows both then turn to forward slashes before the program folder
    // is prepended.
    if (rest.startsWith(QLatin1String(".\\")))
        rest = rest.mid(1);
    else if (!rest.startsWith(QLatin1Char('\\')))
        rest.prepend(QLatin1Char('\\'));
#ifndef Q_OS_WIN
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    return QDir::toNativeSeparators(programDir()) + rest;
}

QString ResControl::getImagePath(bool backslash) const {
    return backslash ? QStringLiteral("res/image") : QStringLiteral("res\\image");
}

QString ResControl::getFilePath(bool backslash) const {
    return backslash ? QStringLiteral("res/file") : QStringLiteral("res\\file");
}

QString ResControl::getIconName(const QString& key) const {
    return lookup(res_dict::iconNames(), key);
}

QString ResControl::getFileName(const QString& key) const {
    return lookup(res_dict::fileNames(), key);
}

QString ResControl::getIconPath(const QString& key, bool backslash) const {
    const QString name = getIconName(key);
    if (name.isNull())
        return QString("");
    return getImagePath(backslash) + (backslash ? QLatin1Char('/') : QLatin1Char('\\')) + name;
}

QString ResControl::getFile(const QString& key, bool backslash) const {
    const QString name = getFileName(key);
    if (name.isNull())
        return QString("");
    return getFilePath(backslash) + (backslash ? QLatin1Char('/') : QLatin1Char('\\')) + name;
}

QString ResControl::getFileRealPath(const QString& key) const {
    // Built with backslashes, the form getRealPath() expects.
    const QString f = getFile(key, false);
    return f.isEmpty() ? QString("") : getRealPath(f);
}

QIcon ResControl::getIcon(const QString& key) const {
    const QString f = getIconPath(key, false);
    if (f.isEmpty())
        return QIcon();
    QIcon icon;
    icon.addPixmap(QPixmap(getRealPath(f)), QIcon::Normal, QIcon::Off);
    return icon;
}

QPixmap ResControl::getIconPixmap(const QString& key) const {
    const QString f = getIconPath(key, false);
    return f.isEmpty() ? QPixmap() : QPixmap(getRealPath(f));
}

QImage ResControl::getIconImage(const QString& key) const {
    const QString f = getIconPath(key, false);
    return f.isEmpty() ? QImage() : QImage(getRealPath(f));
}
