// The device under test as a virtual USB HID device, reached through the HID backend as the links do.
#include "arrival.h"
#include "dut_usb.h"
#include "test_text.h"
#include "virtual_hid.h"

#include <QElapsedTimer>
#include <QtTest>

using sim::DutEngine;
using sim::DutFault;
using sim::DutInfoFault;
using sim::DutInfoQuery;
using sim::DutUsb;

namespace {
// Pads to the 64-byte report; a successful read returns one whole report, so replies compare
// against report(reply).
QByteArray report(const QByteArray& payload) {
    return payload + QByteArray(64 - payload.size(), '\0');
}

/// The host's end: one open handle, writing reports with the report number 0 in front.
struct Host {
    // Null when openPath fails, as it does after an unplug.
    std::unique_ptr<platform::HidHandle> handle;

    // Opens the path on the given backend and makes the handle non-blocking only when the open
    // succeeded.
    explicit Host(platform::HidBackend& backend, const QByteArray& path) : handle(backend.openPath(path)) {
        if (handle)
            handle->setNonBlocking(true);
    }
    int send(const QByteArray& payload) {
        // A zero report number goes in front of the 64-byte report, so a successful send returns
        // 65, the value the tests compare; after an unplug the write returns -1.
        const QByteArray out = QByteArray(1, '\0') + report(payload);
        return handle->write(reinterpret_cast<const unsigned char*>(out.constData()), out.size());
    }
    /// One report, or empty after the time-out; `result` is what the read returned.
    QByteArray read(int timeout_ms, int* result = nullptr) {
        unsigned char buffer[64];
        // The buffer holds one report; result keeps the raw return, so a caller can tell a
        // time-out from the -1 after an unplug, though both give an empty array.
        const int n = handle->readTimeout(buffer, sizeof buffer, timeout_ms);
        if (result)
            *result = n;
        return n > 0 ? QByteArray(reinterpret_cast<const char*>(buffer), n) : QByteArray();
    }
};
} // namespace

class TstDutUsb : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void enumeration();
    void answersPromptly_data();
    void answersPromptly();
    void recordsReports();
    void countedTransmissionEnds();
    void receptionCount();
    void infoFaults_data();
    void infoFaults();
    void commandFaults();
    void unplugAndPlug();
    void twoDevicesOfOneKind();

private:
    // A private backend per test, never installed globally, so each test starts with only its own
    // devices listed.
    std::shared_ptr<platform::VirtualHidBackend> backend_;
    std::unique_ptr<DutUsb> dut_;
};

void TstDutUsb::init() {
    backend_ = std::make_shared<platform::VirtualHidBackend>();
    DutUsb::Options options;
    options.backend = backend_;
    dut_ = DutUsb::start(options);
    QVERIFY(dut_);
}

void TstDutUsb::cleanup() {
    dut_.reset();
    // The device is destroyed before the backend it registered with.
    backend_.reset();
}

// Exactly one record, the started device, whose path equals dut_->path().
void TstDutUsb::enumeration() {
    const auto records = backend_->enumerate();
    QCOMPARE(int(records.size()), 1);
    const auto& r = records.front();
    QCOMPARE(r.vendor_id, std::uint16_t(0x046D));
    QCOMPARE(r.product_id, std::uint16_t(0xC077));
    QCOMPARE(r.interface_number, 1);
    QVERIFY(!r.manufacturer_string.isEmpty());
    QVERIFY(!r.product_string.isEmpty());
    QVERIFY(r.path.contains("VID_046D&PID_C077&MI_01"));
    QVERIFY(!r.path.toLower().mid(1).contains("col")); // reports carry the report number in front
    QCOMPARE(r.path, dut_->path());
}

void TstDutUsb::answersPromptly_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // Requests starting 0A 30 wrap a serial-protocol command, and their replies are the serial
    // reply behind the same 0A 30; the other requests are answered from the device's identity.
    QTest::newRow("version") << hex("0A 00 01") << hex("0A 00 01 01 02 03 01 05 00 00 00");
    QTest::newRow("mac") << hex("0A 35") << hex("0A 35 C0 A1 00 12 34 56");
    QTest::newRow("pair mac") << hex("0A 36") << hex("0A 36 C0 A1 00 65 43 21");
    QTest::newRow("reset") << hex("0A 30 01 03 0C 00") << hex("0A 30 04 0E 04 01 03 0C 00");
    QTest::newRow("tx power") << hex("0A 30 01 C3 FF 01 EC") << hex("0A 30 04 0E 04 01 C3 FF 00");
    QTest::newRow("test end") << hex("0A 30 01 1F 20 00") << hex("0A 30 04 0E 06 01 1F 20 00 00 00");
    QTest::newRow("rssi") << hex("0A 30 01 CA FF 00") << hex("0A 30 04 0E 0B 01 CA FF 00 38 3F D9 00 40 3E 06");
    QTest::newRow("tone") << hex("0A 30 01 CB FF 01 0C") << hex("0A 30 04 0E 04 01 CB FF 00");
}

void TstDutUsb::answersPromptly() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    Host host(*backend_, dut_->path());
    QVERIFY(host.handle);
    // 65: the report number plus the padded 64-byte report.
    QCOMPARE(host.send(request), 65);
    // The reply at once: the engine's own tests pin it to the request's arrival, on the engine's clock.
    QCOMPARE(host.read(kArrivalMs).toHex(' '), report(reply).toHex(' '));
    // Nothing more: the next report is the reply to the next request.
    QCOMPARE(host.send(hex("0A 30 01 03 0C 00")), 65);
    QCOMPARE(host.read(kArrivalMs), report(hex("0A 30 04 0E 04 01 03 0C 00")));
}

void TstDutUsb::recordsReports() {
    Host host(*backend_, dut_->path());
    QCOMPARE(host.send(hex("0A 00 01")), 65);
    QCOMPARE(host.send(hex("0A 30 01 D1 FF 04 00 00 E8 03")), 65);
    QVERIFY(!host.read(kArrivalMs).isEmpty());
    QVERIFY(!host.read(kArrivalMs).isEmpty());
    // receivedFrames keeps each report in order as the engine got it, 64 bytes without the leading
    // report number.
    QCOMPARE(dut_->engine().receivedFrames(),
             (std::vector<QByteArray>{report(hex("0A 00 01")), report(hex("0A 30 01 D1 FF 04 00 00 E8 03"))}));
    // Only the wrapped command counts, with its 0A 30 stripped; the version query adds no command.
    QCOMPARE(dut_->engine().receivedCommands(), std::vector<QByteArray>{hex("01 D1 FF 04 00 00 E8 03")});
    // The count command has set the packet count to 1000.
    QCOMPARE(dut_->engine().packetCount(), 1000);
}

void TstDutUsb::countedTransmissionEnds() {
    Host host(*backend_, dut_->path());
    host.send(hex("0A 30 01 D1 FF 04 00 00 E8 03"));
    QCOMPARE(host.read(kArrivalMs), report(hex("0A 30 04 0E 04 01 D1 FF 00")));
    QElapsedTimer clock;
    clock.start();
    host.send(hex("0A 30 01 34 20 04 13 25 02 02")); // 1000 packets of 188 us: W = 0.188 s
    QCOMPARE(host.read(kArrivalMs), report(hex("0A 30 04 0E 04 01 34 20 00")));
    // Two reports in turn: the command's acknowledgement, then the end report after the air time.
    QCOMPARE(host.read(kArrivalMs), report(hex("0A 30 04 0E 06 01 1F 20 00 00 00")));
    const double elapsed = clock.nsecsElapsed() / 1e9;
    // 2 ms of slack under the 0.188 s air time.
    QVERIFY2(elapsed >= 0.186, qPrintable(QString::number(elapsed))); // not before the air time
}

void TstDutUsb::receptionCount() {
    dut_->engine().setPeer(1000.0, 0.2); // 800 packets a second arrive
    Host host(*backend_, dut_->path());
    QElapsedTimer outer;
    outer.start();
    host.send(hex("0A 30 01 33 20 03 27 02 00"));
    QCOMPARE(host.read(kArrivalMs), report(hex("0A 30 04 0E 04 01 33 20 00")));
    QElapsedTimer inner;
    inner.start();
    QTest::qSleep(250); // however long it really takes, the bounds below are measured around it
    const double at_least = inner.nsecsElapsed() / 1e9;
    host.send(hex("0A 30 01 1F 20 00"));
    const QByteArray reply = host.read(kArrivalMs);
    const double at_most = outer.nsecsElapsed() / 1e9;
    QCOMPARE(reply.left(9), hex("0A 30 04 0E 06 01 1F 20 00"));
    // The count covers the time between the two commands: more than the pause, less than the whole exchange.
    const int count = quint8(reply.at(9)) | quint8(reply.at(10)) << 8;
    // With 800 a second, a 0.251 s pause and a 0.256 s exchange allow int(200.8) - 10 = 190 up to
    // int(204.8) + 10 = 214 packets.
    QVERIFY2(count >= int(800 * at_least) - 10 && count <= int(800 * at_most) + 10,
             qPrintable(QStringLiteral("%1 in %2..%3 s").arg(count).arg(at_least).arg(at_most)));
}

// Each row sets one fault on one identity query; reply is what the host must read back, and an
// empty one means the device stays silent.
void TstDutUsb::infoFaults_data() {
    QTest::addColumn<int>("query");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply"); // empty: silent
    QTest::newRow("version 0A 00 02") << int(DutInfoQuery::Version) << int(DutInfoFault::WrongHeader) << hex("0A 00 01")
                                      << hex("0A 00 02 01 02 03 01 05 00 00 00");
    QTest::newRow("mac silent") << int(DutInfoQuery::Mac) << int(DutInfoFault::NoReply) << hex("0A 35") << QByteArray();
    QTest::newRow("pair mac wrong") << int(DutInfoQuery::PairMac) << int(DutInfoFault::WrongHeader) << hex("0A 36")
                                    << hex("0A 37 C0 A1 00 65 43 21");
}

void TstDutUsb::infoFaults() {
    QFETCH(int, query);
    QFETCH(int, kind);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    dut_->engine().setInfoFault({DutInfoFault::Kind(kind), DutInfoQuery(query)});
    Host host(*backend_, dut_->path());
    host.send(request);
    if (!reply.isEmpty()) {
        int result = -2;
        QCOMPARE(host.read(kArrivalMs, &result), report(reply));
        // The whole 64-byte report must come back, not a short read.
        QCOMPARE(result, 64);
    }
    // Nothing (else) for the query: the next report is the reply to the next request.
    host.send(hex("0A 30 01 03 0C 00"));
    QCOMPARE(host.read(kArrivalMs), report(hex("0A 30 04 0E 04 01 03 0C 00")));
}

void TstDutUsb::commandFaults() {
    Host host(*backend_, dut_->path());
    DutFault fault;
    fault.kind = DutFault::Late;
    fault.opcode = 0x0C03;
    dut_->engine().setFault(fault);
    QElapsedTimer clock;
    clock.start();
    host.send(hex("0A 30 01 03 0C 00"));
    // Missed by a reader that waits 0.1 s from the command (that is, whatever of those 0.1 s is left).
    if (const int left = 100 - int(clock.elapsed()); left > 0)
        QCOMPARE(host.read(left), QByteArray());
    QCOMPARE(host.read(kArrivalMs), report(hex("0A 30 04 0E 04 01 03 0C 00")));
    // The late reply must arrive no sooner than 145 ms after the command.
    QVERIFY2(clock.elapsed() >= 145, qPrintable(QString::number(clock.elapsed())));

    fault.kind = DutFault::NoReply;
    fault.opcode = -1;
    dut_->engine().setFault(fault);
    host.send(hex("0A 30 01 C3 FF 01 00"));
    // The identity still answers a silent device, and its reply is the next report: none came before it.
    host.send(hex("0A 00 01"));
    QCOMPARE(host.read(kArrivalMs).left(3), hex("0A 00 01"));

    // Only the kind changes and the opcode stays -1; the power command is now answered with status
    // 0C instead of 00.
    fault.kind = DutFault::WrongStatus;
    dut_->engine().setFault(fault);
    host.send(hex("0A 30 01 C3 FF 01 00"));
    QCOMPARE(host.read(kArrivalMs), report(hex("0A 30 04 0E 04 01 C3 FF 0C")));
}

void TstDutUsb::unplugAndPlug() {
    {
        Host host(*backend_, dut_->path());
        host.send(hex("0A 30 01 D1 FF 04 00 00 E8 03"));
        QVERIFY(!host.read(kArrivalMs).isEmpty());
        host.send(hex("0A 30 01 34 20 04 00 25 00 01")); // test end due after 0.376 s
        QVERIFY(!host.read(kArrivalMs).isEmpty());
        // The unplug comes while the transmission is still running.
        dut_->unplug();
        QVERIFY(!dut_->isPlugged());
        int result = 0;
        // A read on the old handle fails with -1 rather than timing out with 0, and a write fails
        // the same way.
        QCOMPARE(host.read(50, &result), QByteArray());
        QCOMPARE(result, -1);
        QCOMPARE(host.send(hex("0A 00 01")), -1);
        QVERIFY(backend_->enumerate().empty());
        QVERIFY(!backend_->openPath(dut_->path()));
    }
    // Plugging back in lists the device again, and a new handle can open it.
    dut_->plug();
    QCOMPARE(int(backend_->enumerate().size()), 1);
    Host host(*backend_, dut_->path());
    QVERIFY(host.handle);
    QCOMPARE(dut_->engine().mode(), DutEngine::Mode::Idle); // freshly powered
    // 500 ms outlasts the interrupted transmission's 0.376 s air time, so any end report would
    // have shown by now.
    QCOMPARE(host.read(500), QByteArray());                 // the old transmission never reports
    host.send(hex("0A 30 01 03 0C 00"));
    QCOMPARE(host.read(kArrivalMs), report(hex("0A 30 04 0E 04 01 03 0C 00")));
}

void TstDutUsb::twoDevicesOfOneKind() {
    DutUsb::Options options;
    options.backend = backend_;
    // Instance 1 gives a second device with the same IDs and product string but a path of its own.
    options.instance = 1;
    const auto second = DutUsb::start(options);
    const auto records = backend_->enumerate();
    QCOMPARE(int(records.size()), 2);
    QVERIFY(records[0].path != records[1].path);
    QCOMPARE(records[0].product_string, records[1].product_string);

    // Multi-byte identity fields go out low byte first: 0x0706 becomes 06 07 and 0x05040302
    // becomes 02 03 04 05 in the version reply below.
    second->engine().setIdentity({0x09, 0x08, 0x0706, 0x05040302, hex("AA BB CC DD EE FF"), hex("11 22 33 44 55 66")});
    Host a(*backend_, dut_->path());
    Host b(*backend_, second->path());
    // Both requests go out before either is read, so each reply must come back on its own handle.
    a.send(hex("0A 35"));
    b.send(hex("0A 35"));
    QCOMPARE(a.read(kArrivalMs), report(hex("0A 35 C0 A1 00 12 34 56")));
    QCOMPARE(b.read(kArrivalMs), report(hex("0A 35 AA BB CC DD EE FF")));
    b.send(hex("0A 00 01"));
    QCOMPARE(b.read(kArrivalMs), report(hex("0A 00 01 09 08 06 07 02 03 04 05")));
    // Each engine records only its own device's reports: two for the second, one for the first.
    QVERIFY(second->engine().receivedFrames().size() == 2);
    QVERIFY(dut_->engine().receivedFrames().size() == 1);
}

QTEST_APPLESS_MAIN(TstDutUsb)
#include "tst_dut_usb.moc"
