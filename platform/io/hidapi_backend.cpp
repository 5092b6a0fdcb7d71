#include "hidapi_backend.h"

#include <hidapi/hidapi.h>

#include <mutex>

namespace platform {

namespace {

// hid_init is not thread-safe and hid_exit would pull the library from under open handles, so the
// library is set up once and left for the process to clean up.
bool initOnce() {
    static std::once_flag flag;
    static bool ok = false;
    std::call_once(flag, [] { ok = hid_init() == 0; });
    return ok;
}

// hid_enumerate and hid_open_path call hid_init again and replace the library's global error text, which
// two threads doing so at once free twice: the library's process-wide calls go one at a time.
std::mutex& globalCalls() {
    static std::mutex m;
    return m;
}

QString fromWide(const wchar_t* text) {
    return text ? QString::fromWCharArray(text) : QString();
}

class HidapiHandle : public HidHandle {
public:
    explicit HidapiHandle(hid_device* dev) : dev_(dev, &hid_close) {}
    bool setNonBlocking(bool on) override { return hid_set_nonblocking(dev_.get(), on ? 1 : 0) == 0; }
    int write(const unsigned char* data, std::size_t length) override { return hid_write(dev_.get(), data, length); }
    int readTimeout(unsigned char* data, std::size_t length, int timeout_ms) override {
        return hid_read_timeout(dev_.get(), data, length, timeout_ms);
    }

private:
    std::unique_ptr<hid_device, decltype(&hid_close)> dev_;
};

} // namespace

HidapiBackend::HidapiBackend() : ready_(initOnce()) {}

std::vector<HidDeviceRecord> HidapiBackend::enumerate() {
    std::vector<HidDeviceRecord> records;
    if (!ready_)
        return records;
    std::lock_guard<std::mutex> lock(globalCalls());
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* info = list; info; info = info->next) {
        HidDeviceRecord r;
        r.vendor_id = info->vendor_id;
        r.product_id = info->product_id;
        r.interface_number = info->interface_number;
        r.manufacturer_string = fromWide(info->manufacturer_string);
        r.product_string = fromWide(info->product_string);
        r.release_number = info->release_number;
        r.path = QByteArray(info->path ? info->path : "");
        r.serial_number = fromWide(info->serial_number);
        records.push_back(std::move(r));
    }
    hid_free_enumeration(list);
    return records;
}

std::unique_ptr<HidHandle> HidapiBackend::openPath(const QByteArray& path) {
    if (!ready_ || path.isEmpty())
        return nullptr;
    hid_device* dev = nullptr;
    {
        std::lock_guard<std::mutex> lock(globalCalls());
        dev = hid_open_path(path.constData());
    }
    if (!dev)
        return nullptr;
    return std::make_unique<HidapiHandle>(dev);
}

} // namespace platform
