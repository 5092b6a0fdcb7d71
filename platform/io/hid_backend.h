#pragma once

// USB HID access as the links use it: enumerate, open by path, non-blocking mode, write, read with a
// time-out, close. Everything goes through the process-wide backend returned by hidBackend(), so real
// devices (hidapi) and simulated ones (VirtualHidBackend, see virtual_hid.h) are reached the same way.
//
// By default the backend lists the real hidapi devices AND the devices registered on
// VirtualHidBackend::shared(), so simulated devices show up next to real ones. Tests that must not see
// real hardware install a backend of their own with setHidBackend().

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

/// One enumerated device, the fields hidapi's hid_device_info offers that the links use.
struct HidDeviceRecord {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    int interface_number = -1;
    QString manufacturer_string; ///< empty when the device reports none
    QString product_string;      ///< empty when the device reports none
    std::uint16_t release_number = 0;
    QByteArray path;       ///< what openPath() takes
    QString serial_number; ///< empty when the device reports none
};

/// An open device. Destroying it closes the device.
class HidHandle {
public:
    virtual ~HidHandle() = default;
    HidHandle(const HidHandle&) = delete;
    HidHandle& operator=(const HidHandle&) = delete;

    virtual bool setNonBlocking(bool on) = 0;
    /// As hid_write: `data[0]` is the report number (0 for devices without numbered reports). Returns the
    /// bytes written or -1.
    virtual int write(const unsigned char* data, std::size_t length) = 0;
    /// As hid_read_timeout: one input report of at most `length` bytes. Returns the bytes read, 0 when
    /// nothing came within `timeout_ms` (-1 waits for ever), -1 on an error such as an unplugged device.
    virtual int readTimeout(unsigned char* data, std::size_t length, int timeout_ms) = 0;

protected:
    HidHandle() = default;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    /// Every HID device present now, in the platform's order.
    virtual std::vector<HidDeviceRecord> enumerate() = 0;
    /// Null when the device is absent or cannot be opened.
    virtual std::unique_ptr<HidHandle> openPath(const QByteArray& path) = 0;
};

/// Why a device that is listed could not be opened, as far as the system tells.
enum class HidOpenError { Failed, AccessDenied };
/// Asks the system, after openPath failed, whether the user lacks the rights to the device node (no
/// udev rule giving access). Failed for anything else, and for paths that are no file (simulated
/// devices, the paths of other systems).
HidOpenError diagnoseHidOpen(const QByteArray& path);

/// The backend the links use. Thread-safe; the returned pointer stays valid while the caller holds it.
std::shared_ptr<HidBackend> hidBackend();
/// Replaces the process-wide backend (tests); null restores the default (hidapi + shared virtual devices).
void setHidBackend(std::shared_ptr<HidBackend> backend);

/// Lists the devices of several backends one after another; opens a path on the first backend that can.
class CompositeHidBackend : public HidBackend {
public:
    explicit CompositeHidBackend(std::vector<std::shared_ptr<HidBackend>> parts);
    std::vector<HidDeviceRecord> enumerate() override;
    std::unique_ptr<HidHandle> openPath(const QByteArray& path) override;

private:
    std::vector<std::shared_ptr<HidBackend>> parts_;
};

} // namespace platform
