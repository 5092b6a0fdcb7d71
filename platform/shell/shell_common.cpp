/*
 * Builds the platform-independent pieces of the desktop services: the Explorer selection line, the
 * D-Bus ShowItems arguments and the launcher-based hidden run.
 */
#include "process_launcher.h"
#include "shell_open.h"

#include <QUrl>

namespace shell {

QString explorerSelectCommand(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Example: "C:/My Docs/a.txt" becomes explorer /select,"C:\My Docs\a.txt".
    if (p.contains(QLatin1Char(' ')) || p.contains(QLatin1Char(',')))
        p = QLatin1Char('"') + p + QLatin1Char('"');
    return QStringLiteral("explorer /select,") + p;
}

QStringList fileManagerShowItemsArgs(const QString& absolute_path) {
    // dbus-send splits array values at commas; a percent-encoded comma is the same file URI.
    QString uri = QUrl::fromLocalFile(absolute_path).toString(QUrl::FullyEncoded);
    uri.replace(QLatin1Char(','), QStringLiteral("%2C"));
    return {QStringLiteral("--session"),
            QStringLiteral("--print-reply"),
            QStringLiteral("--reply-timeout=3000"),
            QStringLiteral("--dest=org.freedesktop.FileManager1"),
            QStringLiteral("--type=method_call"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
            QStringLiteral("array:string:") + uri,
            QStringLiteral("string:")};
}

bool runHidden(ProcessLauncher& launcher, const QString& program, const QStringList& args) {
    // True whenever the program started, whatever its exit code, including -1 for a crash.
    return launcher.run(program, args).has_value();
}

} // namespace shell
