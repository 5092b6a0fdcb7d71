/*
 * Checks SerialPortCtrl, the link over one serial port, and SerialPortFind, which lists ports. The
 * settings cases set fields through SerialPortParams and read them back through getters and the
 * static tables, without any port. The I/O cases open a link on a pseudo-terminal whose far end
 * they drive, then check send, read, readAt and clearRxBufferTo against both the returned
 * SerialResult and what is left in the link's receive store. That store is shared between calls:
 * reads serve from it before polling the port, close keeps it and open empties it. Port names
 * registered with SerialPortFind are seen by every finder, so each case unregisters what it
 * registered.
 */
#include "pty_peer.h"
#include "serial_port_ctrl.h"
#include "serial_port_find.h"
#include "test_text.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <cmath>
#include <future>
#include <thread>

namespace {

/// A link opened on the slave of a fresh pseudo-terminal.
struct Line {
    // peer is declared before ctrl, and members are built in declaration order, so the
    // pseudo-terminal exists and has a path when the constructor hands peer.path() to setPort.
    PtyPeer peer;
    SerialPortCtrl ctrl;
    Line() {
        SerialPortParams p;
        p.port = peer.path();
        // setPort only names the port. Nothing is opened until open() is called.
        ctrl.setPort(p);
    }
    // open() gives false at once when the pseudo-terminal could not be made, instead of trying to
    // open an empty path.
    bool open() { return peer.isValid() && ctrl.open(); }
    /// Writes `bytes` at the far end and waits until they have reached the port, unread.
    bool send(const QByteArray& bytes) { return peer.writeArrived(bytes); }
    /// Puts `bytes` into the link's receive store, as earlier reads would have left them.
    bool fill(const QByteArray& bytes) {
        if (!send(bytes))
            return false;
        // Asks for 1000 bytes more than were sent, with a zero time-out, so the read cannot
        // succeed and leaves what arrived in the store. For example, fill("left") reads up to 1004
        // bytes, gets 4 and keeps "left". The check uses endsWith because bytes already in the
        // store stay in front.
        ctrl.read(bytes.size() + 1000, 0); // takes what waits, keeps it when it is too little
        return ctrl.rxStore().endsWith(bytes);
    }
};
} // namespace

class TstSerialPortCtrl : public QObject {
    Q_OBJECT
private slots:
    void setPortKeepsInvalidValuesOut_data();
    void setPortKeepsInvalidValuesOut();
    void setPortAppliesValidFieldsOfAMixedCall();
    void readLineTexts_data();
    void readLineTexts();
    void checkBaud_data();
    void checkBaud();
    void tablesAndMappings();
    void stopBitIndex_data();
    void stopBitIndex();
    void byteTime_data();
    void byteTime();

    // The slots from here down to readOnClosedLinkIsAnError work on links. Those above touch no
    // port, and those from portEntries down check SerialPortFind.
    void openAndClose();
    void refusedNameOpensNoOtherPort_data();
    void refusedNameOpensNoOtherPort();
    void sendKinds_data();
    void sendKinds();
    void sendRefusals();
    void readFromStoreWithoutThePort();
    void readKeepsPartialDataAfterTimeOut();
    void readWaitsForLateData();
    void readWithZeroTimeOutPollsOnce();
    void readRefusesBadArguments_data();
    void readRefusesBadArguments();
    void readAt_data();
    void readAt();
    void readAtHeadKinds();
    void readAtWaitsForHeadAndBody();
    void readAtHandsOutOnlyAtTheStartOfAPass();
    void clearRxBufferTo_data();
    void clearRxBufferTo();
    void clearRxBufferToPollsWhenStoreIsShort();
    void clearRxBufferDropsStoreAndPending();
    void unplugIsAnIoErrorNotATimeOut();
    void readOnClosedLinkIsAnError();

    void portEntries_data();
    void portEntries();
    void registeredPortsAreListed();
    void checkPortExist();
    void deviceOfFollowsLinks();
};

// Accepted names are COM1 to COM255 in upper case with no spaces, tty names ending in a number,
// /dev/pts paths and, off Windows, further device names and the stable links under /dev/serial. An
// empty name is refused, and so are other cases, names without a number or out of range, paths
// with "." or ".." segments and paths outside /dev.
void TstSerialPortCtrl::setPortKeepsInvalidValuesOut_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("COM1") << "port" << QVariant("COM1") << true; // differs from a preceding COM3
    QTest::newRow("COM255") << "port" << QVariant("COM255") << true;
    QTest::newRow("COM0") << "port" << QVariant("COM0") << false;
    QTest::newRow("COM256") << "port" << QVariant("COM256") << false;
    QTest::newRow("com3") << "port" << QVariant("com3") << false;
    QTest::newRow("COMX") << "port" << QVariant("COMX") << false;
    QTest::newRow("COM") << "port" << QVariant("COM") << false;
    QTest::newRow("COM-3") << "port" << QVariant("COM-3") << false;
    QTest::newRow("COM 3") << "port" << QVariant("COM 3") << false;
    QTest::newRow("ttyUSB0") << "port" << QVariant("ttyUSB0") << true;
    QTest::newRow("ttyACM12") << "port" << QVariant("ttyACM12") << true;
    QTest::newRow("ttyS1") << "port" << QVariant("ttyS1") << true;
    QTest::newRow("ttyUSB") << "port" << QVariant("ttyUSB") << false;
    QTest::newRow("/dev/pts/3") << "port" << QVariant("/dev/pts/3") << true;
#ifndef Q_OS_WIN
    // What the system's finder lists, and the stable links users pass.
    QTest::newRow("ttyAMA0") << "port" << QVariant("ttyAMA0") << true;
    QTest::newRow("rfcomm0") << "port" << QVariant("rfcomm0") << true;
    QTest::newRow("ttymxc1") << "port" << QVariant("ttymxc1") << true;
    QTest::newRow("by-id link") << "port" << QVariant("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")
                                << true;
    QTest::newRow("by-path link") << "port" << QVariant("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0")
                                  << true;
    // Refused even though it names the same place as /dev/ttyS0: the dot segment alone is enough
    // to refuse it.
    QTest::newRow("/dev/./ttyS0") << "port" << QVariant("/dev/./ttyS0") << false;
    QTest::newRow("/dev/") << "port" << QVariant("/dev/") << false;
#endif
    QTest::newRow("empty name") << "port" << QVariant("") << false;
    QTest::newRow("Com3") << "port" << QVariant("Com3") << false;
    QTest::newRow("/dev/../etc/passwd") << "port" << QVariant("/dev/../etc/passwd") << false;
    QTest::newRow("/etc/passwd") << "port" << QVariant("/etc/passwd") << false;
    QTest::newRow("relative ../ttyS0") << "port" << QVariant("../ttyS0") << false;
    QTest::newRow("baud 109") << "baud" << QVariant(109) << false;
    QTest::newRow("baud 110") << "baud" << QVariant(110) << true;
    QTest::newRow("baud 1000000") << "baud" << QVariant(1000000) << true;
    QTest::newRow("baud 1000001") << "baud" << QVariant(1000001) << false;
    QTest::newRow("baud -9600") << "baud" << QVariant(-9600) << false;
    QTest::newRow("parity 4") << "parity" << QVariant(4) << true;
    QTest::newRow("parity 5") << "parity" << QVariant(5) << false;
    QTest::newRow("parity -1") << "parity" << QVariant(-1) << false;
    QTest::newRow("dbit 5") << "dbit" << QVariant(5) << true;
    QTest::newRow("dbit 4") << "dbit" << QVariant(4) << false;
    QTest::newRow("dbit 9") << "dbit" << QVariant(9) << false;
    QTest::newRow("stop 1.5") << "stop" << QVariant(1.5) << true;
    QTest::newRow("stop 2") << "stop" << QVariant(2.0) << true;
    QTest::newRow("stop 0.5") << "stop" << QVariant(0.5) << false;
    QTest::newRow("stop 2.5") << "stop" << QVariant(2.5) << false;
}

// Every row starts from a known line (COM3, 9600, parity 2, 7 data bits, 1 stop bit) and then sets
// one field. A refused value shows up as the old value still read back. For example, the row "baud
// 109" still reads 9600 and "COM1" replaces COM3.
void TstSerialPortCtrl::setPortKeepsInvalidValuesOut() {
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    SerialPortCtrl ctrl;
    SerialPortParams before;
    before.port = QStringLiteral("COM3");
    before.baud = 9600;
    before.parity = 2;
    before.dbit = 7;
    before.stop = 1.0;
    ctrl.setPort(before);
    SerialPortParams p;
    if (field == "port")
        p.port = value.toString();
    else if (field == "baud")
        p.baud = value.toLongLong();
    else if (field == "parity")
        p.parity = value.toInt();
    else if (field == "dbit")
        p.dbit = value.toInt();
    else
        p.stop = value.toDouble();
    // Only the port rows call checkPortNum here. For the other fields the comparison is accepted
    // against itself and always holds.
    QCOMPARE(field == "port" ? SerialPortCtrl::checkPortNum(value.toString()) : accepted, accepted);
    ctrl.setPort(p);
    const QVariant now = field == "port"     ? QVariant(ctrl.getPortName())
                         : field == "baud"   ? QVariant(ctrl.getBaud())
                         : field == "parity" ? QVariant(ctrl.getParity())
                         : field == "dbit"   ? QVariant(ctrl.getDataBit())
                                             : QVariant(ctrl.getStopBit());
    const QVariant old = field == "port"     ? QVariant("COM3")
                         : field == "baud"   ? QVariant(9600)
                         : field == "parity" ? QVariant(2)
                         : field == "dbit"   ? QVariant(7)
                                             : QVariant(1.0);
    // Both sides are compared as text, so an int, a long long and a double compare the same way. A
    // stop of 2.0 and the getter's 2.0 both read "2".
    if (accepted)
        QCOMPARE(now.toString(), value.toString());
    else
        QCOMPARE(now.toString(), old.toString());
}

// A refused name is never replaced by another port: not the one used before, not the default.
void TstSerialPortCtrl::refusedNameOpensNoOtherPort_data() {
    // When true, the link has opened and closed a working port before the refused name arrives, so
    // that earlier port could be picked up by mistake.
    QTest::addColumn<bool>("used_before"); // the link opened a port before the refused name came
    QTest::addColumn<QString>("name");
    QTest::newRow("after a working port") << true << "ttyUSB";
    QTest::newRow("first use, empty name") << false << "";
    QTest::newRow("first use, lower-case com") << false << "com1";
}

void TstSerialPortCtrl::refusedNameOpensNoOtherPort() {
    QFETCH(bool, used_before);
    QFETCH(QString, name);
    Line line;
    if (used_before) {
        QVERIFY(line.open());
        line.ctrl.close();
    }
    SerialPortParams p;
    p.port = name;
    p.baud = 9600;
    // setPort returns false when any given field is refused. The valid fields of the same call
    // still apply, as the baud check below shows.
    QVERIFY(!line.ctrl.setPort(p));
    QCOMPARE(line.ctrl.getBaud(), 9600); // the other settings still apply
    // The refused name is kept. open then fails without touching any port, and its error quotes
    // the name in single quotes. openDenied stays false because no permission was involved.
    QCOMPARE(line.ctrl.refusedPort(), name);
    QVERIFY(!line.ctrl.open());
    QVERIFY(!line.ctrl.isOpen());
    QVERIFY2(line.ctrl.lastError().contains(QStringLiteral("'%1'").arg(name)), qPrintable(line.ctrl.lastError()));
    QVERIFY(!line.ctrl.openDenied());

    p.port = line.peer.path(); // a name it takes ends the refusal
    QVERIFY(line.ctrl.setPort(p));
    QVERIFY(line.ctrl.refusedPort().isEmpty());
    QVERIFY(line.ctrl.open());
}

// A field that is refused leaves the default in place while the valid fields of the same call are
// applied. The byte time is then worked out again from the new line.
void TstSerialPortCtrl::setPortAppliesValidFieldsOfAMixedCall() {
    SerialPortCtrl ctrl;
    const double before = ctrl.getByteTime();
    SerialPortParams p;
    p.port = QStringLiteral("COM0"); // dropped
    p.baud = 9600;                   // kept
    p.parity = 9;                    // dropped
    p.dbit = 7;                      // kept
    ctrl.setPort(p);
    // COM0 and parity 9 are dropped, so the defaults COM1 and parity 0 remain.
    QCOMPARE(ctrl.getPortName(), QStringLiteral("COM1"));
    QCOMPARE(ctrl.getBaud(), 9600);
    QCOMPARE(ctrl.getParity(), 0);
    QCOMPARE(ctrl.getDataBit(), 7);
    QVERIFY(ctrl.getByteTime() != before); // recomputed
    // 1 start bit, 7 data bits, no parity bit and 1 stop bit make 9 bits per character, sent at
    // 9600 baud.
    QCOMPARE(ctrl.getByteTime(), 9.0 / 9600);
}

// The texts of a line's settings, as the command line gives them: read into the line or refused by name.
void TstSerialPortCtrl::readLineTexts_data() {
    // Each list holds baud, parity, data bits and stop bits in that order, and "-" leaves that
    // setting unset. Reading is decimal only ("0x1C200" is refused), trims spaces around numbers,
    // ignores case in parity names ("Mark" is 3) and refuses an empty text.
    QTest::addColumn<QStringList>("texts"); // baud, parity, data bits, stop bits; "-" not given
    QTest::addColumn<QString>("refused");   // the setting refused; empty when read
    QTest::addColumn<QString>("line");      // what was read: baud/parity/data/stop, "-" unset
    QTest::newRow("none given") << QStringList{"-", "-", "-", "-"} << ""
                                << "-/-/-/-";
    QTest::newRow("all given") << QStringList{"921600", "even", "7", "1.5"} << ""
                               << "921600/2/7/1.5";
    QTest::newRow("parity in any case, spaces around numbers") << QStringList{" 9600 ", "Mark", "-", " 2"} << ""
                                                               << "9600/3/-/2";
    QTest::newRow("baud below 110") << QStringList{"109", "-", "-", "-"} << "baud"
                                    << "";
    QTest::newRow("baud above 1000000") << QStringList{"2000000", "-", "-", "-"} << "baud"
                                        << "";
    QTest::newRow("baud as hex") << QStringList{"0x1C200", "-", "-", "-"} << "baud"
                                 << "";
    QTest::newRow("empty baud") << QStringList{"", "-", "-", "-"} << "baud"
                                << "";
    QTest::newRow("unknown parity") << QStringList{"-", "high", "-", "-"} << "parity"
                                    << "";
    // 4294967304 is 2^32 + 8. Refusing it shows the text is range-checked as a whole, not cut to
    // its low 32 bits first, which would give 8.
    QTest::newRow("data bits past 32 bits, 8 in its low ones")
        << QStringList{"-", "-", "4294967304", "-"} << "data-bits"
        << "";
    QTest::newRow("4 data bits") << QStringList{"-", "-", "4", "-"} << "data-bits"
                                 << "";
    QTest::newRow("3 stop bits") << QStringList{"-", "-", "-", "3"} << "stop-bits"
                                 << "";
    // "odd" is read, then "9" data bits is refused, and "7" stop bits, which is also out of range,
    // is never reported. The fields are checked in order and the first refusal is returned.
    QTest::newRow("the first refused wins") << QStringList{"-", "odd", "9", "7"} << "data-bits"
                                            << "";
}

void TstSerialPortCtrl::readLineTexts() {
    QFETCH(QStringList, texts);
    QFETCH(QString, refused);
    QFETCH(QString, line);
    // Turns "-" into an empty optional, so that field counts as not given.
    const auto given = [&](int i) { return texts[i] == "-" ? std::nullopt : std::optional<QString>(texts[i]); };
    SerialPortParams p;
    const auto problem = p.read({given(0), given(1), given(2), given(3)});
    QCOMPARE(problem ? problem->key : QString(), refused);
    if (problem) {
        const int i = QStringList{"baud", "parity", "data-bits", "stop-bits"}.indexOf(refused);
        // The value is the text exactly as it was given, so the message can quote it.
        QCOMPARE(problem->value, texts[i]); // as given, for the message
        QVERIFY(!problem->range.isEmpty());
        return;
    }
    // Prints each setting that was read, or "-" for one left unset. For example, "all given" gives
    // "921600/2/7/1.5", and " 2" as stop bits gives "2".
    const auto show = [](const auto& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    QCOMPARE(QStringList({show(p.baud), show(p.parity), show(p.dbit), show(p.stop)}).join('/'), line);
}

// checkBaud has three results: 0 below 110 (zero and negative rates included), 1 from 110 to
// 1000000, and -1 above. The huge rate lies outside int and still gives -1, so the rate is checked
// as a long long.
void TstSerialPortCtrl::checkBaud_data() {
    QTest::addColumn<long long>("rate");
    QTest::addColumn<int>("result");
    QTest::newRow("negative") << -115200LL << 0;
    QTest::newRow("zero") << 0LL << 0;
    QTest::newRow("109") << 109LL << 0;
    QTest::newRow("110") << 110LL << 1;
    QTest::newRow("250000") << 250000LL << 1;
    QTest::newRow("1000000") << 1000000LL << 1;
    QTest::newRow("1000001") << 1000001LL << -1;
    QTest::newRow("huge") << 10000000000LL << -1;
}

void TstSerialPortCtrl::checkBaud() {
    QFETCH(long long, rate);
    QFETCH(int, result);
    QCOMPARE(SerialPortCtrl::checkBaud(rate), result);
}

// The baud table holds 18 rates, from 110 at position 0 to 1000000 at position 17, followed by
// "Customize" at 18. A rate not in the table, such as 250000, maps to the custom position. The
// custom position and any position outside the table map back to rate 0. Unknown data bits give
// -1, and a position past the table gives 0 (or 0.0 for stop bits).
void TstSerialPortCtrl::tablesAndMappings() {
    const QStringList bauds = SerialPortCtrl::getBaudRates();
    QCOMPARE(bauds.size(), 19);
    QCOMPARE(bauds.first(), QStringLiteral("110"));
    QCOMPARE(bauds.at(11), QStringLiteral("115200"));
    QCOMPARE(bauds.last(), QStringLiteral("Customize"));
    QCOMPARE(SerialPortCtrl::getParitys(), (QStringList{"NONE", "ODD", "EVEN", "MARK", "SPACE"}));
    QCOMPARE(SerialPortCtrl::getDataBits(), (QStringList{"5", "6", "7", "8"}));
    QCOMPARE(SerialPortCtrl::getStopBits(), (QStringList{"1", "1.5", "2"}));
    QCOMPARE(SerialPortCtrl::getCustomizeBaudIndex(), 18);
    QCOMPARE(SerialPortCtrl::getBaudIndex(250000), 18);
    QCOMPARE(SerialPortCtrl::getBaudIndex(115200), 11);
    QCOMPARE(SerialPortCtrl::getBaudIndex(110), 0);
    QCOMPARE(SerialPortCtrl::getBaudIndex(1000000), 17);
    QCOMPARE(SerialPortCtrl::getIndexBaud(18), 0);
    QCOMPARE(SerialPortCtrl::getIndexBaud(11), 115200);
    QCOMPARE(SerialPortCtrl::getIndexBaud(19), 0);
    QCOMPARE(SerialPortCtrl::getIndexBaud(-1), 0);
    QCOMPARE(SerialPortCtrl::getDataBitIndex(8), 3);
    QCOMPARE(SerialPortCtrl::getDataBitIndex(5), 0);
    QCOMPARE(SerialPortCtrl::getDataBitIndex(9), -1);
    QCOMPARE(SerialPortCtrl::getIndexDataBit(0), 5);
    QCOMPARE(SerialPortCtrl::getIndexDataBit(4), 0);
    QCOMPARE(SerialPortCtrl::getIndexStopBit(1), 1.5);
    QCOMPARE(SerialPortCtrl::getIndexStopBit(2), 2.0);
    QCOMPARE(SerialPortCtrl::getIndexStopBit(3), 0.0);
    // Every table entry maps back to its own position.
    for (int i = 0; i < 18; ++i)
        QCOMPARE(SerialPortCtrl::getBaudIndex(SerialPortCtrl::getIndexBaud(i)), i);
}

// Only 1, 1.5 and 2 stop bits have a position. Any other value, such as 1.25, gives -1. "1.50" is
// the same double as 1.5.
void TstSerialPortCtrl::stopBitIndex_data() {
    QTest::addColumn<double>("bits");
    QTest::addColumn<int>("index");
    QTest::newRow("1.0") << 1.0 << 0;
    QTest::newRow("1.5") << 1.5 << 1;
    QTest::newRow("1.50") << 1.50 << 1;
    QTest::newRow("2") << 2.0 << 2;
    QTest::newRow("3") << 3.0 << -1;
    QTest::newRow("0") << 0.0 << -1;
    QTest::newRow("1.25") << 1.25 << -1;
}

void TstSerialPortCtrl::stopBitIndex() {
    QFETCH(double, bits);
    QFETCH(int, index);
    QCOMPARE(SerialPortCtrl::getStopBitIndex(bits), index);
}

// Bits per character are 1 start bit, the data bits, 1 parity bit unless parity is none (position
// 0), and the stop bits. For example, 7E2 is 1+7+1+2 = 11 and 5M1.5 is 1+5+1+1.5 = 8.5.
void TstSerialPortCtrl::byteTime_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dbit");
    QTest::addColumn<double>("stop");
    QTest::addColumn<double>("bitsPerChar");
    QTest::newRow("115200 8N1") << 115200 << 0 << 8 << 1.0 << 10.0;
    QTest::newRow("9600 7E2") << 9600 << 2 << 7 << 2.0 << 11.0;
    QTest::newRow("1200 5M1.5") << 1200 << 3 << 5 << 1.5 << 8.5;
    QTest::newRow("250000 8S1") << 250000 << 4 << 8 << 1.0 << 11.0;
}

// Bit time is 1/baud and byte time is bits per character over baud. calcTranTime(n) is n byte
// times and gives 0 for zero or negative n. The derived values are compared within a small
// tolerance.
void TstSerialPortCtrl::byteTime() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dbit);
    QFETCH(double, stop);
    QFETCH(double, bitsPerChar);
    SerialPortCtrl ctrl;
    SerialPortParams p;
    p.baud = baud;
    p.parity = parity;
    p.dbit = dbit;
    p.stop = stop;
    ctrl.setPort(p);
    QCOMPARE(ctrl.getBitTime(), 1.0 / baud);
    QVERIFY(std::abs(ctrl.getByteTime() - bitsPerChar / baud) < 1e-12);
    QVERIFY(std::abs(ctrl.calcTranTime(100) - 100 * bitsPerChar / baud) < 1e-9);
    QCOMPARE(ctrl.calcTranTime(0), 0.0);
    QCOMPARE(ctrl.calcTranTime(-5), 0.0);
}

void TstSerialPortCtrl::openAndClose() {
    Line line;
    QVERIFY(!line.ctrl.isOpen());
    QVERIFY(line.open());
    QVERIFY(line.ctrl.isOpen());
    QVERIFY(line.fill("left"));
    line.ctrl.close();
    QVERIFY(!line.ctrl.isOpen());
    QCOMPARE(line.ctrl.rxStore(), QByteArray("left")); // close keeps the store...
    QVERIFY(line.ctrl.open());
    QVERIFY(line.ctrl.rxStore().isEmpty()); // ...open empties it
    QVERIFY(line.ctrl.open());              // re-opening an open link closes it first
    QVERIFY(line.ctrl.isOpen());

    // A path with no node behind it fails to open, leaves the link closed and sets an error text.
    SerialPortCtrl absent;
    SerialPortParams p;
    p.port = QStringLiteral("/dev/vemo-no-such-port");
    absent.setPort(p);
    QVERIFY(!absent.open());
    QVERIFY(!absent.isOpen());
    QVERIFY(!absent.lastError().isEmpty());

    // A port held open by one link cannot be opened by another. It opens once the first link
    // closes it.
    SerialPortCtrl busy; // the same port while `line` holds it
    p.port = line.peer.path();
    busy.setPort(p);
    QVERIFY(!busy.open());
    line.ctrl.close();
    QVERIFY(busy.open());
}

// Kind 0 sends a QByteArray, kind 1 a list of ints each taken as one byte, and kind 2 a QString,
// which goes out as UTF-8.
void TstSerialPortCtrl::sendKinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("bytes") << 0 << hex("01ff00");
    QTest::newRow("list") << 1 << hex("01ff00");
    QTest::newRow("text") << 2 << QByteArray("\xc3\xa9t\xc3\xa9", 5); // UTF-8 of "été"
}

void TstSerialPortCtrl::sendKinds() {
    QFETCH(int, kind);
    QFETCH(QByteArray, expected);
    Line line;
    QVERIFY(line.open());
    SerialResult r;
    if (kind == 0)
        r = line.ctrl.send(hex("01ff00"));
    else if (kind == 1)
        r = line.ctrl.send(std::vector<int>{1, 255, 0});
    else
        r = line.ctrl.send(QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
    QVERIFY(r.ok());
    // Reads at the far end exactly as many bytes as should have gone out.
    QCOMPARE(line.peer.read(expected.size()), expected);
}

// Sending on a closed link gives Failed, whereas reading on one gives IoError. A list holding a
// value outside 0..255, such as 300 or -1, is refused as a whole.
void TstSerialPortCtrl::sendRefusals() {
    Line line;
    const SerialResult closed = line.ctrl.send(QByteArray("x"));
    QCOMPARE(closed.status, SerialResult::Failed);
    QVERIFY(line.open());
    const SerialResult bad = line.ctrl.send(std::vector<int>{1, 300, 2});
    QCOMPARE(bad.status, SerialResult::Failed);
    QCOMPARE(line.ctrl.send(std::vector<int>{-1}).status, SerialResult::Failed);
    // Nothing of a refused send reached the line: the first byte there is the one sent after them.
    QVERIFY(line.ctrl.send(hex("7e")).ok());
    QCOMPARE(line.peer.read(1), hex("7e"));
}

void TstSerialPortCtrl::readFromStoreWithoutThePort() {
    Line line;
    QVERIFY(line.open());
    QVERIFY(line.fill(hex("010203040506")));
    QVERIFY(line.send(hex("07"))); // waiting in the port, must stay there
    // The store already holds 6 bytes, so 4 are served from it and the port is not read. The 07
    // waiting there stays in the port, and 0506 stays in the store.
    const SerialResult r = line.ctrl.read(4);
    QVERIFY(r.ok());
    QCOMPARE(r.data, hex("01020304"));
    QCOMPARE(line.ctrl.rxStore(), hex("0506"));
}

void TstSerialPortCtrl::readKeepsPartialDataAfterTimeOut() {
    Line line;
    QVERIFY(line.open());
    QVERIFY(line.send(hex("01020304050607")));
    QElapsedTimer t;
    t.start();
    // The time-out is in seconds: 0.05 is 50 ms. Seven bytes cannot meet a request for 10, so the
    // read waits out its time and fails, but keeps the seven bytes in the store.
    const SerialResult r = line.ctrl.read(10, 0.05);
    const qint64 elapsed = t.elapsed();
    QCOMPARE(r.status, SerialResult::Failed);
    QVERIFY2(elapsed >= 48, QByteArray::number(elapsed).constData()); // the whole time-out
    QCOMPARE(line.ctrl.rxStore(), hex("01020304050607"));
    line.peer.write(hex("08090a"));
    const SerialResult rest = line.ctrl.read(10, 0.5);
    QVERIFY(rest.ok());
    // The next read joins the kept bytes with the three new ones in order, giving all 10.
    QCOMPARE(rest.data, hex("0102030405060708090a"));
}

void TstSerialPortCtrl::readWaitsForLateData() {
    Line line;
    QVERIFY(line.open());
    // A time-out of an hour: the read can only end by the data's arrival.
    auto reading = std::async(std::launch::async, [&] { return line.ctrl.read(2, 3600); });
    // After 40 ms the read must still be running, so a read with nothing to take waits and does
    // not return empty.
    QVERIFY(reading.wait_for(std::chrono::milliseconds(40)) == std::future_status::timeout);
    line.peer.write(hex("aabb"));
    QTRY_VERIFY_WITH_TIMEOUT(reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 30000);
    const SerialResult r = reading.get();
    QVERIFY(r.ok());
    QCOMPARE(r.data, hex("aabb"));
}

void TstSerialPortCtrl::readWithZeroTimeOutPollsOnce() {
    Line line;
    QVERIFY(line.open());
    // A zero time-out looks once. With nothing in the port it fails at once, and once send has
    // made sure the byte is in the port, the same call returns it.
    QCOMPARE(line.ctrl.read(1, 0).status, SerialResult::Failed);
    QVERIFY(line.send(hex("42")));
    const SerialResult r = line.ctrl.read(1, 0);
    QVERIFY(r.ok());
    QCOMPARE(r.data, hex("42"));
}

// A size of zero or less, or a negative time-out, is refused. A zero time-out is allowed, as
// readWithZeroTimeOutPollsOnce shows.
void TstSerialPortCtrl::readRefusesBadArguments_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("timeout");
    QTest::newRow("size 0") << 0 << 0.1;
    QTest::newRow("negative size") << -1 << 0.1;
    QTest::newRow("negative time-out") << 2 << -0.1;
}

void TstSerialPortCtrl::readRefusesBadArguments() {
    QFETCH(int, size);
    QFETCH(double, timeout);
    Line line;
    QVERIFY(line.open());
    QVERIFY(line.fill(hex("0102")));
    QCOMPARE(line.ctrl.read(size, timeout).status, SerialResult::Failed);
    // A refused read leaves the store exactly as it was.
    QCOMPARE(line.ctrl.rxStore(), hex("0102"));
}

// readAt drops the bytes before the head, then returns size bytes counted from the head when
// includeHead is true, or from just after it when it is false. For example, with 00115aa501020304
// the bytes 0011 go and 5aa5 plus four bytes are six. Anything past the result stays in the store.
void TstSerialPortCtrl::readAt_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("includeHead");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QByteArray>("storeAfter");
    const QByteArray in = hex("00115aa501020304");
    QTest::newRow("head included") << in << hex("5aa5") << 6 << true << true << hex("5aa501020304") << QByteArray();
    QTest::newRow("head dropped") << in << hex("5aa5") << 4 << false << true << hex("01020304") << QByteArray();
    QTest::newRow("more after the result")
        << in + hex("ee") << hex("5aa5") << 4 << true << true << hex("5aa50102") << hex("0304ee");
    // With an empty head the first size bytes are taken just as they come.
    QTest::newRow("empty head") << in << QByteArray() << 3 << true << true << hex("00115a") << hex("a501020304");
    // A head that does not fit in an included size is refused before the port is read, so the
    // store stays empty.
    QTest::newRow("head longer than size") << in << hex("5aa5") << 1 << true << false << QByteArray() << QByteArray();
    // When no head is found, only the last byte stays, one fewer than the head's length, because
    // it could be the start of a head still to come. The next row shows the same thing with 5a.
    QTest::newRow("head never comes") << hex("001122") << hex("5aa5") << 4 << true << false << QByteArray()
                                      << hex("22");
    QTest::newRow("half a head at the end")
        << hex("00115a") << hex("5aa5") << 4 << true << false << QByteArray() << hex("5a");
    // The head is found, but only one body byte follows where four are needed. The 00 before the
    // head is dropped and the store keeps everything from the head on.
    QTest::newRow("head without enough body")
        << hex("005aa501") << hex("5aa5") << 4 << false << false << QByteArray() << hex("5aa501");
    // The first 5a cannot start the head, since the byte after it is 5a and not a5. It is dropped
    // and the head is found one byte later.
    QTest::newRow("repeated head byte") << hex("5a5aa50102") << hex("5aa5") << 4 << true << true << hex("5aa50102")
                                        << QByteArray();
}

void TstSerialPortCtrl::readAt() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, head);
    QFETCH(int, size);
    QFETCH(bool, includeHead);
    QFETCH(bool, ok);
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, storeAfter);
    Line line;
    QVERIFY(line.open());
    QVERIFY(line.send(input));
    // A time-out of 0.05 s lets each failing row end quickly.
    const SerialResult r = line.ctrl.readAt(head, size, includeHead, 0.05);
    QCOMPARE(r.ok(), ok);
    QCOMPARE(r.data, result);
    QCOMPARE(line.ctrl.rxStore(), storeAfter);
}

void TstSerialPortCtrl::readAtHeadKinds() {
    Line line;
    QVERIFY(line.open());
    QVERIFY(line.send(QByteArray("noise OK:123")));
    // The head can be given as text: "noise " is dropped and, with the head excluded, the three
    // bytes after "OK:" come back.
    SerialResult r = line.ctrl.readAt(QStringLiteral("OK:"), 3, false, 0.05);
    QVERIFY(r.ok());
    QCOMPARE(r.data, QByteArray("123"));
    QVERIFY(line.send(hex("995aa5ab")));
    r = line.ctrl.readAt(std::vector<int>{0x5a, 0xa5}, 3, true, 0.05);
    QVERIFY(r.ok());
    QCOMPARE(r.data, hex("5aa5ab"));
    // A head list holding 256 is refused, and so is a negative time-out.
    QCOMPARE(line.ctrl.readAt(std::vector<int>{0x5a, 256}, 3, true, 0).status, SerialResult::Failed);
    QCOMPARE(line.ctrl.readAt(hex("5a"), 3, true, -1).status, SerialResult::Failed);
}

void TstSerialPortCtrl::readAtWaitsForHeadAndBody() {
    Line line;
    QVERIFY(line.open());
    // Each piece comes once the read has taken the one before off the line. A time-out of a minute: the read
    // can only end by the data's arrival.
    std::thread peer([&] {
        for (const QByteArray& piece : {hex("0011"), hex("5a"), hex("a5010203")}) {
            line.peer.write(piece);
            // Waits until the read has taken the piece off the line, so the head arrives split
            // across two reads, 5a and then a5. readAt has to join the head across passes.
            line.peer.waitTaken();
        }
    });
    const SerialResult r = line.ctrl.readAt(hex("5aa5"), 3, false, 60.0);
    peer.join();
    QVERIFY(r.ok());
    QCOMPARE(r.data, hex("010203"));
}

void TstSerialPortCtrl::readAtHandsOutOnlyAtTheStartOfAPass() {
    Line line;
    QVERIFY(line.open());
    QVERIFY(line.send(hex("005aa50102")));
    // One pass: the head is sought in the empty store, then everything arrives, then the time is up.
    QCOMPARE(line.ctrl.readAt(hex("5aa5"), 4, true, 0).status, SerialResult::Failed);
    QCOMPARE(line.ctrl.rxStore(), hex("005aa50102"));
    // The next call finds the head in its first pass and hands the result out at the start of the second.
    const SerialResult r = line.ctrl.readAt(hex("5aa5"), 4, true, 0.05);
    QVERIFY(r.ok());
    // Nothing was dropped by the failed call, so the 00 before the head is skipped here and the
    // result starts at the head.
    QCOMPARE(r.data, hex("5aa50102"));
}

// When includeData is true the marker is dropped along with everything before it. When false, the
// marker stays at the front. With no marker the store is emptied except for a partial marker at
// its end. An empty marker finds nothing and drops nothing.
void TstSerialPortCtrl::clearRxBufferTo_data() {
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<bool>("includeData");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("storeAfter");
    QTest::newRow("marker dropped") << hex("0102aa03") << hex("aa") << true << true << hex("03");
    QTest::newRow("marker kept") << hex("0102aa03") << hex("aa") << false << true << hex("aa03");
    QTest::newRow("no marker") << hex("010203") << hex("aa") << true << false << QByteArray();
    QTest::newRow("two-byte marker, half at end") << hex("0102aa") << hex("aabb") << true << false << hex("aa");
    QTest::newRow("two-byte marker") << hex("01aabb02") << hex("aabb") << true << true << hex("02");
    QTest::newRow("empty marker") << hex("0102") << QByteArray() << true << false << hex("0102");
}

void TstSerialPortCtrl::clearRxBufferTo() {
    QFETCH(QByteArray, store);
    QFETCH(QByteArray, marker);
    QFETCH(bool, includeData);
    QFETCH(bool, found);
    QFETCH(QByteArray, storeAfter);
    Line line;
    QVERIFY(line.open());
    QVERIFY(line.fill(store));
    // Gives whether the marker was found and leaves the store trimmed as the row expects.
    QCOMPARE(line.ctrl.clearRxBufferTo(marker, includeData), found);
    QCOMPARE(line.ctrl.rxStore(), storeAfter);
}

void TstSerialPortCtrl::clearRxBufferToPollsWhenStoreIsShort() {
    Line line;
    QVERIFY(line.open());
    QVERIFY(line.send(hex("0102aa03")));
    // The store is empty, so the port is polled. With no second argument the marker is dropped as
    // well, leaving 03.
    QVERIFY(line.ctrl.clearRxBufferTo(std::vector<int>{0xaa}));
    QCOMPARE(line.ctrl.rxStore(), hex("03"));
    // With enough bytes in the store it does not poll: the marker still in the port is not seen.
    QVERIFY(line.fill(hex("0102")));
    QVERIFY(line.send(hex("bb")));
    QVERIFY(!line.ctrl.clearRxBufferTo(hex("bb")));
    QVERIFY(line.ctrl.rxStore().isEmpty());
    QVERIFY(line.ctrl.clearRxBufferTo(hex("bb"))); // the store is short now: the port is polled
    QVERIFY(line.ctrl.rxStore().isEmpty());
    QVERIFY(line.fill(QByteArray("xxOKyy")));
    QVERIFY(line.ctrl.clearRxBufferTo(QStringLiteral("OK")));
    QCOMPARE(line.ctrl.rxStore(), QByteArray("yy"));
    // A marker list holding 300 is refused: it gives false and leaves the store untouched.
    QVERIFY(!line.ctrl.clearRxBufferTo(std::vector<int>{300}));
    QCOMPARE(line.ctrl.rxStore(), QByteArray("yy"));
}

void TstSerialPortCtrl::clearRxBufferDropsStoreAndPending() {
    Line line;
    QVERIFY(line.open());
    QVERIFY(line.fill(hex("0102")));
    QVERIFY(line.send(hex("0304")));
    // Drops both the store and the bytes still waiting in the port. The 0304 sent above are never
    // read afterwards.
    line.ctrl.clearRxBuffer();
    QVERIFY(line.ctrl.rxStore().isEmpty());
    QCOMPARE(line.ctrl.read(1, 0.03).status, SerialResult::Failed);
    SerialPortCtrl closed;
    // Clearing a closed link has no effect and reports nothing.
    closed.clearRxBuffer(); // harmless on a closed link
}

void TstSerialPortCtrl::unplugIsAnIoErrorNotATimeOut() {
    Line line;
    QVERIFY(line.open());
    QVERIFY(line.fill(hex("01")));
    // Closing the far end stands in for an unplugged device. A read then gives IoError, not the
    // Failed of a time-out, even though the store holds a byte.
    line.peer.closeMaster();
    const SerialResult r = line.ctrl.read(4, 0.05);
    QCOMPARE(r.status, SerialResult::IoError);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(line.ctrl.readAt(hex("5a"), 2, true, 0.05).status, SerialResult::IoError);
    QCOMPARE(line.ctrl.send(hex("01")).status, SerialResult::IoError);
    QVERIFY(line.ctrl.isOpen());                    // no probing: open until closed
    // Clearing up to a marker on the dead line gives false instead of an error.
    QVERIFY(!line.ctrl.clearRxBufferTo(hex("aa"))); // swallowed
    line.ctrl.clearRxBuffer();                      // swallowed
    line.ctrl.close();
    QVERIFY(!line.ctrl.isOpen());
}

// Reading and readAt on a link that was never opened give IoError, whereas send on a closed link
// gives Failed.
void TstSerialPortCtrl::readOnClosedLinkIsAnError() {
    SerialPortCtrl ctrl;
    QCOMPARE(ctrl.read(1, 0.01).status, SerialResult::IoError);
    QCOMPARE(ctrl.readAt(hex("5a"), 1, true, 0.01).status, SerialResult::IoError);
}

// makeEntry gives the number at the end of the device name (-1 when there is none), the device
// name itself, and the name "device #description". The " #" is kept even when the description is
// empty.
void TstSerialPortCtrl::portEntries_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("num");
    QTest::addColumn<QString>("name");
    QTest::newRow("COM7") << "COM7"
                          << "USB Serial Device (COM7)" << 7 << "COM7 #USB Serial Device (COM7)";
    QTest::newRow("COM12") << "COM12"
                           << "" << 12 << "COM12 #";
    QTest::newRow("ttyUSB0") << "ttyUSB0"
                             << "CP2102" << 0 << "ttyUSB0 #CP2102";
    QTest::newRow("pty") << "/dev/pts/5"
                         << "simulated" << 5 << "/dev/pts/5 #simulated";
    QTest::newRow("no number") << "ttyX"
                               << "odd" << -1 << "ttyX #odd";
}

void TstSerialPortCtrl::portEntries() {
    QFETCH(QString, device);
    QFETCH(QString, description);
    QFETCH(int, num);
    QFETCH(QString, name);
    const auto e = SerialPortFind::makeEntry(device, device, description);
    QCOMPARE(e.at(SerialPortFind::num_index).toInt(), num);
    QCOMPARE(e.at(SerialPortFind::com_index).toString(), device);
    QCOMPARE(e.at(SerialPortFind::name_index).toString(), name);
    // The entry has no fourth value.
    QVERIFY(!e.at(3).isValid());
}

// A registered port is added at the end of the list. Registering the same name again renames it
// and adds no second entry. Unregistering brings the count back to what it was before.
void TstSerialPortCtrl::registeredPortsAreListed() {
    SerialPortFind find;
    // The machine may list no ports at all. Every entry it does list must have a device name.
    const auto before = find.findPortList(); // whatever the machine has, possibly nothing, without error
    for (const auto& e : before)
        QVERIFY(!e.com.isEmpty());
    PtyPeer peer;
    SerialPortFind::registerPort(peer.path(), QStringLiteral("Simulated board"));
    auto list = find.findPortList();
    QCOMPARE(list.size(), before.size() + 1);
    QCOMPARE(list.back().com, peer.path());
    QCOMPARE(list.back().name, peer.path() + QStringLiteral(" #Simulated board"));
    SerialPortFind::registerPort(peer.path(), QStringLiteral("Renamed")); // no duplicate
    list = find.findPortList();
    QCOMPARE(list.size(), before.size() + 1);
    QCOMPARE(list.back().name, peer.path() + QStringLiteral(" #Renamed"));
    SerialPortFind::unregisterPort(peer.path());
    QCOMPARE(find.findPortList().size(), before.size());
}

// Registered names count as existing and must match exactly: COM20 does not match COM200. A live
// pseudo-terminal's path is found without being registered.
void TstSerialPortCtrl::checkPortExist() {
    SerialPortFind find;
    QVERIFY(!find.checkPortExist(QStringLiteral("COM200")));
    QVERIFY(!find.checkPortExist(QStringLiteral("/dev/vemo-no-such-port")));
    SerialPortFind::registerPort(QStringLiteral("COM200"), QStringLiteral("virtual"));
    QVERIFY(find.checkPortExist(QStringLiteral("COM200")));
    QVERIFY(!find.checkPortExist(QStringLiteral("COM20"))); // exact names only
    SerialPortFind::unregisterPort(QStringLiteral("COM200"));
    QVERIFY(!find.checkPortExist(QStringLiteral("COM200")));
    PtyPeer peer;
    QVERIFY(find.checkPortExist(peer.path()));
}

// A name such as /dev/serial/by-id/... stands for the device it links to; other names stand for themselves.
void TstSerialPortCtrl::deviceOfFollowsLinks() {
    // A plain file stands in for the device, and a relative link named like a by-id entry points
    // at it. A second link points at a file that does not exist.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString device = dir.filePath("ttyUSB7");
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(QDir(dir.path()).mkdir("by-id"));
    const QString link = dir.filePath("by-id/usb-FTDI-port0");
    QVERIFY(QFile::link("../ttyUSB7", link));
    const QString dangling = dir.filePath("by-id/gone");
    QVERIFY(QFile::link("../ttyUSB9", dangling));
    // The result is compared with the canonical path, so deviceOf must return the fully resolved
    // path of the linked file.
    QCOMPARE(SerialPortFind::deviceOf(link), QFileInfo(device).canonicalFilePath());
    QCOMPARE(SerialPortFind::deviceOf(device), device);
    QCOMPARE(SerialPortFind::deviceOf(dangling), dangling); // the port that is not there is named as given
    QCOMPARE(SerialPortFind::deviceOf("COM3"), QStringLiteral("COM3"));
    // A name that is not a path, and an empty name, come back as given.
    QCOMPARE(SerialPortFind::deviceOf(QString()), QString());
}

QTEST_GUILESS_MAIN(TstSerialPortCtrl)
#include "tst_serial_port_ctrl.moc"
