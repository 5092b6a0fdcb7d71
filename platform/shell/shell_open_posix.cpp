#include "process_launcher.h"
#include "shell_open.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace shell {

bool openFile(ProcessLauncher& launcher, const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Absolute, so the argument starts with '/' and can never be taken for an option.
    const QString abs = QDir::cleanPath(info.absoluteFilePath());
    if (launcher.startDetached(QStringLiteral("xdg-open"), {abs}))
        return true;
    return launcher.startDetached(QStringLiteral("gio"), {QStringLiteral("open"), abs});
}

bool showInFileManager(ProcessLauncher& launcher, const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString abs = QDir::cleanPath(info.absoluteFilePath());
    if (info.exists()) {
        const auto rc = launcher.run(QStringLiteral("dbus-send"), fileManagerShowItemsArgs(abs));
        if (rc && *rc == 0)
            return true;
    }
    // No file manager service (or no session bus): its folder is the next best thing.
    return openFile(launcher, QFileInfo(abs).absolutePath());
}

bool runCommandLine(ProcessLauncher& launcher, const QString& cmd) {
    QStringList parts = QProcess::splitCommand(cmd);
    if (parts.isEmpty())
        return false;
    const QString program = parts.takeFirst();
    return runHidden(launcher, program, parts);
}

} // namespace shell
