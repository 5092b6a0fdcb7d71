// The parts of the command line that decide without a device: image arguments, the choice of boot
// loaders, the progress over several images, the packet error rate and the RF tests' judgement.
#include "deadline_timer.h"
#include "device_download.h"
#include "flash_command.h"
#include "image_args.h"
#include "rf_command.h"
#include "rf_verdict.h"

#include <QtTest>

#include <csignal>

Q_DECLARE_METATYPE(RfOutcome)

class TstCliParts : public QObject {
    Q_OBJECT
private slots:
    void imageArgument_data();
    void imageArgument();
    void chooseBootLoaders_data();
    void chooseBootLoaders();
    void progressOverPhases_data();
    void progressOverPhases();
    void packetErrorRate_data();
    void packetErrorRate();
    void rfVerdict_data();
    void rfVerdict();
    void deadlineArmsShort_data();
    void deadlineArmsShort();
    void deadlineReachedByTheClock();
};

void TstCliParts::imageArgument_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("addr"); // -1: none
    QTest::newRow("hex, no address") << "fw.hex"
                                     << "fw.hex" << qint64(-1);
    QTest::newRow("binary at hex address") << "app.bin@0x1F000"
                                           << "app.bin" << qint64(0x1F000);
    QTest::newRow("decimal address") << "app.bin@4096"
                                     << "app.bin" << qint64(4096);
    QTest::newRow("@ inside the name") << "build@2/app.bin"
                                       << "build@2/app.bin" << qint64(-1);
    QTest::newRow("last @ decides") << "a@1/app.bin@0x100"
                                    << "a@1/app.bin" << qint64(0x100);
    QTest::newRow("not a number after @") << "app.bin@0xZZ"
                                          << "app.bin@0xZZ" << qint64(-1);
}

void TstCliParts::imageArgument() {
    QFETCH(QString, text);
    QFETCH(QString, path);
    QFETCH(qint64, addr);
    const ImageArgs::Arg arg = ImageArgs::parseArg(text);
    QCOMPARE(arg.path, path);
    QCOMPARE(arg.addr.value_or(-1), addr);
}

void TstCliParts::chooseBootLoaders_data() {
    QTest::addColumn<int>("present");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<int>("status");
    QTest::newRow("the only one") << 1 << QStringList{} << false << QStringList{"p0"} << 0;
    QTest::newRow("none present") << 0 << QStringList{} << false << QStringList{} << 3;
    QTest::newRow("several, no choice") << 2 << QStringList{} << false << QStringList{} << 2;
    QTest::newRow("all") << 3 << QStringList{} << true << QStringList{"p0", "p1", "p2"} << 0;
    QTest::newRow("all of none") << 0 << QStringList{} << true << QStringList{} << 3;
    QTest::newRow("by path, in the order given")
        << 3 << QStringList{"p2", "p0"} << false << QStringList{"p2", "p0"} << 0;
    QTest::newRow("unknown path") << 3 << QStringList{"p0", "p7"} << false << QStringList{} << 3;
    QTest::newRow("a name is no path") << 1 << QStringList{"Boot 0"} << false << QStringList{} << 3;
    QTest::newRow("twice") << 3 << QStringList{"p1", "p1"} << false << QStringList{} << 2;
}

void TstCliParts::chooseBootLoaders() {
    QFETCH(int, present);
    QFETCH(QStringList, paths);
    QFETCH(bool, all);
    QFETCH(QStringList, chosen);
    QFETCH(int, status);
    std::vector<HidFind::Entry> list;
    for (int i = 0; i < present; ++i)
        list.push_back({QStringLiteral("Boot %1").arg(i), QStringLiteral("p%1").arg(i).toUtf8()});
    const FlashCommand::Choice c = FlashCommand::choose(list, paths, all);
    QStringList got;
    for (const auto& d : c.devices)
        got << QString::fromUtf8(d.path);
    QCOMPARE(got, chosen);
    QCOMPARE(c.status, status);
    QCOMPARE(c.error.isEmpty(), status == 0);
}

void TstCliParts::progressOverPhases_data() {
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<int>("phase");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<int>("percent");
    // Two images written then verified: 1000 + 3000, twice.
    const QList<qint64> two{1000, 3000, 1000, 3000};
    QTest::newRow("before the first chunk") << two << -1 << qint64(0) << 0;
    QTest::newRow("half the first image") << two << 0 << qint64(500) << 6;
    QTest::newRow("second image begun") << two << 1 << qint64(0) << 12;
    QTest::newRow("writes done, verify begun") << two << 2 << qint64(0) << 50;
    QTest::newRow("last chunk of the verify") << two << 3 << qint64(2962) << 99;
    QTest::newRow("position beyond the image") << two << 0 << qint64(5000) << 12;
}

void TstCliParts::progressOverPhases() {
    QFETCH(QList<qint64>, sizes);
    QFETCH(int, phase);
    QFETCH(qint64, position);
    QFETCH(int, percent);
    QCOMPARE(DeviceDownload::percentOf(std::vector<qint64>(sizes.begin(), sizes.end()), phase, position), percent);
}

void TstCliParts::packetErrorRate_data() {
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<double>("per");
    QTest::newRow("none lost") << qint64(1000) << qint64(1000) << 0.0;
    QTest::newRow("a tenth lost") << qint64(1000) << qint64(900) << 10.0;
    QTest::newRow("all lost") << qint64(1000) << qint64(0) << 100.0;
    QTest::newRow("more than sent") << qint64(1000) << qint64(1200) << 0.0;
    QTest::newRow("count at its ceiling") << qint64(100000) << qint64(65535) << 34.465;
}

void TstCliParts::packetErrorRate() {
    QFETCH(qint64, expected);
    QFETCH(qint64, received);
    QFETCH(double, per);
    QCOMPARE(RfCommand::packetErrorRate(expected, received), per);
}

namespace {
RfOutcome rxOutcome(std::optional<int> received, std::optional<double> rssi) {
    RfOutcome o;
    o.mode = 1;
    o.received = received;
    o.rssi = rssi;
    return o;
}
} // namespace

void TstCliParts::rfVerdict_data() {
    QTest::addColumn<RfOutcome>("outcome");
    QTest::addColumn<QStringList>("fails");
    RfOutcome unavailable = rxOutcome(65535, std::nullopt);
    unavailable.rssi_unavailable = true;
    RfOutcome rssi_silent = rxOutcome(1200, std::nullopt);
    rssi_silent.failed_step = "Read RSSI Command";
    rssi_silent.failed_code = 0;
    RfOutcome count_silent = rxOutcome(std::nullopt, std::nullopt);
    count_silent.failed_step = "LE Test End Command";
    count_silent.failed_code = 0;
    RfOutcome tx_cut = RfOutcome();
    tx_cut.signal = SIGINT;
    RfOutcome rx_cut = rxOutcome(1000, -50);
    rx_cut.signal = SIGTERM;
    QTest::newRow("RSSI within the limit") << rxOutcome(1000, -50) << QStringList{};
    QTest::newRow("RSSI below the limit") << rxOutcome(1000, -75.5) << QStringList{"RSSI -75.50 dBm below -70 dBm"};
    QTest::newRow("count read, RSSI reply says none available")
        << unavailable << QStringList{"no RSSI read (the device reported none available)"};
    QTest::newRow("nothing received") << rxOutcome(0, std::nullopt) << QStringList{"no RSSI read (no packet received)"};
    QTest::newRow("RSSI read unanswered")
        << rssi_silent << QStringList{"Read RSSI Command: no reply", "no RSSI read (Read RSSI Command: no reply)"};
    QTest::newRow("count read unanswered")
        << count_silent << QStringList{"LE Test End Command: no reply", "no RSSI read (LE Test End Command: no reply)"};
    QTest::newRow("counted transmission interrupted")
        << tx_cut << QStringList{"interrupted by SIGINT before the test ended"};
    QTest::newRow("reception interrupted, figures fine")
        << rx_cut << QStringList{"interrupted by SIGTERM before the test ended"};
}

void TstCliParts::rfVerdict() {
    QFETCH(RfOutcome, outcome);
    QFETCH(QStringList, fails);
    RfLimits limits;
    if (outcome.mode == 1)
        limits.rssi_min = -70;
    const RfVerdict v = RfVerdict::judge(outcome, limits);
    QCOMPARE(v.fails, fails);
    QCOMPARE(v.pass(), fails.isEmpty());
    QCOMPARE(v.figures.contains("received"), outcome.received.has_value());
}

// Each wait is armed short enough that the kernel's slack (a thousandth of it) cannot carry it past the
// deadline, and long enough that few waits are needed.
void TstCliParts::deadlineArmsShort_data() {
    QTest::addColumn<double>("left");
    for (const double ms : {0.4, 1.0, 1.7, 50.0, 51.0, 100.0, 1000.0, 5000.0, 60000.0, 7 * 24 * 3600 * 1000.0})
        QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms;
}

void TstCliParts::deadlineArmsShort() {
    QFETCH(double, left);
    const int armed = DeadlineTimer::armFor(left);
    QVERIFY(armed <= left);
    if (left <= 50) {
        QCOMPARE(armed, int(left)); // whole milliseconds; the last fraction is passed in the event loop
    } else {
        QVERIFY2(armed + armed / 1000.0 < left, qPrintable(QString::number(armed)));
        QVERIFY(armed >= left * 0.98); // few waits: each covers nearly all that is left
    }
}

// The deadline is the caller's clock's, not the timer's: a wait that ends early by that clock is armed again.
void TstCliParts::deadlineReachedByTheClock() {
    double left = 20; // the injected clock: what the caller says is left
    DeadlineTimer timer;
    QSignalSpy reached(&timer, &DeadlineTimer::reached);
    timer.start([&left] { return left; });
    QTRY_VERIFY(timer.arms() >= 2); // its first wait ended, and the clock said it was not time yet
    QCOMPARE(reached.count(), 0);
    left = 0;
    QTRY_COMPARE(reached.count(), 1);
    QVERIFY(!timer.isActive());
}

QTEST_GUILESS_MAIN(TstCliParts)
#include "tst_cli_parts.moc"
