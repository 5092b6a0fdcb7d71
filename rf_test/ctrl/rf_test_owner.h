#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class SerialPortCtrl;
class HidDevice;
class HidFind;

/// Where the RF test log delivers its fragments.
class RfTestLogView {
public:
    virtual ~RfTestLogView() = default;
    /// Queued, callable from any thread: empties the test information log when `clear`, then appends a
    /// non-empty `fragment` as a new paragraph. Fragments from one thread arrive in call order.
    virtual void setTestLogView(const QString& fragment, bool clear) = 0;
    /// The same for the communication log.
    virtual void setTranLogView(const QString& fragment, bool clear) = 0;
};

/// What the RF test transports and controller need of the face that owns them. The face implements it;
/// tests implement it too. Unless marked otherwise, every operation is called from worker threads as well
/// as from the user-interface thread.
class RfTestOwner : public RfTestLogView {
public:
    /// Current values of the settings keys (`intf`, `tmode`, `port`, `tx_pack`, ...), in the given order;
    /// an invalid QVariant for an unknown key. Thread-safe.
    virtual QVariantList getParam(const QStringList& keys) const = 0;

    /// The face's links. The serial link is used by one thread at a time (the controller serialises its
    /// exchanges); the HID finder is thread-safe.
    virtual SerialPortCtrl& serialDev() = 0;
    virtual HidDevice& usbDev() = 0;
    virtual HidFind& usbFind() = 0;

    /// Searches again with the face's vendor, product and interface filter and returns the device names,
    /// without touching the device combo box. Thread-safe (runs on usbFind()).
    virtual QStringList findUsbDevices() = 0;
    /// Stores the three device-information texts and, queued, redraws their label.
    virtual void setUsbDevVersionView(const QString& version, const QString& mac, const QString& pair_mac) = 0;
    /// Queued: shows `names` with `position` selected, stores that name, takes the open state given.
    virtual void setUsbDeviceAndOpen(const QStringList& names, int position, bool open) = 0;
    /// Queued: the face leaves its started state without calling stopTest.
    virtual void setStopTest() = 0;
    /// Queued: the status line; 1 ready, -1 unplugged, anything else not connected.
    virtual void setDevStatus(int status) = 0;

    QVariant param(const QString& key) const {
        const QVariantList values = getParam({key});
        return values.isEmpty() ? QVariant() : values.first();
    }
    int paramInt(const QString& key) const { return param(key).toInt(); }
    bool paramBool(const QString& key) const { return param(key).toBool(); }
    double paramNumber(const QString& key) const { return param(key).toDouble(); }
    QString paramText(const QString& key) const { return param(key).toString(); }
};
