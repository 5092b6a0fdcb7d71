/*
 * Opens one USB HID device behind a per-device lock and moves fixed 64-byte reports through it.
 * open derives a lock name from the path, takes the lock in lock_dir_, opens the path through the
 * HID backend in non-blocking mode, and only then publishes handle, lock and path under
 * transfer_lock_. Each transfer takes transfer_lock_ and checks device_ again, so a close from
 * another thread turns the transfer into false or Gone. checkIsDisconnect closes the link itself
 * when a probe read fails, which also releases the lock.
 */
#include "usb_hid.h"

#include "device_lock.h"
#include "hid_backend.h"
#include "link_bytes.h"

#include <QTextCodec>

namespace {
// A device that keeps sending faster than we drain would otherwise hold clearReadBuffer for ever.
constexpr int kMaxDrainedReports = 4096;
} // namespace

HidDevice::HidDevice(QString lock_dir) : lock_dir_(std::move(lock_dir)) {}

HidDevice::~HidDevice() {
    close();
}

QString HidDevice::defaultLockDir() {
    return platform::DeviceLock::defaultDir();
}

// indexOf starts at position 1, so a "col" at the very start of the path does not count; any later
// occurrence makes the result at least 1.
bool HidDevice::isMultiCollectionPath(const QByteArray& path) {
    return QString::fromUtf8(path).toLower().indexOf(QLatin1String("col"), 1) >= 1;
}

// Decodes strictly: invalid or incomplete UTF-8 gives nothing, and open then fails before any lock
// is taken. Example: "\\?\HID#VID_1&PID_2" lowers to "\\?\hid#vid_1&pid_2", is cut at "hid" and
// leaves "hid#vid_1&pid_2"; without "hid" the whole lowered path is kept, minus backslashes.
std::optional<QString> HidDevice::mutexName(const QByteArray& path) {
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(path.constData(), path.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    QString name = text.toLower();
    const int at = name.indexOf(QLatin1String("hid"));
    if (at >= 0)
        name = name.mid(at);
    name.remove(QLatin1Char('\\'));
    return name;
}

bool HidDevice::open(const QByteArray& path) {
    // Closing first means a reopen never keeps the previous handle or lock.
    close();
    open_denied_ = false;
    // Occupancy first: a device held by another link is not even opened.
    const auto name = mutexName(path);
    if (!name)
        return false;
    auto lock = platform::DeviceLock::acquire(*name, lock_dir_);
    if (!lock)
        return false;
    auto device = platform::hidBackend()->openPath(path);
    if (!device) {
        open_denied_ = platform::diagnoseHidOpen(path) == platform::HidOpenError::AccessDenied;
        return false; // the lock goes with `lock`
    }
    // On this failure both `device` and `lock` are destroyed on return, closing the handle and
    // releasing the lock.
    if (!device->setNonBlocking(true))
        return false;
    std::lock_guard<std::mutex> guard(transfer_lock_);
    // open_ is set last, so a transfer that sees it true also finds device_ in place.
    hid_multi_ = isMultiCollectionPath(path);
    device_ = std::move(device);
    device_lock_ = std::move(lock);
    path_ = path;
    open_ = true;
    return true;
}

void HidDevice::close() {
    std::lock_guard<std::mutex> guard(transfer_lock_);
    closeLocked();
}

// The caller holds transfer_lock_. The handle is closed before the device lock goes, so another
// link that takes the lock never finds this handle still open.
void HidDevice::closeLocked() {
    device_.reset();
    open_ = false;
    device_lock_.reset();
}

bool HidDevice::sendPack(const QByteArray& data) {
    if (!open_)
        return false;
    // The report is built before locking. Example: 3 bytes become 64 (61 zero bytes); a non-multi
    // path adds a leading 0, so 65 bytes are written. Success needs every byte written.
    QByteArray report = data.left(kReportSize);
    report.append(QByteArray(kReportSize - report.size(), '\0'));
    if (!hid_multi_)
        report.prepend('\0');
    std::lock_guard<std::mutex> guard(transfer_lock_);
    if (!device_)
        return false;
    const int written = device_->write(reinterpret_cast<const unsigned char*>(report.constData()),
                                       static_cast<std::size_t>(report.size()));
    return written == report.size();
}

bool HidDevice::sendPack(const std::vector<int>& values) {
    if (!open_)
        return false;
    // An empty result from link_bytes::fromList gives false without a write.
    const auto bytes = link_bytes::fromList(values);
    return bytes && sendPack(*bytes);
}

bool HidDevice::sendPack(const QString& text) {
    return sendPack(link_bytes::fromText(text));
}

HidRead HidDevice::readPack(int timeout_ms) {
    if (!open_)
        return HidRead::gone();
    // The lock is held through the wait, so a concurrent send waits up to timeout_ms. A negative
    // count means Gone; 0 or a short count means Timeout.
    QByteArray report(kReportSize, '\0');
    std::lock_guard<std::mutex> guard(transfer_lock_);
    if (!device_)
        return HidRead::gone();
    const int n = device_->readTimeout(reinterpret_cast<unsigned char*>(report.data()), kReportSize, timeout_ms);
    if (n < 0)
        return HidRead::gone();
    if (n != kReportSize)
        return HidRead::timeout();
    return HidRead::ok(std::move(report));
}

bool HidDevice::checkIsDisconnect() {
    if (!open_)
        return true;
    std::lock_guard<std::mutex> guard(transfer_lock_);
    if (!device_)
        return true;
    // A 1 ms probe read; only -1 counts as gone. A report that arrives during the probe is
    // consumed and dropped.
    unsigned char scratch[kReportSize];
    if (device_->readTimeout(scratch, kReportSize, 1) == -1) {
        closeLocked();
        return true;
    }
    return false;
}

void HidDevice::clearReadBuffer() {
    // Stops at the first read that is not Ok (Timeout or Gone).
    for (int i = 0; i < kMaxDrainedReports && readPack(1); ++i) {
    }
}
