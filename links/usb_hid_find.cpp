/*
 * Enumerates HID devices through the backend, keeps those that match a vendor, product and
 * interface filter, and names each from its manufacturer, product and pieces cut from its path.
 * The last filter and result are stored under mutex_, so lookups from other threads always see one
 * whole list. Lookups by position or by name read only that stored list and never enumerate again.
 */
#include "usb_hid_find.h"

#include <algorithm>

namespace {

// Appends `separator` and the piece (`head` and `extra` characters after it) when the head occurs after
// the first character of `rest`, and moves `rest` past the piece. Case-sensitive, as device instance IDs
// print these pieces in upper case.
void appendPiece(QString& name, QString& rest, const QString& head, int extra, QChar separator) {
    // at <= 0 skips a head found at position 0 as well as a missing one. Moving `rest` past each
    // piece means later pieces are searched only after earlier ones, so the call order in
    // deviceDisplayName matters. Example: "VID" with extra 5 takes "VID_1234" (8 characters).
    const int at = rest.indexOf(head, 0, Qt::CaseSensitive);
    if (at <= 0)
        return;
    const int length = head.size() + extra;
    name += separator;
    name += rest.mid(at, length);
    rest = rest.mid(at + length);
}

} // namespace

// Example: manufacturer "A", product "B", a path holding "VID_1234&PID_5678&MI_00&Col01" after its
// first character, release 0x100 give "A B (HID\VID_1234&PID_5678&REV_0100&MI_00&Col01)". A
// missing piece is simply left out, but REV is always added.
QString HidFind::deviceDisplayName(const platform::HidDeviceRecord& r) {
    if (r.manufacturer_string.isEmpty() || r.product_string.isEmpty())
        return QString();
    QString name = r.manufacturer_string + QLatin1Char(' ') + r.product_string + QStringLiteral(" (HID");
    QString rest = QString::fromUtf8(r.path);
    appendPiece(name, rest, QStringLiteral("VID"), 5, QLatin1Char('\\'));
    appendPiece(name, rest, QStringLiteral("PID"), 5, QLatin1Char('&'));
    name += QStringLiteral("&REV_%1").arg(r.release_number, 4, 16, QLatin1Char('0')).toUpper();
    appendPiece(name, rest, QStringLiteral("MI"), 3, QLatin1Char('&'));
    appendPiece(name, rest, QStringLiteral("Col"), 2, QLatin1Char('&'));
    name += QLatin1Char(')');
    return name;
}

std::vector<HidFind::Entry> HidFind::findIdDeviceList(long long vendor_id, long long product_id,
                                                      long long interface_number) {
    // Checked before enumerating, so an invalid filter leaves the stored filter and list as they
    // were.
    if (vendor_id < 0 || vendor_id > 0xFFFF || product_id < 0 || product_id > 0xFFFF)
        return {};
    std::vector<Entry> found;
    // Enumeration runs outside the lock, so readers are not held up while it runs.
    for (const auto& r : platform::hidBackend()->enumerate()) {
        const bool match = (vendor_id == 0 || r.vendor_id == vendor_id) &&
                           (product_id == 0 || r.product_id == product_id) &&
                           (interface_number < 0 || r.interface_number == interface_number);
        if (match)
            found.push_back(Entry{deviceDisplayName(r), r.path});
    }
    std::lock_guard<std::mutex> lock(mutex_);
    vendor_id_ = vendor_id;
    product_id_ = product_id;
    interface_ = interface_number;
    list_ = found;
    return found;
}

int HidFind::getFindDeviceNum() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(list_.size());
}

QStringList HidFind::getDeviceNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    QStringList names;
    for (const auto& e : list_)
        names << e.name;
    return names;
}

QString HidFind::getIndexDeviceName(int position) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return position >= 0 && position < static_cast<int>(list_.size()) ? list_[position].name : QString();
}

QByteArray HidFind::getIndexDevicePath(int position) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return position >= 0 && position < static_cast<int>(list_.size()) ? list_[position].path : QByteArray();
}

QByteArray HidFind::getNameOfDevicePath(const QString& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first entry with the name wins, which also applies to the empty name.
    const auto it = std::find_if(list_.begin(), list_.end(), [&](const Entry& e) { return e.name == name; });
    return it != list_.end() ? it->path : QByteArray();
}

int HidFind::getNameOfDeviceIndex(const QString& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find_if(list_.begin(), list_.end(), [&](const Entry& e) { return e.name == name; });
    // The position within the stored list, or -1.
    return it != list_.end() ? static_cast<int>(it - list_.begin()) : -1;
}
