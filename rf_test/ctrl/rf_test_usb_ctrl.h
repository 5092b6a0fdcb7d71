#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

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
/// vendor exchange, moves 64-byte reports, and tells when the device has gone.
class UsbControl {
public:
    static constexpr int kInfoTimeoutMs = 100;

    explicit UsbControl(RfTestOwner& owner) : owner_(owner) {}

    /// The manual open: the stored device first, then the others, then a fresh list; on failure the user is
    /// told in a message box. User-interface thread.
    bool open();
    void close();
    bool isOpen() const;
    bool send(const QByteArray& bytes);
    /// One 64-byte report, or nothing within `timeout_ms`.
    std::optional<QByteArray> read(int timeout_ms);
    void clearReadBuffer();
    /// The exchange on the open link; stops at the first failing step.
    UsbInfoResult getDeviceInfo();
    /// The automatic open over a fresh list, in list order, without a message box; with `report` the face
    /// is told which device opened.
    UsbOpenResult findAndOpenUsbDevice(bool report = false);
    /// True when the device is gone (the link is then closed) or the link is closed.
    bool checkDeviceDisConnect();

    /// The message text key of an open failure code.
    static const char* errorKey(int code);

private:
    /// Opens the device at `position` of the owner's last search and identifies it.
    UsbOpenResult openPosition(int position);

    RfTestOwner& owner_;
};
