// Windows half of the desktop services; built only on Windows.
#include "process_launcher.h"
#include "shell_open.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <type_traits>
#include <vector>

// windows.h must come before shellapi.h.
#include <windows.h>

#include <shellapi.h>

namespace shell {

namespace {
struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h)
            CloseHandle(h);
    }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;
} // namespace

bool openFile(ProcessLauncher& launcher, const QString& path) {
    // ShellExecute finds the associated program itself; there is no program to hand the launcher.
    Q_UNUSED(launcher);
    if (path.isEmpty())
        return false;
    const QString abs = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(abs.utf16()), nullptr, nullptr, SW_SHOWNORMAL));
    return rc > 32;
}

bool showInFileManager(ProcessLauncher& launcher, const QString& path) {
    if (path.isEmpty())
        return false;
    return runCommandLine(launcher, explorerSelectCommand(path));
}

bool runCommandLine(ProcessLauncher& launcher, const QString& cmd) {
    // CreateProcess takes the line as it is; splitting it for the launcher could change its meaning.
    Q_UNUSED(launcher);
    if (cmd.trimmed().isEmpty())
        return false;
    // CreateProcess may write into the command line buffer, so it gets its own copy.
    std::vector<wchar_t> line(cmd.size() + 1, L'\0');
    cmd.toWCharArray(line.data());
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return false;
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    return true;
}

} // namespace shell
