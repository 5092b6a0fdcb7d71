#include "rf_test_serial_ctrl.h"

#include "markup.h"
#include "gol.h"
#include "language_ctrl.h"
#include "main_services.h"
#include "rf_test_owner.h"
#include "serial_port_ctrl.h"

#include <QColor>

bool SerialControl::open() {
    const QVariantList values = owner_.getParam({"port", "baud", "parity", "dbit", "stop"});
    SerialPortParams params;
    params.port = values.value(0).toString();
    params.baud = values.value(1).toLongLong();
    params.parity = values.value(2).toInt();
    params.dbit = values.value(3).toInt();
    params.stop = values.value(4).toDouble();
    SerialPortCtrl& dev = owner_.serialDev();
    dev.setPort(params);
    if (dev.open())
        return true;
    if (gol::main_dlg) {
        using gol::str;
        gol::main_dlg->setMessageBoxView(str("sr_open"), Markup::getHtmlStr(str("sr_openf"), QColor(200, 0, 0), 4), 0,
                                         3);
    }
    return false;
}

void SerialControl::close() {
    owner_.serialDev().close();
}

bool SerialControl::isOpen() const {
    return owner_.serialDev().isOpen();
}

bool SerialControl::send(const QByteArray& bytes) {
    return owner_.serialDev().send(bytes).ok();
}

QByteArray SerialControl::read(int size, double timeout_s) {
    // The link keeps what it fetched before a close; a closed port reads nothing.
    if (!isOpen())
        return QByteArray();
    const SerialResult result = owner_.serialDev().read(size, timeout_s);
    return result.ok() ? result.data : QByteArray();
}

void SerialControl::clearRxBuffer() {
    owner_.serialDev().clearRxBuffer();
}
