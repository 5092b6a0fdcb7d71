/*
 * Implements the USB HID transport for the RF test over the owner's HidDevice and HidFind. Packets
 * go out with the HCI prefix in front, and replies come back through RfReply::fromHid. openPath is
 * the shared step: open the path, identify the device with three request/reply exchanges (version,
 * MAC, pair MAC), close it again if any step fails, and hand the identity texts to the owner. open
 * tries the face's list and then a fresh search, showing a message box on failure.
 * findAndOpenUsbDevice tries a fresh search without any message.
 */
#include "rf_test_usb_ctrl.h"

#include "log_sink.h"
#include "markup.h"
#include "message_request.h"
#include "rf_test_owner.h"
#include "texts.h"
#include "usb_hid.h"

#include <QStringList>

#include <cmath>

namespace {

// Reads `size` bytes starting at `offset`, with the first byte least significant: bytes 03 01 at
// offset 5 with size 2 give 0x0103.
std::uint32_t littleEndian(const QByteArray& bytes, int offset, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
    return value;
}

} // namespace

QString UsbDeviceInfo::versionText() const {
    // The four fields as uppercase hex, zero padded to 2, 2, 4 and 8 digits and joined by dashes.
    return QStringLiteral("%1-%2-%3-%4")
        .arg(version[0], 2, 16, QLatin1Char('0'))
        .arg(version[1], 2, 16, QLatin1Char('0'))
        .arg(version[2], 4, 16, QLatin1Char('0'))
        .arg(version[3], 8, 16, QLatin1Char('0'))
        .toUpper();
}

QString UsbDeviceInfo::addressText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

const char* UsbControl::errorKey(int code) {
    // Codes 0, 1 and 2 name the failed exchange step. -1 and any other code fall to the general
    // open-failure text.
    switch (code) {
    case 0:
        return "rd_v_fail";
    case 1:
        return "rd_mac_f";
    case 2:
        return "rd_pmac_f";
    default:
        return "open_usbf";
    }
}

void UsbControl::close() {
    owner_.usbDev().close();
}

bool UsbControl::isOpen() const {
    return owner_.usbDev().isOpen();
}

QByteArray UsbControl::wireForm(const QByteArray& packet) const {
    return usbHciPrefix() + packet;
}

bool UsbControl::send(const QByteArray& packet) {
    return owner_.usbDev().sendPack(wireForm(packet));
}

RfReply UsbControl::read(int len, double timeout_s) {
    // Converts seconds to whole milliseconds, rounded and never below 1: 0.25 s gives 250 ms, and
    // 0.0004 s rounds to 0 and becomes 1.
    const int ms = std::max(1, static_cast<int>(std::lround(timeout_s * 1000)));
    return RfReply::fromHid(owner_.usbDev().readPack(ms), len);
}

void UsbControl::clearInput() {
    owner_.usbDev().clearReadBuffer();
}

bool UsbControl::checkDeviceDisConnect() {
    return owner_.usbDev().checkIsDisconnect();
}

UsbInfoResult UsbControl::getDeviceInfo() {
    HidDevice& dev = owner_.usbDev();
    // One request, one reply that must begin with the request's own bytes.
    const auto ask = [&dev](const QByteArray& request) -> std::optional<QByteArray> {
        if (!dev.sendPack(request))
            return std::nullopt;
        auto reply = dev.readPack(kInfoTimeoutMs);
        // A reply that does not echo the request is treated as no reply, so the caller reports
        // that step's code.
        if (!reply || !reply->startsWith(request))
            return std::nullopt;
        return reply.data;
    };
    UsbInfoResult result;
    const auto version = ask(QByteArray::fromHex("0A0001"));
    if (!version) {
        result.code = 0;
        return result;
    }
    // The version reply holds one byte at offset 3, one at 4, two at 5 and four at 7, each least
    // significant byte first.
    result.info.version = {littleEndian(*version, 3, 1), littleEndian(*version, 4, 1), littleEndian(*version, 5, 2),
                           littleEndian(*version, 7, 4)};
    const auto mac = ask(QByteArray::fromHex("0A35"));
    if (!mac) {
        result.code = 1;
        return result;
    }
    // The address is the six bytes after the two echoed request bytes, kept in the order received.
    result.info.mac = mac->mid(2, 6);
    const auto pair_mac = ask(QByteArray::fromHex("0A36"));
    if (!pair_mac) {
        result.code = 2;
        return result;
    }
    result.info.pair_mac = pair_mac->mid(2, 6);
    result.ok = true;
    return result;
}

UsbOpenResult UsbControl::openPath(const QByteArray& path) {
    // An empty path or a failed open gives code -1, which open treats as nothing opened rather
    // than as a failed exchange step.
    if (path.isEmpty() || !owner_.usbDev().open(path))
        return {false, -1};
    const UsbInfoResult info = getDeviceInfo();
    if (!info.ok) {
        // Closed at once, so the device stays free for other programs.
        owner_.usbDev().close();
        return {false, info.code};
    }
    owner_.setUsbDevVersionView(info.info.versionText(), info.info.macText(), info.info.pairMacText());
    return {true, 0};
}

bool UsbControl::open() {
    // Stays -1 unless some device opened and then failed an exchange; the last such step's code is
    // kept.
    int code = -1;
    QString denied; // a device the user may not open, named in the message
    const auto attempt = [&](const QByteArray& path) {
        const UsbOpenResult r = openPath(path);
        if (!r.ok && r.code >= 0)
            code = r.code; // a device that did not open leaves the code as it is
        if (!r.ok && r.code < 0 && owner_.usbDev().openDenied())
            denied = QString::fromUtf8(path);
        return r.ok;
    };

    // First pass: the face's current list, the stored device first.
    const HidFind& find = owner_.usbFind();
    const QStringList names = find.getDeviceNames();
    std::vector<QByteArray> paths;
    for (int i = 0; i < names.size(); ++i)
        paths.push_back(find.getIndexDevicePath(i));
    // The stored device's index in the finder's list, or a value outside the list when it is
    // absent; that device is tried first. With three names and the stored one at 1, the order is
    // 1, 0, 2. With no match it is 0, 1, 2.
    const int stored = find.getNameOfDeviceIndex(owner_.params().usb);
    std::vector<int> order;
    if (stored >= 0 && stored < names.size())
        order.push_back(stored);
    for (int i = 0; i < names.size(); ++i)
        if (i != stored)
            order.push_back(i);
    for (int position : order) {
        if (attempt(paths[position])) {
            // Only a different device needs the face told; the stored one is already selected.
            if (position != stored)
                owner_.setUsbDeviceAndOpen(names, position, true);
            return true;
        }
    }

    // Second pass: a fresh search, in list order.
    const std::vector<HidFind::Entry> fresh = owner_.findUsbDevices();
    for (int position = 0; position < static_cast<int>(fresh.size()); ++position) {
        if (attempt(fresh[position].path)) {
            owner_.setUsbDeviceAndOpen(RfTestOwner::names(fresh), position, true);
            return true;
        }
    }

    owner_.findUsbDevices();
    const Texts& texts = owner_.texts();
    MessageRequest box;
    box.title = texts.str("open_usb");
    // The access-denied wording is used only when no device reached the exchange and some path was
    // refused. Otherwise the text comes from the last exchange code, or from the general failure
    // for -1.
    const QString text =
        code < 0 && !denied.isEmpty() ? texts.str("acc_usb").arg(denied.toHtmlEscaped()) : texts.str(errorKey(code));
    box.text = Markup::getHtmlStr(text, palette::kFailure, 4);
    box.mode = 0;
    box.icon = 3;
    owner_.requestMessage(box);
    return false;
}

UsbOpenResult UsbControl::findAndOpenUsbDevice(bool report) {
    // The entries carry their paths: another search of the shared finder meanwhile cannot shift them.
    const std::vector<HidFind::Entry> found = owner_.findUsbDevices();
    UsbOpenResult last{false, -1};
    // Returns the first successful open, or else the result of the last device tried; an empty
    // list gives {false, -1}.
    for (int position = 0; position < static_cast<int>(found.size()); ++position) {
        last = openPath(found[position].path);
        if (last.ok) {
            if (report)
                owner_.setUsbDeviceAndOpen(RfTestOwner::names(found), position, true);
            return last;
        }
    }
    return last;
}
