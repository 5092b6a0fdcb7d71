/*
 * Simulates HID devices in memory behind the same backend and handle interfaces as real ones.
 * VirtualHidBackend keeps a registry of devices, and openPath wraps a plugged device in a
 * VirtualHidHandle, which attaches its own Reader queue and remembers the device's generation.
 * Writes are checked, recorded and passed to onOutputReport. pushInput copies each input report
 * into every attached queue, and reads take from their own queue under one device mutex and
 * condition variable. Unplug fails every handle at once, and the generation bumped by the next
 * plug keeps those handles failing after a re-plug.
 */
#include "virtual_hid.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform {

class VirtualHidHandle : public HidHandle {
public:
    // attach fills generation_ and registers the queue under one lock, so any input pushed after
    // the handle exists reaches it.
    explicit VirtualHidHandle(std::shared_ptr<VirtualHidDevice> device) : device_(std::move(device)) {
        reader_ = device_->attach(generation_);
    }
    // Removing the queue lowers openCount and stops pushInput from filling a queue nobody reads.
    ~VirtualHidHandle() override { device_->detach(reader_); }

    // The blocking flag is ignored; the result only reports whether the device is plugged.
    bool setNonBlocking(bool) override { return device_->isPlugged(); }
    int write(const unsigned char* data, std::size_t length) override {
        return device_->write(generation_, data, length);
    }
    int readTimeout(unsigned char* data, std::size_t length, int timeout_ms) override {
        return device_->read(generation_, reader_, data, length, timeout_ms);
    }

private:
    std::shared_ptr<VirtualHidDevice> device_;
    std::shared_ptr<VirtualHidDevice::Reader> reader_;
    std::uint64_t generation_ = 0;
};

VirtualHidDevice::VirtualHidDevice(HidDeviceRecord record) : record_(std::move(record)) {}

VirtualHidDevice::~VirtualHidDevice() = default;

QByteArray VirtualHidDevice::makePath(std::uint16_t vendor_id, std::uint16_t product_id, int interface_number,
                                      int collection, int instance) {
    QString path = QStringLiteral("\\\\?\\HID#VID_%1&PID_%2")
                       .arg(vendor_id, 4, 16, QLatin1Char('0'))
                       .arg(product_id, 4, 16, QLatin1Char('0'))
                       .toUpper();
    // Only the VID/PID and MI pieces are upper-cased; the Col piece keeps "Col" and decimal
    // digits, so collection 1 gives "&Col01".
    if (interface_number >= 0)
        path += QStringLiteral("&MI_%1").arg(interface_number, 2, 16, QLatin1Char('0')).toUpper();
    if (collection >= 0)
        path += QStringLiteral("&Col%1").arg(collection, 2, 10, QLatin1Char('0'));
    // The instance is added to a fixed hex number printed in lowercase hex, so instance 1 gives
    // "5f1b"; the last field is the interface in four decimal digits, "0000" when the interface is
    // below 0.
    path += QStringLiteral("#9&%1&0&%2#{4d1e55b2-f16f-11cf-88cb-001111000030}")
                .arg(0x5f1a + instance, 4, 16, QLatin1Char('0'))
                .arg(std::max(interface_number, 0), 4, 10, QLatin1Char('0'));
    return path.toUtf8();
}

HidDeviceRecord VirtualHidDevice::makeRecord(std::uint16_t vendor_id, std::uint16_t product_id, int interface_number,
                                             const QString& manufacturer, const QString& product,
                                             std::uint16_t release_number, int instance) {
    HidDeviceRecord r;
    r.vendor_id = vendor_id;
    r.product_id = product_id;
    r.interface_number = interface_number;
    r.manufacturer_string = manufacturer;
    r.product_string = product;
    r.release_number = release_number;
    // Collection is always -1 here, so records made this way never carry a "&Col" piece.
    r.path = makePath(vendor_id, product_id, interface_number, -1, instance);
    return r;
}

void VirtualHidDevice::setOutputHandler(OutputHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void VirtualHidDevice::setWriteResult(int result_or_all) {
    std::lock_guard<std::mutex> lock(mutex_);
    // kWriteAll makes each write report its full length; any other negative value makes writes
    // fail with -1 before anything is recorded.
    write_result_ = result_or_all;
}

void VirtualHidDevice::pushInput(const QByteArray& report) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!plugged_)
            return;
        for (auto& reader : readers_) {
            reader->queue.push_back(report);
            // Push first, then trim: a queue already holding kInputKept reports drops its oldest,
            // so the newest 1024 remain.
            if (reader->queue.size() > kInputKept)
                reader->queue.pop_front();
        }
    }
    // Notifying after the lock is released lets woken readers take the mutex at once.
    input_ready_.notify_all();
}

void VirtualHidDevice::unplug() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        plugged_ = false;
        // With plugged_ false and queues empty, every waiting read returns -1 once woken.
        for (auto& reader : readers_)
            reader->queue.clear();
    }
    input_ready_.notify_all();
}

void VirtualHidDevice::plug() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the change from unplugged bumps the generation, so adding an already plugged device
    // again leaves its open handles working.
    if (plugged_)
        return;
    plugged_ = true;
    ++generation_;
}

bool VirtualHidDevice::isPlugged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

bool VirtualHidDevice::isOpen() const {
    return openCount() > 0;
}

int VirtualHidDevice::openCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(readers_.size());
}

void VirtualHidDevice::setClock(Clock clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

void VirtualHidDevice::timeMoved() {
    {
        // Taken once: a read that has looked at the clock but not yet waited cannot miss the wake.
        std::lock_guard<std::mutex> lock(mutex_);
    }
    input_ready_.notify_all();
}

int VirtualHidDevice::waitingReads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_reads_;
}

std::vector<QByteArray> VirtualHidDevice::writtenReports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<QByteArray>(written_.begin(), written_.end());
}

void VirtualHidDevice::onOutputReport(const QByteArray& report) {
    // The handler is copied under the lock and called outside it, so it may call pushInput, which
    // takes the same mutex, without deadlock.
    OutputHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = handler_;
    }
    if (handler)
        handler(report);
}

std::shared_ptr<VirtualHidDevice::Reader> VirtualHidDevice::attach(std::uint64_t& generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto reader = std::make_shared<Reader>();
    readers_.push_back(reader);
    generation = generation_;
    return reader;
}

void VirtualHidDevice::detach(const std::shared_ptr<Reader>& reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    readers_.erase(std::remove(readers_.begin(), readers_.end(), reader), readers_.end());
}

int VirtualHidDevice::write(std::uint64_t generation, const unsigned char* data, std::size_t length) {
    // The report is copied before locking; the same bytes are recorded and handed to the handler.
    QByteArray report(reinterpret_cast<const char*>(data), static_cast<int>(length));
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A differing generation means the handle was opened before the last re-plug.
        if (!plugged_ || generation != generation_)
            return -1;
        // Example: after setWriteResult(10), a 65-byte write returns 10, yet all 65 bytes are
        // recorded and passed on.
        result = write_result_ == kWriteAll ? static_cast<int>(length) : write_result_;
        // A failed write leaves nothing in written_ and never reaches the handler.
        if (result < 0)
            return -1;
        written_.push_back(report);
        if (written_.size() > kWrittenKept)
            written_.pop_front();
    }
    onOutputReport(report);
    return result;
}

int VirtualHidDevice::read(std::uint64_t generation, const std::shared_ptr<Reader>& reader, unsigned char* data,
                           std::size_t length, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also ends a wait on unplug or a stale generation, not only on new input.
    auto ready = [&] { return !plugged_ || generation != generation_ || !reader->queue.empty(); };
    // A read that finds input already queued, or has a zero timeout, never counts as waiting; zero
    // makes the call a poll.
    const bool waits = timeout_ms != 0 && !ready();
    waiting_reads_ += waits ? 1 : 0;
    if (timeout_ms < 0) {
        // A negative timeout waits without limit.
        input_ready_.wait(lock, ready);
    } else if (!clock_) {
        input_ready_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
    } else {
        // With a test clock the wait has no timeout of its own: only pushInput, unplug or
        // timeMoved wake it to compare the clock with the deadline.
        const auto deadline = clock_() + std::chrono::milliseconds(timeout_ms);
        while (!ready() && clock_() < deadline)
            input_ready_.wait(lock);
    }
    waiting_reads_ -= waits ? 1 : 0;
    // Unplug or a stale generation wins over queued input: -1 even when reports remain.
    if (!plugged_ || generation != generation_)
        return -1;
    // An empty queue here means the time ran out, reported as 0 bytes.
    if (reader->queue.empty())
        return 0;
    const QByteArray report = reader->queue.front();
    reader->queue.pop_front();
    // A report longer than the buffer is cut: a 64-byte report read into 32 bytes returns 32 and
    // the other 32 bytes are lost.
    const std::size_t n = std::min(length, static_cast<std::size_t>(report.size()));
    if (n > 0)
        std::memcpy(data, report.constData(), n);
    return static_cast<int>(n);
}

std::shared_ptr<VirtualHidBackend> VirtualHidBackend::shared() {
    // A function-local static, created once on the first call even across threads and shared for
    // the whole process.
    static const auto instance = std::make_shared<VirtualHidBackend>();
    return instance;
}

void VirtualHidBackend::add(const std::shared_ptr<VirtualHidDevice>& device) {
    if (!device)
        return;
    // The device is plugged before the registry lock is taken, so this method never holds both
    // locks.
    device->plug();
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing first keeps one entry per device and moves a re-added device to the end.
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
    devices_.push_back(device);
}

void VirtualHidBackend::clear() {
    std::vector<std::shared_ptr<VirtualHidDevice>> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Devices are swapped out under the lock and unplugged after it, so the registry lock is
        // not held while each device's mutex is taken.
        old.swap(devices_);
    }
    for (auto& d : old)
        d->unplug();
}

std::vector<std::shared_ptr<VirtualHidDevice>> VirtualHidBackend::devices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_;
}

std::vector<std::shared_ptr<VirtualHidDevice>> VirtualHidBackend::pluggedDevices() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unplugged devices are forgotten here so the registry does not keep them alive.
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(), [](const auto& d) { return !d->isPlugged(); }),
                   devices_.end());
    return devices_;
}

std::vector<HidDeviceRecord> VirtualHidBackend::enumerate() {
    std::vector<HidDeviceRecord> records;
    // Records come in add order, since pruning keeps the order of devices_.
    for (const auto& d : pluggedDevices())
        records.push_back(d->record());
    return records;
}

std::unique_ptr<HidHandle> VirtualHidBackend::openPath(const QByteArray& path) {
    for (const auto& d : pluggedDevices()) {
        // Paths compare byte for byte, so case matters; the first plugged match wins, and each
        // call makes a new handle with its own queue.
        if (d->record().path == path)
            return std::make_unique<VirtualHidHandle>(d);
    }
    return nullptr;
}

} // namespace platform
