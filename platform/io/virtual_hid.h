#pragma once

// Simulated USB HID devices behind the same backend interface as real ones.
//
// How a simulator registers a device and talks to the host:
//
//     auto dev = std::make_shared<platform::VirtualHidDevice>(
//         platform::VirtualHidDevice::makeRecord(0x1234, 0xC081, 0, "Acme", "Boot", 0x0100));
//     dev->setOutputHandler([weak = std::weak_ptr<platform::VirtualHidDevice>(dev)](const QByteArray& report) {
//         // `report` holds exactly the bytes the host handed to hid_write: 65 bytes (report number 0, then
//         // 64 data bytes) on a path without "col", 64 bytes on a "...&Col01..." path.
//         if (auto d = weak.lock())
//             d->pushInput(answerFor(report)); // 64 bytes, as the device would send them
//     });
//     platform::VirtualHidBackend::shared()->add(dev); // appears in enumeration from now on
//     ...
//     dev->unplug(); // reads and writes of open links fail (-1); gone from enumeration
//
// The handler runs on the thread of the host's write, outside every lock of the device, so it may call
// pushInput() directly; pushInput() is also safe from the simulator's own threads (a delayed report).
// As with hidraw, every open handle receives its own copy of each input report, and a report pushed
// while no handle is open is lost: push answers and spontaneous reports only while the host has the
// device open (isOpen()). Capture the device weakly in its own handler to avoid a reference cycle.
//
// Paths. Virtual devices carry Windows-style instance paths such as
//     \\?\HID#VID_1234&PID_C081&MI_00#9&5f1a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}
// (makePath builds them), because the links decide everything from the path as Windows shows it: the
// "col" test for multi-collection devices, the device-lock name taken from "hid" onward and the display
// name that picks the VID_/PID_/MI_/Col pieces case-sensitively. Such paths give the same names and
// report layouts as real devices on Windows, never collide with Linux hidraw paths (/dev/hidrawN), and
// contain no '/' that could escape the lock folder.

#include "hid_backend.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class VirtualHidDevice : public std::enable_shared_from_this<VirtualHidDevice> {
public:
    using OutputHandler = std::function<void(const QByteArray& report)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit VirtualHidDevice(HidDeviceRecord record);
    virtual ~VirtualHidDevice();
    VirtualHidDevice(const VirtualHidDevice&) = delete;
    VirtualHidDevice& operator=(const VirtualHidDevice&) = delete;

    /// A Windows-style instance path: collection < 0 leaves out the "&ColNN" piece, interface < 0 the
    /// "&MI_NN" piece. `instance` makes paths of several devices of the same kind differ.
    static QByteArray makePath(std::uint16_t vendor_id, std::uint16_t product_id, int interface_number = -1,
                               int collection = -1, int instance = 0);
    /// A record whose path comes from makePath(vendor, product, interface, -1, instance).
    static HidDeviceRecord makeRecord(std::uint16_t vendor_id, std::uint16_t product_id, int interface_number,
                                      const QString& manufacturer, const QString& product, std::uint16_t release_number,
                                      int instance = 0);

    const HidDeviceRecord& record() const { return record_; }

    /// Receives each output report (see the header comment). Set it before add().
    void setOutputHandler(OutputHandler handler);
    /// The device's answer to each write: the byte count hid_write reports (default: all of them, -1 for
    /// an error). Lets tests provoke short or failed writes.
    void setWriteResult(int result_or_all = kWriteAll);
    static constexpr int kWriteAll = -2;

    /// Queues one input report for every open handle and wakes waiting reads. A handle keeps at most
    /// kInputKept unread reports and drops the oldest beyond that, as the system's report buffers do.
    void pushInput(const QByteArray& report);
    static constexpr std::size_t kInputKept = 1024;
    /// Reads and writes on open handles fail from now on; the device leaves enumeration.
    void unplug();
    bool isPlugged() const;
    /// True while at least one handle is open.
    bool isOpen() const;
    int openCount() const;
    /// Reads waiting for input now: a test can act while one surely waits.
    int waitingReads() const;
    /// The clock that reads' time-outs run on (default: the steady clock). A read then wakes to look at it
    /// only at timeMoved(), so set it before the first read and call timeMoved() after moving it.
    void setClock(Clock clock);
    void timeMoved();
    /// The latest output reports written (up to kWrittenKept), oldest first, also when a handler is set.
    std::vector<QByteArray> writtenReports() const;
    static constexpr std::size_t kWrittenKept = 4096; // a long simulated session must not grow without end

    /// Overridable behaviour; the default calls the output handler.
    virtual void onOutputReport(const QByteArray& report);

private:
    friend class VirtualHidBackend;
    friend class VirtualHidHandle;
    struct Reader {
        std::deque<QByteArray> queue;
    };

    void plug();
    std::shared_ptr<Reader> attach(std::uint64_t& generation);
    void detach(const std::shared_ptr<Reader>& reader);
    int write(std::uint64_t generation, const unsigned char* data, std::size_t length);
    int read(std::uint64_t generation, const std::shared_ptr<Reader>& reader, unsigned char* data, std::size_t length,
             int timeout_ms);

    const HidDeviceRecord record_;
    mutable std::mutex mutex_;
    std::condition_variable input_ready_;
    bool plugged_ = false;
    int waiting_reads_ = 0;
    std::uint64_t generation_ = 0; // a re-plugged device does not revive handles of its earlier life
    std::vector<std::shared_ptr<Reader>> readers_;
    std::deque<QByteArray> written_;
    int write_result_ = kWriteAll;
    OutputHandler handler_;
    Clock clock_; ///< empty: the steady clock
};

/// A backend made only of registered virtual devices.
class VirtualHidBackend : public HidBackend {
public:
    /// The instance that the default process-wide backend includes; simulators register here.
    static std::shared_ptr<VirtualHidBackend> shared();

    /// Plugs the device in (again, after an unplug); it is listed after the devices added before it.
    void add(const std::shared_ptr<VirtualHidDevice>& device);
    /// Unplugs and forgets every device.
    void clear();
    std::vector<std::shared_ptr<VirtualHidDevice>> devices() const;

    std::vector<HidDeviceRecord> enumerate() override;
    std::unique_ptr<HidHandle> openPath(const QByteArray& path) override;

private:
    std::vector<std::shared_ptr<VirtualHidDevice>> pluggedDevices();
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<VirtualHidDevice>> devices_;
};

} // namespace platform
