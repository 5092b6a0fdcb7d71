#pragma once

#include <QString>

#include <memory>

namespace platform {

/// A named lock that keeps one device to one link across every process of the user. Held while the
/// object lives; the operating system drops it when the process dies, however it ends.
/// Windows: a named mutex. Elsewhere: flock() on a file named after the lock in the user's runtime folder.
class DeviceLock {
public:
    /// The lock, or null when someone (this process included) holds it already or it cannot be made.
    static std::unique_ptr<DeviceLock> acquire(const QString& name);
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    /// Folder of the lock files (tests point it at a temporary folder; empty restores the default).
    static void setLockDirOverride(const QString& dir);
    static QString lockDir();
    /// The file that stands for `name`: characters outside a safe set are %-escaped so no name can
    /// reach outside the folder; very long names are replaced by their hash.
    static QString lockFilePath(const QString& name);

private:
    DeviceLock() = default;
#ifdef Q_OS_WIN
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace platform
