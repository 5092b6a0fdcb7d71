#pragma once

#include "boot_loader_engine.h"
#include "manual_clock.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
class VirtualHidBackend;
class VirtualHidDevice;
} // namespace platform

namespace sim {

/// The chip's boot loader as a virtual USB HID device (product ID 0xC081).
///
/// It models the USB report interval: a report written by the host is taken at the next interval
/// boundary (the host's write returns then), and the answer is ready one interval later, or when the
/// engine's work (an erase) is done if that takes longer. An interval of 0 answers at once. Time is the
/// steady clock's, or a test's ManualClock: then nothing that waits for a time happens before the test
/// moves the clock there.
class BootLoaderUsb {
public:
    struct Options {
        std::uint16_t vendor_id = 0x1209;
        std::uint16_t product_id = 0xC081;
        int interface_number = 0;
        QString manufacturer = QStringLiteral("Vemo Sim");
        QString product = QStringLiteral("vemo52x Boot Loader");
        std::uint16_t release = 0x0100;
        int instance = 0; ///< tells several devices of the same kind apart
        int flash_size = BootLoaderEngine::kDefaultFlashSize;
        std::chrono::microseconds report_interval{1000};
        /// Where the device is plugged in; null for the process-wide one the program lists.
        std::shared_ptr<platform::VirtualHidBackend> backend;
        /// The device's time; null: the steady clock.
        std::shared_ptr<ManualClock> clock;
    };

    /// What happens at a trigger frame.
    /// The `hold` of a trigger counts from the moment the frame's answer is ready.
    enum class Action {
        Unplug,              ///< the device is pulled as the frame arrives; it is not answered
        FailSendsThenUnplug, ///< the frame is answered, the host's next writes fail, then it is pulled
        FailSendsForAWhile,  ///< the frame is answered, the host's writes fail for a while, then work again
    };

    /// Plugs the device in and starts it.
    static std::unique_ptr<BootLoaderUsb> start(Options options);
    static std::unique_ptr<BootLoaderUsb> start() { return start(Options()); }
    ~BootLoaderUsb();
    BootLoaderUsb(const BootLoaderUsb&) = delete;
    BootLoaderUsb& operator=(const BootLoaderUsb&) = delete;

    BootLoaderEngine& engine() { return *m_engine; }
    QByteArray path() const;
    std::shared_ptr<platform::VirtualHidDevice> device() const { return m_device; }

    void setReportInterval(std::chrono::microseconds interval);
    std::chrono::microseconds reportInterval() const;

    /// At the `nth` frame (1 = the next) with command code `code`: `action`; `hold` is how long sends
    /// fail before the device is pulled or works again.
    void armTrigger(quint8 code, int nth, Action action,
                    std::chrono::milliseconds hold = std::chrono::milliseconds(20));

    /// Open links fail from now on and the device leaves enumeration.
    void unplug();
    /// Plugs it in again, freshly powered (the flash is kept).
    void plug();
    bool isPlugged() const;

    struct State;

private:
    BootLoaderUsb() = default;

    std::shared_ptr<BootLoaderEngine> m_engine;
    std::shared_ptr<State> m_state;
    std::shared_ptr<platform::VirtualHidDevice> m_device;
    std::shared_ptr<platform::VirtualHidBackend> m_backend;
    std::shared_ptr<ManualClock> m_clock;
    int m_clock_subscription = 0;
    std::thread m_thread;
};

/// The boot loader for the program's --simulate option: default options (1 ms report interval, 1 MiB
/// flash) on the process-wide virtual HID backend. Keep the handle while the program runs.
std::unique_ptr<BootLoaderUsb> startBootLoaderSimulator();

} // namespace sim
