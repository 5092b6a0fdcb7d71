// POSIX half of the self-update services.
#include "process_launcher.h"
#include "self_update.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace self_update {

bool startProgram(shell::ProcessLauncher& launcher, const QString& path, const QString& working_dir) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return false;
    if (!working_dir.isEmpty() && !QFileInfo(working_dir).isDir())
        return false;
    // Absolute, so the program name can never be looked up in PATH instead.
    return launcher.startDetached(QDir::cleanPath(info.absoluteFilePath()), {}, working_dir);
}

bool scheduleRemoval(shell::ProcessLauncher& launcher, const QString& target, removal_script::Target kind, qint64 pid) {
    const QFileInfo info(target);
    if (target.isEmpty() || !info.isAbsolute() || info.isSymLink() || !info.exists())
        return false;
    if ((kind == removal_script::Folder && !info.isDir()) || (kind == removal_script::File && !info.isFile()))
        return false;
    const QString work = info.absolutePath();
    const QString script = QDir(work).filePath(firstFreeName(work, QStringLiteral("tmp"), QStringLiteral(".sh")));
    const auto text = removal_script::shText(QDir::cleanPath(info.absoluteFilePath()), script, pid, kind);
    if (!text)
        return false;
    // NewOnly: a file (or link) that appeared under that name meanwhile is never written through.
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const QByteArray bytes = text->toUtf8();
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || !launcher.startDetached(QStringLiteral("/bin/sh"), {script}, work)) {
        QFile::remove(script);
        return false;
    }
    return true;
}

} // namespace self_update
