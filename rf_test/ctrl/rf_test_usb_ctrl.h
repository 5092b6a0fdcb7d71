#pragma once

#include "rf_transport.h"
#include "usb_hid_find.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class RfTestOwner;

/// What the device-information exchange read: the four version fields and the two addresses, with the
/// texts the face shows.
struct UsbDeviceInfo {
    std::array<std::uint32_t, 4> version{};
    QByteArray mac;      ///< six bytes, in the order received
    QByteArray pair_mac; ///< six bytes, in the order received

    /// "01-02-0103-00000005".
    QString versionText() const;
    /// "C0 A1 00 12 34 56".
    QString macText() const { return addressText(mac); }
    QString pairMacText() const { return addressText(pair_mac); }
    static QString addressText(const QByteArray& bytes);
};

/// Outcome of the device-information exchange: on failure `code` names the step that failed
/// (0 version, 1 MAC, 2 pair MAC).
struct UsbInfoResult {
    bool ok = false;
    int code = 0;
    UsbDeviceInfo info;
};

/// Outcome of an open: on failure `code` is -1 (nothing opened) or the exchange's code (0, 1, 2).
struct UsbOpenResult {
    bool ok = false;
    int code = -1;
};

/// The RF test's USB transport: finds and opens a device with the owner's links, identifies it by the
/// vendor exchange, moves HCI packets behind 0A 30 in 64-byte reports, and tells when the device has gone.
/// The device's no-reply mode does not apply: a USB device always answers.
class UsbControl : public RfTransport {
public:
    static constexpr int kInfoTimeoutMs = 100;

    explicit UsbControl(RfTestOwner& owner) : owner_(owner) {}

    /// The manual open: the stored device first, then the others, then a fresh list; on failure the user is
    /// told in a message box. User-interface thread.
    bool open();
    void close();

    // RfTransport
    bool isOpen() const override;
    void clearInput() override;
    /// 0A 30 in front of the packet (the report's zero filler is not shown).
    QByteArray wireForm(const QByteArray& packet) const override;
    bool send(const QByteArray& packet) override;
    /// One report within `timeout_s` (whole milliseconds, at least one); its first `len` + 2 bytes.
    RfReply read(int len, double timeout_s) override;
    bool honoursNoReply() const override { return false; }
    /// The exchange on the open link; stops at the first failing step.
    UsbInfoResult getDeviceInfo();
    /// The automatic open over a fresh list, in list order, each device by its path in that list, without
    /// a message box; with `report` the face is told which device opened.
    UsbOpenResult findAndOpenUsbDevice(bool report = false);
    /// True when the device is gone (the link is then closed) or the link is closed.
    bool checkDeviceDisConnect();

    /// The message text key of an open failure code.
    static const char* errorKey(int code);

private:
    /// Opens the device at `path` and identifies it.
    UsbOpenResult openPath(const QByteArray& path);

    RfTestOwner& owner_;
};
