// A serial fixture of a plan reaches its link with all five settings: the plan is read, the test's settings
// are made as the station makes them, and the RF test's serial transport opens the simulated device's port
// with them.
#include "dut_serial.h"
#include "language_ctrl.h"
#include "rf_owner.h"
#include "rf_test_serial_ctrl.h"
#include "station_fixture.h"
#include "station_plan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(sim::DutParity)

class TstFixtureLine : public QObject {
    Q_OBJECT
private slots:
    void planLineReachesTheLink_data();
    void planLineReachesTheLink();
};

// Each row gives the settings put beside the fixture's port and the line the simulated device is
// started with. The last row gives only the baud rate, so the other three come from the plan
// reader's defaults: no parity, 8 data bits, 1 stop bit.
void TstFixtureLine::planLineReachesTheLink_data() {
    QTest::addColumn<QJsonObject>("settings"); // beside the fixture's "port"
    QTest::addColumn<int>("baud");
    QTest::addColumn<sim::DutParity>("parity");
    QTest::addColumn<int>("data_bits");
    QTest::addColumn<int>("stop_bits");
    QTest::newRow("8E1") << QJsonObject{{"baud", 9600}, {"parity", "even"}, {"data_bits", 8}, {"stop_bits", 1}} << 9600
                         << sim::DutParity::Even << 8 << 1;
    QTest::newRow("7O2") << QJsonObject{{"baud", 19200}, {"parity", "odd"}, {"data_bits", 7}, {"stop_bits", 2}} << 19200
                         << sim::DutParity::Odd << 7 << 2;
    QTest::newRow("only the baud rate: 8N1") << QJsonObject{{"baud", 57600}} << 57600 << sim::DutParity::None << 8 << 1;
}

void TstFixtureLine::planLineReachesTheLink() {
    QFETCH(QJsonObject, settings);
    QFETCH(int, baud);
    QFETCH(sim::DutParity, parity);
    QFETCH(int, data_bits);
    QFETCH(int, stop_bits);
    // The device's port is opened with the row's line, so the transport must open it with the same
    // five values for the checks below to pass.
    const sim::DutLineSettings expected{baud, data_bits, parity, stop_bits};
    const auto dut = sim::DutSerial::start(expected);
    QVERIFY(dut);

    QJsonObject fixture{{"boot_loader", "BL0"}, {"port", dut->portPath()}};
    // Each of the row's settings is copied into the fixture; insert would replace a key that is
    // already there.
    for (auto it = settings.begin(); it != settings.end(); ++it)
        fixture.insert(it.key(), it.value());
    const QJsonObject plan{
        {"program", QJsonObject{{"images", QJsonArray{QJsonObject{{"file", "boot.hex"}}}}}},
        {"rf", QJsonObject{{"tests", QJsonArray{QJsonObject{{"mode", "tx"}, {"freq", 2440}, {"packets", 100}}}}}},
        {"fixtures", QJsonArray{fixture}},
        {"record", "records.jsonl"}};
    // Names in the plan are taken against "/plans". A refusal fills read.error with the key and
    // the reason, which the check prints.
    const station::PlanResult read = station::parsePlan(QJsonDocument(plan).toJson(), QStringLiteral("/plans"));
    QVERIFY2(read.plan, qPrintable(read.error.key + ": " + read.error.reason));

    LanguageControl texts;
    texts.load();
    QTemporaryDir locks;
    // The transport's parameters come from the plan's first fixture and first test, made by
    // StationFixture::testParams. Each run gets its own temporary folder for locks.
    RfOwner owner(StationFixture::testParams(read.plan->fixtures[0], read.plan->tests[0]), QByteArray(), texts,
                  locks.path());
    SerialControl serial(owner);
    QVERIFY2(serial.open(), qPrintable(owner.serialDev().lastError()));

    // First the line as the station's serial device holds it. Parity is compared as the enum's int
    // value, and one stop bit must read back as 1.0.
    const SerialLine held = owner.serialDev().line();
    QCOMPARE(held.port, dut->portPath());
    QCOMPARE(held.baud, baud);
    QCOMPARE(held.parity, static_cast<int>(parity));
    QCOMPARE(held.dbit, data_bits);
    QCOMPARE(held.stop, double(stop_bits));
    // What the far side of the line sees; Linux's pseudo-terminals show only the rate and the stop bits.
    const auto seen = dut->lineSettings();
    QVERIFY(seen);
    QCOMPARE(seen->baud, baud);
    QCOMPARE(seen->stop_bits, stop_bits);
    // Data bits and parity are compared only when the device reports that it can see the frame
    // format.
    if (dut->checksFrameFormat()) {
        QCOMPARE(seen->data_bits, data_bits);
        QCOMPARE(seen->parity, parity);
    }
    QVERIFY(dut->lineMatches());
    serial.close();
}

// QTEST_GUILESS_MAIN runs the test under a QCoreApplication, so no window system is needed.
QTEST_GUILESS_MAIN(TstFixtureLine)
#include "tst_fixture_line.moc"
