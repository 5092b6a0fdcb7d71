// Windows half of the self-update services; built only on Windows.
#include "self_update.h"
#include "shell_open.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

// windows.h must come before shellapi.h.
#include <windows.h>

#include <shellapi.h>

namespace self_update {

namespace {
/// The script in the console's code page, which cmd reads it in; nothing when a character has no
/// exact form there (a replacement could name another file).
std::optional<QByteArray> toOemCodePage(const QString& text) {
    // UTF-8 holds every character, and the lossy-conversion flag is not allowed with it.
    if (GetOEMCP() == CP_UTF8)
        return text.toUtf8();
    const std::wstring w = text.toStdWString();
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, w.c_str(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, &lossy);
    if (n <= 0 || lossy)
        return std::nullopt;
    QByteArray out(n, '\0');
    WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, w.c_str(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        &lossy);
    if (lossy)
        return std::nullopt;
    return out;
}
} // namespace

bool startProgram(shell::ProcessLauncher& launcher, const QString& path, const QString& working_dir) {
    if (!QFileInfo(path).isFile())
        return false;
    if (working_dir.isEmpty())
        return shell::openFile(launcher, path);
    if (!QFileInfo(working_dir).isDir())
        return false;
    const std::wstring file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
    const std::wstring dir = QDir::toNativeSeparators(working_dir).toStdWString();
    const auto rc =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, dir.c_str(), SW_SHOWNORMAL));
    return rc > 32;
}

bool scheduleRemoval(shell::ProcessLauncher& launcher, const QString& target, removal_script::Target kind, qint64 pid) {
    // The script needs no process number: Windows refuses to delete a running program, so the script's
    // retries succeed once the program has ended. ShellExecute starts it hidden, not the launcher.
    Q_UNUSED(pid);
    Q_UNUSED(launcher);
    const QFileInfo info(target);
    if (target.isEmpty() || !info.isAbsolute() || info.isSymLink() || !info.exists())
        return false;
    if ((kind == removal_script::Folder && !info.isDir()) || (kind == removal_script::File && !info.isFile()))
        return false;
    const QString work = info.absolutePath();
    const QString script = QDir(work).filePath(firstFreeName(work, QStringLiteral("tmp"), QStringLiteral(".bat")));
    const QString delay = firstFreeName(work, QStringLiteral("t"), QStringLiteral(".vbs"));
    const auto text = removal_script::batText(QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath())), delay,
                                              QDir::toNativeSeparators(script), kind);
    if (!text)
        return false;
    const auto bytes = toOemCodePage(*text);
    if (!bytes)
        return false;
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write(*bytes) == bytes->size() && file.flush();
    file.close();
    if (!written) {
        QFile::remove(script);
        return false;
    }
    const std::wstring w = QDir::toNativeSeparators(script).toStdWString();
    // The script works in the folder beside the target, where its delay script was named free: run from
    // inside the target, cmd could never remove its own working folder and would delete its helper.
    const std::wstring dir = QDir::toNativeSeparators(work).toStdWString();
    const auto rc =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, dir.c_str(), SW_HIDE));
    if (rc <= 32) {
        QFile::remove(script);
        return false;
    }
    return true;
}

} // namespace self_update
