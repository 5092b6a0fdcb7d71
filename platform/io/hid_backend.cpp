/*
 * Holds the process-wide HID backend under one mutex. It is created on first use as the real
 * hidapi devices followed by the shared virtual ones, and it can be replaced. The file also tells
 * an access-denied open apart from other failures, and it chains several backends into one.
 */
#include "hid_backend.h"

#include "hidapi_backend.h"
#include "virtual_hid.h"

#include <mutex>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

namespace {
std::mutex backend_mutex;
std::shared_ptr<HidBackend> current_backend;

std::shared_ptr<HidBackend> makeDefaultBackend() {
    return std::make_shared<CompositeHidBackend>(
        std::vector<std::shared_ptr<HidBackend>>{std::make_shared<HidapiBackend>(), VirtualHidBackend::shared()});
}
} // namespace

std::shared_ptr<HidBackend> hidBackend() {
    std::lock_guard<std::mutex> lock(backend_mutex);
    // The backend is built lazily under the lock, so concurrent first calls share one backend;
    // this also rebuilds the default after setHidBackend(nullptr).
    if (!current_backend)
        current_backend = makeDefaultBackend();
    return current_backend;
}

void setHidBackend(std::shared_ptr<HidBackend> backend) {
    std::lock_guard<std::mutex> lock(backend_mutex);
    current_backend = std::move(backend);
}

HidOpenError diagnoseHidOpen(const QByteArray& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return HidOpenError::Failed;
#else
    // hidapi does not pass the reason on, so the node is asked again the way hidapi opens it.
    if (!path.startsWith('/'))
        return HidOpenError::Failed;
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    // If this open succeeds, the earlier failure was not about rights, so the answer stays Failed.
    if (fd >= 0) {
        ::close(fd);
        return HidOpenError::Failed;
    }
    return errno == EACCES || errno == EPERM ? HidOpenError::AccessDenied : HidOpenError::Failed;
#endif
}

CompositeHidBackend::CompositeHidBackend(std::vector<std::shared_ptr<HidBackend>> parts) : parts_(std::move(parts)) {}

std::vector<HidDeviceRecord> CompositeHidBackend::enumerate() {
    std::vector<HidDeviceRecord> all;
    // Records keep each part's own order, with the parts in the order given, so in the default
    // real devices come before virtual ones.
    for (const auto& part : parts_) {
        auto records = part->enumerate();
        all.insert(all.end(), records.begin(), records.end());
    }
    return all;
}

std::unique_ptr<HidHandle> CompositeHidBackend::openPath(const QByteArray& path) {
    // The first non-null handle wins; a path that no part opens gives null.
    for (const auto& part : parts_) {
        if (auto handle = part->openPath(path))
            return handle;
    }
    return nullptr;
}

} // namespace platform
