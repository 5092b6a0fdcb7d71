#pragma once

#include "hid_backend.h"

namespace platform {

/// The real USB HID devices, through hidapi (hidraw on Linux).
class HidapiBackend : public HidBackend {
public:
    HidapiBackend();
    std::vector<HidDeviceRecord> enumerate() override;
    std::unique_ptr<HidHandle> openPath(const QByteArray& path) override;

private:
    bool ready_ = false;
};

} // namespace platform
