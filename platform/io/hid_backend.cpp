#include "hid_backend.h"

#include "hidapi_backend.h"
#include "virtual_hid.h"

#include <mutex>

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
    if (!current_backend)
        current_backend = makeDefaultBackend();
    return current_backend;
}

void setHidBackend(std::shared_ptr<HidBackend> backend) {
    std::lock_guard<std::mutex> lock(backend_mutex);
    current_backend = std::move(backend);
}

CompositeHidBackend::CompositeHidBackend(std::vector<std::shared_ptr<HidBackend>> parts) : parts_(std::move(parts)) {}

std::vector<HidDeviceRecord> CompositeHidBackend::enumerate() {
    std::vector<HidDeviceRecord> all;
    for (const auto& part : parts_) {
        auto records = part->enumerate();
        all.insert(all.end(), records.begin(), records.end());
    }
    return all;
}

std::unique_ptr<HidHandle> CompositeHidBackend::openPath(const QByteArray& path) {
    for (const auto& part : parts_) {
        if (auto handle = part->openPath(path))
            return handle;
    }
    return nullptr;
}

} // namespace platform
