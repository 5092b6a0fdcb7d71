// The program's own links against the simulated device under test: the port layer must really set the
// line, and the HID link must find, open and talk to the virtual device.
#include "arrival.h"
#include "dut_serial.h"
#include "dut_usb.h"
#include "hid_backend.h"
#include "serial_port_ctrl.h"
#include "test_text.h"
#include "usb_hid.h"
#include "usb_hid_find.h"
#include "virtual_hid.h"

#include <QtTest>

using sim::DutLineSettings;
using sim::DutSerial;
using sim::DutUsb;

namespace {
// Pads a payload with zero bytes to the 64-byte report length the HID checks compare against; a
// 3-byte payload such as "0A 00 01" gets 61 zeros.
QByteArray report(const QByteArray& payload) {
    return payload + QByteArray(64 - payload.size(), '\0');
}
} // namespace

class TstDutLinks : public QObject {
    Q_OBJECT
private slots:
    void serialLine_data();
    void serialLine();
    void serialCountedTransmission();

    void usbFindOpenAndTalk();
    void usbUnplugSeenByLink();

private:
    // Opens the port layer's own serial class on the simulated device with parity 0 and 8 data
    // bits fixed, so only the rate and stop bits vary between rows; the result is that of open(),
    // and lastError() explains a failure.
    static bool openSerial(SerialPortCtrl& port, const QString& path, long long baud, double stop) {
        SerialPortParams params;
        params.port = path;
        params.baud = baud;
        params.parity = 0;
        params.dbit = 8;
        params.stop = stop;
        port.setPort(params);
        return port.open();
    }
};

// Each row pairs the rate the device expects with what the program sets; answered is true only
// where both rate and stop bits match what the device expects, and the 250000 row checks that a
// rate outside the usual list still reaches the line.
void TstDutLinks::serialLine_data() {
    QTest::addColumn<int>("expectedBaud");
    QTest::addColumn<int>("baud");
    QTest::addColumn<double>("stop");
    QTest::addColumn<bool>("answered");
    QTest::newRow("115200 8N1") << 115200 << 115200 << 1.0 << true;
    QTest::newRow("wrong rate") << 115200 << 9600 << 1.0 << false;
    QTest::newRow("wrong stop bits") << 115200 << 115200 << 2.0 << false;
    QTest::newRow("non-standard rate") << 250000 << 250000 << 1.0 << true;
}

void TstDutLinks::serialLine() {
    QFETCH(int, expectedBaud);
    QFETCH(int, baud);
    QFETCH(double, stop);
    QFETCH(bool, answered);
    DutLineSettings expected;
    expected.baud = expectedBaud;
    const auto dut = DutSerial::start(expected);
    QVERIFY(dut);
    SerialPortCtrl port;
    QVERIFY2(openSerial(port, dut->portPath(), baud, stop), qPrintable(port.lastError()));
    // The device reports the rate it sees on its own end, so this shows the port layer really
    // applied the requested rate to the line.
    QCOMPARE(dut->lineSettings()->baud, baud);
    QVERIFY(port.send(hex("01 03 0C 00")).ok());
    // Waiting until ignoredBytes holds the packet lets the zero time-out read below check for
    // nothing, instead of passing only because a reply had not arrived yet.
    if (!answered)
        QTRY_COMPARE(dut->ignoredBytes(), hex("01 03 0C 00")); // dropped: nothing can answer it now
    const SerialResult reply = port.read(7, answered ? kArrivalS : 0);
    QCOMPARE(reply.ok(), answered);
    if (answered)
        QCOMPARE(reply.data, hex("04 0E 04 01 03 0C 00"));
    // Dropped bytes never reach the engine, so its record stays empty whenever the line is wrong.
    QCOMPARE(dut->engine().receivedBytes(), answered ? hex("01 03 0C 00") : QByteArray());
}

// The count and the transmission commands are each acknowledged at once; the end report must then
// be absent for 0.3 s, which is under the 0.376 s air time, and arrive afterwards.
void TstDutLinks::serialCountedTransmission() {
    const auto dut = DutSerial::start();
    SerialPortCtrl port;
    QVERIFY(openSerial(port, dut->portPath(), 115200, 1));
    QVERIFY(port.send(hex("01 D1 FF 04 00 00 E8 03")).ok());
    QCOMPARE(port.read(7, kArrivalS).data, hex("04 0E 04 01 D1 FF 00"));
    QVERIFY(port.send(hex("01 34 20 04 13 25 00 01")).ok()); // 1000 x 376 us
    QCOMPARE(port.read(7, kArrivalS).data, hex("04 0E 04 01 34 20 00"));
    QVERIFY(!port.read(9, 0.3).ok()); // not before the air time
    QCOMPARE(port.read(9, kArrivalS).data, hex("04 0E 06 01 1F 20 00 00 00"));
}

// The virtual backend is installed globally so HidFind and HidDevice, which take no backend
// argument, see the simulated device; the same backend goes to the device, so both ends share one
// enumeration.
void TstDutLinks::usbFindOpenAndTalk() {
    const auto backend = std::make_shared<platform::VirtualHidBackend>();
    platform::setHidBackend(backend);
    DutUsb::Options options;
    options.backend = backend;
    const auto dut = DutUsb::start(options);

    HidFind find;
    // With the same vendor and product IDs, 1 as the third argument finds the one device and 0
    // finds nothing; its name carries MI_01.
    QCOMPARE(int(find.findIdDeviceList(0x046D, 0xC077, 1).size()), 1);
    QVERIFY(find.getIndexDeviceName(0).contains("VID_046D&PID_C077&REV_0100&MI_01"));
    QVERIFY(find.findIdDeviceList(0x046D, 0xC077, 0).empty());

    HidDevice link;
    QVERIFY(link.open(dut->path()));
    QVERIFY(!link.hidMulti());
    // sendPack gets the bare payload; the engine's record below shows each frame arriving padded
    // to the full 64-byte report.
    QVERIFY(link.sendPack(hex("0A 00 01")));
    QCOMPARE(link.readPack(kArrivalMs).data, QByteArray(report(hex("0A 00 01 01 02 03 01 05 00 00 00"))));
    QVERIFY(link.sendPack(hex("0A 30 01 CA FF 00")));
    QCOMPARE(link.readPack(kArrivalMs).data,
             QByteArray(report(hex("0A 30 04 0E 0B 01 CA FF 00 38 3F D9 00 40 3E 06"))));
    QCOMPARE(dut->engine().receivedFrames(),
             (std::vector<QByteArray>{report(hex("0A 00 01")), report(hex("0A 30 01 CA FF 00"))}));
    link.close();
    // Clearing the global backend leaves no process-wide reference to this test's backend after it
    // ends.
    platform::setHidBackend(nullptr);
}

void TstDutLinks::usbUnplugSeenByLink() {
    const auto backend = std::make_shared<platform::VirtualHidBackend>();
    platform::setHidBackend(backend);
    DutUsb::Options options;
    options.backend = backend;
    const auto dut = DutUsb::start(options);
    HidDevice link;
    QVERIFY(link.open(dut->path()));
    QVERIFY(!link.checkIsDisconnect());
    // The link must notice the unplug by itself: checkIsDisconnect turns true and the link ends up
    // closed without any call to close().
    dut->unplug();
    QVERIFY(link.checkIsDisconnect());
    QVERIFY(!link.isOpen());
    HidFind find;
    QVERIFY(find.findIdDeviceList(0x046D, 0xC077, 1).empty());
    // After plugging back in, the same HidDevice object reopens the same path and talks normally,
    // so a disconnect leaves it reusable.
    dut->plug();
    QCOMPARE(int(find.findIdDeviceList(0x046D, 0xC077, 1).size()), 1);
    QVERIFY(link.open(dut->path()));
    QVERIFY(link.sendPack(hex("0A 35")));
    QCOMPARE(link.readPack(kArrivalMs).data, QByteArray(report(hex("0A 35 C0 A1 00 12 34 56"))));
    link.close();
    platform::setHidBackend(nullptr);
}

QTEST_APPLESS_MAIN(TstDutLinks)
#include "tst_dut_links.moc"
