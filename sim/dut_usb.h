#pragma once

#include "dut_engine.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
class VirtualHidBackend;
class VirtualHidDevice;
} // namespace platform

namespace sim {

/// The device under test as a virtual USB HID device: 64-byte reports, HCI packets behind 0A 30 and the
/// device-information queries 0A 00 01, 0A 35 and 0A 36.
class DutUsb {
public:
    struct Options {
        std::uint16_t vendor_id = 0x046D;
        std::uint16_t product_id = 0xC077;
        int interface_number = 1;
        QString manufacturer = QStringLiteral("Vemo Sim");
        QString product = QStringLiteral("vemo52x Test Device");
        std::uint16_t release = 0x0100;
        int instance = 0; ///< tells several devices of the same kind apart
        /// Where the device is plugged in; null for the process-wide one the program lists.
        std::shared_ptr<platform::VirtualHidBackend> backend;
    };

    /// Plugs the device in and starts it.
    static std::unique_ptr<DutUsb> start(Options options);
    static std::unique_ptr<DutUsb> start() { return start(Options()); }
    ~DutUsb();
    DutUsb(const DutUsb&) = delete;
    DutUsb& operator=(const DutUsb&) = delete;

    DutEngine& engine() { return *engine_; }
    QByteArray path() const;
    std::shared_ptr<platform::VirtualHidDevice> device() const { return device_; }

    /// Open links fail from now on and the device leaves enumeration.
    void unplug();
    /// Plugs it in again, freshly powered.
    void plug();
    bool isPlugged() const;

private:
    struct Inbox {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<QByteArray> reports;
        bool stop = false;
    };

    DutUsb() = default;
    void run();

    std::shared_ptr<DutEngine> engine_;
    std::shared_ptr<Inbox> inbox_;
    std::shared_ptr<platform::VirtualHidDevice> device_;
    std::shared_ptr<platform::VirtualHidBackend> backend_;
    std::thread thread_;
};

} // namespace sim
