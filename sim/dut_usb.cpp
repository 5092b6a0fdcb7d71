/*
 * Runs the USB device under test on its own thread. The virtual device's output handler only
 * queues each written report in a shared inbox and wakes the worker. The worker sleeps until a
 * report arrives or the engine's next frame falls due, then feeds reports to the engine and pushes
 * the due frames back as input reports. Destruction stops and joins the worker before unplugging
 * the device and dropping the handler.
 */
#include "dut_usb.h"

#include "virtual_hid.h"

namespace sim {

std::unique_ptr<DutUsb> DutUsb::start(Options options) {
    std::unique_ptr<DutUsb> dut(new DutUsb);
    dut->engine_ = std::make_shared<DutEngine>(DutLink::Usb);
    dut->inbox_ = std::make_shared<Inbox>();
    dut->backend_ = options.backend ? options.backend : platform::VirtualHidBackend::shared();
    dut->device_ = std::make_shared<platform::VirtualHidDevice>(platform::VirtualHidDevice::makeRecord(
        options.vendor_id, options.product_id, options.interface_number, options.manufacturer, options.product,
        options.release, options.instance));

    // Runs on the host's writing thread: only hand the report over.
    dut->device_->setOutputHandler([inbox = std::weak_ptr<Inbox>(dut->inbox_)](const QByteArray& written) {
        // The handler holds the inbox only weakly, so it never keeps it alive; writes after it is
        // gone are dropped.
        const auto box = inbox.lock();
        if (!box)
            return;
        // Without collections the host writes the report number 0 in front of the 64 data bytes.
        const QByteArray report = written.size() > 64 ? written.mid(1) : written;
        {
            std::lock_guard<std::mutex> lock(box->mutex);
            box->reports.push_back(report);
        }
        box->wake.notify_one();
    });
    dut->backend_->add(dut->device_);
    // The thread starts only after the device is added and the handler set, so its first wait
    // already sees both.
    dut->thread_ = std::thread([d = dut.get()] { d->run(); });
    return dut;
}

DutUsb::~DutUsb() {
    {
        std::lock_guard<std::mutex> lock(inbox_->mutex);
        inbox_->stop = true;
    }
    inbox_->wake.notify_one();
    // Joining before unplugging means no pushInput from the worker can run during or after the
    // unplug.
    if (thread_.joinable())
        thread_.join();
    device_->unplug();
    device_->setOutputHandler({});
}

QByteArray DutUsb::path() const {
    return device_->record().path;
}

void DutUsb::unplug() {
    device_->unplug();
}

void DutUsb::plug() {
    if (device_->isPlugged())
        return;
    // Replugging resets the engine and drops reports queued before, so nothing from the old
    // session is answered.
    engine_->powerCycle();
    {
        std::lock_guard<std::mutex> lock(inbox_->mutex);
        inbox_->reports.clear();
    }
    backend_->add(device_);
}

bool DutUsb::isPlugged() const {
    return device_->isPlugged();
}

void DutUsb::run() {
    using Clock = DutEngine::Clock;
    for (;;) {
        std::deque<QByteArray> reports;
        {
            std::unique_lock<std::mutex> lock(inbox_->mutex);
            auto ready = [this] { return inbox_->stop || !inbox_->reports.empty(); };
            // The wait wakes early for a new report or stop; otherwise at the engine's due time,
            // without a deadline when nothing is scheduled.
            if (const auto due = engine_->nextDue())
                inbox_->wake.wait_until(lock, *due, ready);
            else
                inbox_->wake.wait(lock, ready);
            if (inbox_->stop)
                return;
            reports.swap(inbox_->reports);
        }
        // Reports are stamped with the time they are handled, not the time the host wrote them.
        for (const QByteArray& report : reports)
            engine_->receive(report, Clock::now());
        const auto frames = engine_->takeDue(Clock::now());
        // Frames are taken even while unplugged, so they are discarded rather than sent after a
        // replug.
        if (!device_->isPlugged())
            continue; // an unplugged device says nothing
        for (const QByteArray& frame : frames)
            device_->pushInput(frame);
    }
}

} // namespace sim
