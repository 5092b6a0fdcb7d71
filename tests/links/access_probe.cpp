// Opens one device node the way the links do and prints what they made of it, so a test can run the
// open as another user: "opened=0|1 denied=0|1 error=<text>".
//   vemo_test_access_probe serial|hid NODE LOCK_DIR

#include "serial_port_ctrl.h"
#include "usb_hid.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    bool opened = false;
    bool denied = false;
    QString error;
    if (args.at(1) == QLatin1String("serial")) {
        SerialPortCtrl port;
        SerialPortParams params;
        params.port = args.at(2);
        port.setPort(params);
        opened = port.open();
        denied = port.openDenied();
        error = port.lastError();
    } else if (args.at(1) == QLatin1String("hid")) {
        HidDevice hid(args.at(3));
        opened = hid.open(QFile::encodeName(args.at(2)));
        denied = hid.openDenied();
    } else {
        return 2;
    }
    QTextStream(stdout) << "opened=" << int(opened) << " denied=" << int(denied) << " error=" << error << '\n';
    return 0;
}
