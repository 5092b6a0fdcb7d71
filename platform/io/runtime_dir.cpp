/*
 * Chooses a session folder that only this user can enter. It takes $XDG_RUNTIME_DIR when that
 * passes the checks, and otherwise a per-uid folder under the temporary path, which
 * openPrivateDir() creates and verifies. On Windows both calls do nothing.
 */
#include "runtime_dir.h"

#ifdef Q_OS_WIN

namespace platform {

QString runtimeDir() {
    return QString();
}

void useRuntimeDir() {}

} // namespace platform

#else

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int openPrivateDir(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    // When mkdir fails because a parent is missing, the parents are made and mkdir is tried once
    // more; any other mkdir failure is left for open and fstat to judge.
    if (::mkdir(path.constData(), 0700) != 0 && errno == ENOENT && QDir().mkpath(QFileInfo(dir).absolutePath()))
        ::mkdir(path.constData(), 0700);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // Group or other permission bits are cleared with fchmod, and if that fails the folder is
    // refused.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QString runtimeDir() {
    // Asked here, not through QStandardPaths, which warns on stderr when the variable is unset.
    const QByteArray session = qgetenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (session.startsWith('/') && ::stat(session.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return QFile::decodeName(session);
    const QString own = QDir::tempPath() + QStringLiteral("/vemo52xToolBox-runtime-%1").arg(::geteuid());
    const int fd = openPrivateDir(own);
    if (fd < 0)
        return QString();
    ::close(fd);
    return own;
}

void useRuntimeDir() {
    const QString dir = runtimeDir();
    if (!dir.isEmpty())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
}

} // namespace platform

#endif
