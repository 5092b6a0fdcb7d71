/*
 * Implements the launcher with QProcess: detached starts return at once, while run blocks the
 * calling thread until the child ends, with all three standard streams tied to the null device.
 */
#include "process_launcher.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace shell {

bool QtProcessLauncher::startDetached(const QString& program, const QStringList& args, const QString& working_dir) {
    // An empty program is refused without calling QProcess.
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, args, working_dir);
}

std::optional<int> QtProcessLauncher::run(const QString& program, const QStringList& args) {
    if (program.isEmpty())
        return std::nullopt;
    QProcess p;
#ifdef Q_OS_WIN
    // Keeps a console program from opening a console window.
    p.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) { a->flags |= CREATE_NO_WINDOW; });
#endif
    // Nobody reads the child's output: unread pipes would fill up and block it.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    // -1 waits without a time limit; a program that cannot start gives no value.
    if (!p.waitForStarted(-1))
        return std::nullopt;
    p.waitForFinished(-1);
    // A crash gives -1 instead of an exit code.
    if (p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

} // namespace shell
