#include "rf_transport.h"

#include "serial_port_ctrl.h"
#include "usb_hid.h"

QByteArray usbHciPrefix() {
    return QByteArray::fromHex("0A30");
}

RfReply RfReply::fromSerial(const SerialResult& read) {
    if (read.ok() && !read.data.isEmpty())
        return {Kind::Ok, read.data, read.data};
    return {read.isIoError() ? Kind::Gone : Kind::Timeout, {}, {}};
}

RfReply RfReply::fromHid(const HidRead& read, int len) {
    if (!read)
        return {read.isGone() ? Kind::Gone : Kind::Timeout, {}, {}};
    const QByteArray wire = read->left(len + 2);
    // Without its prefix the reply is no HCI event: the check that follows refuses it.
    const QByteArray event = wire.size() > 2 && wire.startsWith(usbHciPrefix()) ? wire.mid(2) : QByteArray();
    return {Kind::Ok, wire, event};
}
