#include "device_lock.h"
#include "runtime_dir.h"

#ifndef Q_OS_WIN

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr int kMaxFileName = 200;

QString lockFileName(const QString& name) {
    QString file;
    for (unsigned char c : name.toUtf8()) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '&' || c == '#' || c == '{' || c == '}' || c == '-';
        if (safe)
            file += QLatin1Char(static_cast<char>(c));
        else
            file += QStringLiteral("%%%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    if (file.size() > kMaxFileName)
        file = QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
    return file + QStringLiteral(".lock");
}
} // namespace

QString DeviceLock::defaultDir() {
    const QString runtime = runtimeDir();
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/vemo52xToolBox-locks");
}

QString DeviceLock::lockFilePath(const QString& name, const QString& dir) {
    return dir + QLatin1Char('/') + lockFileName(name);
}

std::unique_ptr<DeviceLock> DeviceLock::acquire(const QString& name, const QString& dir) {
    if (dir.isEmpty())
        return nullptr;
    const int folder = openPrivateDir(dir);
    if (folder < 0)
        return nullptr;
    const QByteArray file = QFile::encodeName(lockFileName(name));
    // O_CLOEXEC: programs we start must not inherit, and so keep, the lock.
    const int fd = ::openat(folder, file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    ::close(folder);
    if (fd < 0)
        return nullptr;
    // The file is never removed: unlinking a lock file races with another process that has it open.
    // Each open() is its own open file description, so a second link in this process is refused too.
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<DeviceLock> lock(new DeviceLock);
    lock->fd_ = fd;
    return lock;
}

DeviceLock::~DeviceLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

} // namespace platform

#endif
