#pragma once

#include "hid_backend.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

/// Finds the USB HID devices present now that match a vendor, product and interface filter, names them
/// for the device combo boxes and answers lookups from the last search.
class HidFind {
public:
    struct Entry {
        QString name;
        QByteArray path;
    };

    /// Searches again with the filter (0 matches any vendor or product, a negative interface any
    /// interface). An invalid filter gives an empty list and keeps the previous filter and list.
    std::vector<Entry> findIdDeviceList(long long vendor_id, long long product_id, long long interface_number = -1);

    int getFindDeviceNum() const;
    QStringList getDeviceNames() const;
    QString getIndexDeviceName(int position) const;
    QByteArray getIndexDevicePath(int position) const;
    QByteArray getNameOfDevicePath(const QString& name) const;
    int getNameOfDeviceIndex(const QString& name) const;

    /// "Manufacturer Product (HID\VID_xxxx&PID_xxxx&REV_xxxx&MI_xx&Colxx)" from the record and its path;
    /// empty when the device reports no manufacturer or no product.
    static QString deviceDisplayName(const platform::HidDeviceRecord& record);

private:
    mutable std::mutex mutex_; // the RF test searches from its worker while the face reads the list
    long long vendor_id_ = 0;
    long long product_id_ = 0;
    long long interface_ = 0;
    std::vector<Entry> list_;
};
