#pragma once

#include <QString>

#include <memory>

namespace platform {

/// A named lock that keeps one device to one link across every process of the user. Held while the
/// object lives; the operating system drops it when the process dies, however it ends.
/// Windows: a named mutex. Elsewhere: flock() on a file named after the lock in a lock folder, by default
/// defaultDir(); every process that shares devices must use the same folder.
class DeviceLock {
public:
    /// The lock `name` in folder `dir` (made when missing, private to the user: 0700, owned), or null when
    /// someone (this process included) holds it already, or it cannot be made, or `dir` is another user's.
    /// Windows ignores `dir`.
    static std::unique_ptr<DeviceLock> acquire(const QString& name, const QString& dir);
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    /// The user's lock folder: runtimeDir() + "/vemo52xToolBox-locks"; empty without a runtime folder.
    static QString defaultDir();
    /// The file in `dir` that stands for `name`: characters outside a safe set are %-escaped so no name
    /// can reach outside the folder; very long names are replaced by their hash.
    static QString lockFilePath(const QString& name, const QString& dir);

private:
    DeviceLock() = default;
#ifdef Q_OS_WIN
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace platform
