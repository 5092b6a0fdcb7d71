/*
 * Opens the owner's serial link and passes packets through it unchanged for the test controller.
 * open copies the five port settings from the owner's current parameters and opens the port. On
 * failure it picks one of three messages (a refused port name, denied access naming the device
 * node, or a general failure) and shows it in a box. The remaining methods forward to the owner's
 * serial device; read returns Gone while the port is closed.
 */
#include "rf_test_serial_ctrl.h"

#include "log_sink.h"
#include "markup.h"
#include "message_request.h"
#include "rf_test_owner.h"
#include "serial_port_ctrl.h"
#include "texts.h"

bool SerialControl::open() {
    const RfTestParams p = owner_.params();
    SerialPortParams params;
    params.port = p.port;
    params.baud = p.baud;
    params.parity = p.parity;
    params.dbit = p.dbit;
    params.stop = p.stop;
    SerialPortCtrl& dev = owner_.serialDev();
    dev.setPort(params);
    if (dev.open())
        return true;
    const Texts& texts = owner_.texts();
    MessageRequest box;
    box.title = texts.str("sr_open");
    QString text;
    if (dev.portRefused()) {
        // Said where it shows, never covered by opening another port.
        owner_.setLinkProblem(texts.str("sr_badname").arg(dev.refusedPort()));
        // The refused name is escaped only here because the box text is HTML; setLinkProblem above
        // gets it plain.
        text = texts.str("sr_badname").arg(dev.refusedPort().toHtmlEscaped());
    } else {
        text = dev.openDenied() ? texts.str("acc_serial").arg(dev.deviceNode().toHtmlEscaped()) : texts.str("sr_openf");
    }
    box.text = Markup::getHtmlStr(text, palette::kFailure, 4);
    box.mode = 0;
    box.icon = 3;
    owner_.requestMessage(box);
    return false;
}

void SerialControl::close() {
    owner_.serialDev().close();
}

bool SerialControl::isOpen() const {
    return owner_.serialDev().isOpen();
}

bool SerialControl::send(const QByteArray& packet) {
    return owner_.serialDev().send(packet).ok();
}

RfReply SerialControl::read(int len, double timeout_s) {
    // The link keeps what it fetched before a close; a closed port reads nothing.
    if (!isOpen())
        return {RfReply::Kind::Gone, {}, {}};
    return RfReply::fromSerial(owner_.serialDev().read(len, timeout_s));
}

void SerialControl::clearInput() {
    owner_.serialDev().clearRxBuffer();
}
