#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

/// Finds icons and data files under the program's own folder.
/// The `backslash` flags keep their historical sense: true gives forward slashes.
class ResControl {
public:
    /// Finds everything under `program_dir`; empty: the folder holding the program.
    explicit ResControl(QString program_dir = QString());

    /// The folder holding the program, resolved through symbolic links.
    static QString executableDir();
    /// The folder this locator finds everything under.
    QString programDir() const { return m_dir.isEmpty() ? executableDir() : m_dir; }

    QString getRealPath(const QString& path) const;
    QString getImagePath(bool backslash = true) const;
    QString getFilePath(bool backslash = true) const;
    QString getIconName(const QString& key) const; ///< null for an unknown key
    QString getFileName(const QString& key) const; ///< null for an unknown key
    QString getIconPath(const QString& key, bool backslash = true) const;
    QString getFile(const QString& key, bool backslash = true) const;
    QString getFileRealPath(const QString& key) const;
    QIcon getIcon(const QString& key) const;
    QPixmap getIconPixmap(const QString& key) const;
    QImage getIconImage(const QString& key) const;

private:
    QString m_dir; ///< empty: the program's folder, looked up when asked
};
