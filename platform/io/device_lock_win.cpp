/*
 * Implements DeviceLock on Windows with a named mutex created with initial ownership; the
 * destructor closes the handle.
 */
#include "device_lock.h"

#ifdef Q_OS_WIN

#include <windows.h>

namespace platform {

// Named mutexes live in the session's namespace: there is no folder.
QString DeviceLock::defaultDir() {
    return QString();
}
QString DeviceLock::lockFilePath(const QString& name, const QString&) {
    return name;
}

std::unique_ptr<DeviceLock> DeviceLock::acquire(const QString& name, const QString&) {
    HANDLE h = CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(name.utf16()));
    if (!h)
        return nullptr;
    // An existing mutex of that name still yields a handle, so that case is detected here and the
    // extra handle is closed.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return nullptr;
    }
    std::unique_ptr<DeviceLock> lock(new DeviceLock);
    lock->handle_ = h;
    return lock;
}

DeviceLock::~DeviceLock() {
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
}

} // namespace platform

#endif
