// One RF test request: the rules the command line and the station share, the parameters it gives the
// transports, and the judgement of what a test came to.
#include "rf_test_request.h"

#include <QtTest>

#include <csignal>
#include <functional>

using Request = RfTestRequest;
using Edit = std::function<void(Request&)>;
// Registers the edit, outcome and mode types so that QtTest columns can hold them.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Request::Outcome)
Q_DECLARE_METATYPE(Request::Mode)

class TstRfTestRequest : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void toParams_data();
    void toParams();
    void packetErrorRate_data();
    void packetErrorRate();
    void judge_data();
    void judge();
    void perFigures();
};

void TstRfTestRequest::check_data() {
    QTest::addColumn<Request::Mode>("mode");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("key"); // empty: accepted
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail"); // the range, or the field needed
    // Rows default to OutOfRange with empty detail; check() compares the detail with needs for
    // Needs problems and with range otherwise.
    const auto row = [](const char* name, Request::Mode mode, Edit edit, const char* key = "",
                        Request::Problem::Kind kind = Request::Problem::OutOfRange, const char* detail = "") {
        QTest::newRow(name) << mode << edit << QString(key) << int(kind) << QString(detail);
    };
    using P = Request::Problem;
    // A Tx request left at its defaults passes check().
    row("defaults", Request::Tx, [](Request&) {});
    // Each tx field at the edge of its range, so both ends are shown to be accepted.
    row("every tx field at its edge", Request::Tx, [](Request& r) {
        r.freq = 2480, r.power = -45, r.length = 255, r.payload = 7, r.phy = 4, r.packets = 0xFFFF, r.repeat = 0xFFFF;
    });
    row("rx with its limits", Request::Rx, [](Request& r) {
        r.phy = 3, r.modulation_index = 1, r.seconds = 2, r.expected = 0x7FFFFFFF, r.per_max = 100, r.rssi_min = -127;
    });
    // Frequencies must land on 2 MHz channels: an odd one is NotAChannel, and one past the band is
    // OutOfRange.
    row(
        "odd frequency", Request::Tx, [](Request& r) { r.freq = 2403; }, "freq", P::NotAChannel,
        "2402, 2404 ... 2480 MHz");
    row(
        "frequency off the band", Request::Carrier, [](Request& r) { r.freq = 2482; }, "freq", P::OutOfRange,
        "2402, 2404 ... 2480 MHz");
    row(
        "power above 7 dBm", Request::Carrier, [](Request& r) { r.power = 8; }, "power", P::OutOfRange, "-45 to 7 dBm");
    row(
        "data length 256", Request::Tx, [](Request& r) { r.length = 256; }, "length", P::OutOfRange, "0 to 255");
    row(
        "payload 8", Request::Tx, [](Request& r) { r.payload = 8; }, "payload", P::OutOfRange, "0 to 7");
    row(
        "tx PHY 5", Request::Tx, [](Request& r) { r.phy = 5; }, "phy", P::OutOfRange, "1 to 4");
    row(
        "rx PHY 4", Request::Rx, [](Request& r) { r.phy = 4; }, "phy", P::OutOfRange, "1 to 3");
    // A counted transmission needs 1 to 65535 packets, so 0 is refused here even though the
    // packet-count command itself accepts 0.
    row(
        "no packets", Request::Tx, [](Request& r) { r.packets = 0; }, "packets", P::OutOfRange, "1 to 65535");
    row(
        "65536 packets", Request::Tx, [](Request& r) { r.packets = 65536; }, "packets", P::OutOfRange, "1 to 65535");
    // 2^32 + 10 must be refused; cut to 32 bits it would read as 10, which is in range.
    row(
        "packets past 32 bits", Request::Tx, [](Request& r) { r.packets = (qint64(1) << 32) + 10; }, "packets",
        P::OutOfRange, "1 to 65535");
    row(
        "modulation index 2", Request::Rx, [](Request& r) { r.modulation_index = 2; }, "modulation_index",
        P::OutOfRange, "0 or 1");
    row(
        "no seconds", Request::Rx, [](Request& r) { r.seconds = 0; }, "seconds", P::OutOfRange,
        "a positive number of seconds");
    row(
        "expected 0", Request::Rx, [](Request& r) { r.expected = 0; }, "expected", P::OutOfRange,
        "a positive packet count");
    row(
        "PER above 100", Request::Rx, [](Request& r) { r.expected = 10, r.per_max = 100.5; }, "per_max", P::OutOfRange,
        "0 to 100 percent");
    // -1e300 lies far below the -127 dBm floor.
    row(
        "RSSI limit past any RSSI", Request::Rx, [](Request& r) { r.rssi_min = -1e300; }, "rssi_min", P::OutOfRange,
        "-127 to 20 dBm");
    // repeat needs packets and per_max needs expected; the needed field is named in needs.
    row(
        "repeat without packets", Request::Tx, [](Request& r) { r.repeat = 2; }, "repeat", P::Needs, "packets");
    row(
        "PER limit without expected", Request::Rx, [](Request& r) { r.per_max = 5; }, "per_max", P::Needs, "expected");
    // With packets set, the transmission ends by itself, so seconds is refused; without packets,
    // seconds is what ends it, and it is accepted.
    row(
        "seconds for a counted transmission", Request::Tx, [](Request& r) { r.packets = 10, r.seconds = 1; }, "seconds",
        P::EndsByItself);
    row("seconds for an endless transmission", Request::Tx, [](Request& r) { r.seconds = 1; });
    // Setting a field the mode does not use is refused even with a neutral value such as false.
    row(
        "packets for rx", Request::Rx, [](Request& r) { r.packets = 10; }, "packets", P::NotForMode);
    row(
        "no-reply for rx", Request::Rx, [](Request& r) { r.no_reply = false; }, "no_reply", P::NotForMode);
    row(
        "PHY for carrier", Request::Carrier, [](Request& r) { r.phy = 1; }, "phy", P::NotForMode);
    row(
        "RSSI for tx, even off", Request::Tx, [](Request& r) { r.rssi = false; }, "rssi", P::NotForMode);
    row(
        "RSSI limit for carrier", Request::Carrier, [](Request& r) { r.rssi_min = -70; }, "rssi_min", P::NotForMode);
    // freq 3 is out of range, but power's NotForMode is what gets reported, so the mode check
    // comes before freq's range check.
    row(
        "a field for another mode before a bad value", Request::Rx, [](Request& r) { r.freq = 3, r.power = 0; },
        "power", P::NotForMode);
}

void TstRfTestRequest::check() {
    QFETCH(Request::Mode, mode);
    QFETCH(Edit, edit);
    QFETCH(QString, key);
    QFETCH(int, kind);
    QFETCH(QString, detail);
    Request r;
    r.mode = mode;
    edit(r);
    const auto problem = r.check();
    // A missing problem is compared as an empty key, so accepted rows need no separate branch.
    QCOMPARE(problem ? problem->key : QString(), key);
    if (!problem)
        return;
    QCOMPARE(int(problem->kind), kind);
    if (kind == Request::Problem::Needs)
        QCOMPARE(problem->needs, detail);
    else if (!detail.isEmpty())
        QCOMPARE(problem->range, detail);
}

void TstRfTestRequest::toParams_data() {
    QTest::addColumn<Request::Mode>("mode");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QList<int>>("expected"); // tmode, freq, pow, dlen, payload, tx_phy, rx_phy, modi, pack, times
    QTest::addColumn<QList<bool>>("flags");   // tx_nrpt, c_nrpt, rx_rssi
    // Tx defaults: tmode 0, 2402 MHz, 0 dBm, 37 bytes, payload and PHY fields 0, no count and one
    // repetition.
    QTest::newRow("tx defaults") << Request::Tx << Edit([](Request&) {}) << QList<int>{0, 2402, 0, 37, 0, 0, 0, 0, 0, 1}
                                 << QList<bool>{false, false, false};
    // PHY value 4 is passed as tx_phy 3, one below; no_reply sets both the tx and the carrier
    // no-reply flags.
    QTest::newRow("counted tx, coded PHY") << Request::Tx << Edit([](Request& r) {
        r.freq = 2440, r.power = -20, r.length = 255, r.payload = 3, r.phy = 4, r.packets = 100, r.repeat = 3;
        r.no_reply = true;
    }) << QList<int>{0, 2440, -20, 255, 3, 3, 0, 0, 100, 3}
                                           << QList<bool>{true, true, false};
    // Rx is tmode 1, and its PHY value 2 becomes rx_phy 1 while tx_phy stays 0.
    QTest::newRow("rx: the PHY is the receiver's")
        << Request::Rx << Edit([](Request& r) { r.freq = 2480, r.phy = 2, r.modulation_index = 1, r.rssi = true; })
        << QList<int>{1, 2480, 0, 37, 0, 0, 1, 1, 0, 1} << QList<bool>{false, false, true};
    // An RSSI limit alone turns on rx_rssi, since judging it needs a reading.
    QTest::newRow("rx: an RSSI limit reads the RSSI")
        << Request::Rx << Edit([](Request& r) { r.rssi_min = -70; }) << QList<int>{1, 2402, 0, 37, 0, 0, 0, 0, 0, 1}
        << QList<bool>{false, false, true};
    // Carrier is tmode 2, with its frequency and power carried in the tx fields.
    QTest::newRow("carrier") << Request::Carrier << Edit([](Request& r) { r.freq = 2426, r.power = 7; })
                             << QList<int>{2, 2426, 7, 37, 0, 0, 0, 0, 0, 1} << QList<bool>{false, false, false};
}

void TstRfTestRequest::toParams() {
    QFETCH(Request::Mode, mode);
    QFETCH(Edit, edit);
    QFETCH(QList<int>, expected);
    QFETCH(QList<bool>, flags);
    Request r;
    r.mode = mode;
    edit(r);
    QVERIFY(!r.check());
    const RfTestParams p = r.toParams();
    QCOMPARE((QList<int>{p.tmode, p.tx_freq, p.tx_pow, p.tx_dlen, p.tx_payload, p.tx_phy, p.rx_phy, p.rx_modi,
                         p.tx_pack, p.tx_times}),
             expected);
    // On every row the rx and carrier frequency and the carrier power equal the tx values.
    QCOMPARE(p.rx_freq, p.tx_freq);
    QCOMPARE(p.c_freq, p.tx_freq);
    QCOMPARE(p.c_pow, p.tx_pow);
    QCOMPARE((QList<bool>{p.tx_nrpt, p.c_nrpt, p.rx_rssi}), flags);
    // The link is not the request's to choose.
    const RfTestParams defaults;
    QCOMPARE(p.intf, defaults.intf);
    QCOMPARE(p.port, defaults.port);
    QCOMPARE(p.baud, defaults.baud);
}

void TstRfTestRequest::packetErrorRate_data() {
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<double>("per");
    // PER = 100 × (expected - received) / expected; receiving more than expected gives 0, not a
    // negative rate.
    QTest::newRow("none lost") << qint64(1000) << qint64(1000) << 0.0;
    QTest::newRow("a tenth lost") << qint64(1000) << qint64(900) << 10.0;
    QTest::newRow("all lost") << qint64(1000) << qint64(0) << 100.0;
    QTest::newRow("more than sent") << qint64(1000) << qint64(1200) << 0.0;
    // (100000 - 65535) / 100000 × 100 = 34.465, with received at the two-byte ceiling of the
    // count.
    QTest::newRow("count at its ceiling") << qint64(100000) << qint64(65535) << 34.465;
}

void TstRfTestRequest::packetErrorRate() {
    QFETCH(qint64, expected);
    QFETCH(qint64, received);
    QFETCH(double, per);
    QCOMPARE(Request::packetErrorRate(expected, received), per);
}

namespace {
// Builds an Outcome with only the received count and the RSSI set.
Request::Outcome rxOutcome(std::optional<int> received, std::optional<double> rssi) {
    Request::Outcome o;
    o.received = received;
    o.rssi = rssi;
    return o;
}
} // namespace

void TstRfTestRequest::judge_data() {
    QTest::addColumn<Request::Mode>("mode");
    QTest::addColumn<Request::Outcome>("outcome");
    QTest::addColumn<QStringList>("fails");
    // Here the count was read, but the RSSI reply marks none as available.
    Request::Outcome unavailable = rxOutcome(65535, std::nullopt);
    unavailable.rssi_unavailable = true;
    // In the fail texts below, failed_code 0 reads as "no reply" and -1 as "failed".
    Request::Outcome rssi_silent = rxOutcome(1200, std::nullopt);
    rssi_silent.failed_step = "Read RSSI Command";
    rssi_silent.failed_code = 0;
    Request::Outcome count_silent = rxOutcome(std::nullopt, std::nullopt);
    count_silent.failed_step = "LE Test End Command";
    count_silent.failed_code = 0;
    // Only a signal is set: the transmission was cut before it ended.
    Request::Outcome tx_cut;
    tx_cut.signal = SIGINT;
    Request::Outcome rx_cut = rxOutcome(1000, -50);
    rx_cut.signal = SIGTERM;
    Request::Outcome tx_failed;
    tx_failed.failed_step = "LE Transmitter Test Command";
    tx_failed.failed_code = -1;
    const Request::Mode rx = Request::Rx;
    // judge() sets rssi_min -70 for rx rows, so -75.5 fails and -50 passes.
    QTest::newRow("RSSI within the limit") << rx << rxOutcome(1000, -50) << QStringList{};
    QTest::newRow("RSSI below the limit")
        << rx << rxOutcome(1000, -75.5) << QStringList{"RSSI -75.50 dBm below -70 dBm"};
    QTest::newRow("count read, RSSI reply says none available")
        << rx << unavailable << QStringList{"no RSSI read (the device reported none available)"};
    QTest::newRow("nothing received") << rx << rxOutcome(0, std::nullopt)
                                      << QStringList{"no RSSI read (no packet received)"};
    // A failed step gives its own fail line and also explains the missing RSSI, so one silent step
    // yields two lines.
    QTest::newRow("RSSI read unanswered")
        << rx << rssi_silent
        << QStringList{"Read RSSI Command: no reply", "no RSSI read (Read RSSI Command: no reply)"};
    QTest::newRow("count read unanswered")
        << rx << count_silent
        << QStringList{"LE Test End Command: no reply", "no RSSI read (LE Test End Command: no reply)"};
    QTest::newRow("counted transmission interrupted")
        << Request::Tx << tx_cut << QStringList{"interrupted by SIGINT before the test ended"};
    // A signal fails the test even when its figures would pass.
    QTest::newRow("reception interrupted, figures fine")
        << rx << rx_cut << QStringList{"interrupted by SIGTERM before the test ended"};
    QTest::newRow("transmission refused")
        << Request::Tx << tx_failed << QStringList{"LE Transmitter Test Command: failed"};
}

void TstRfTestRequest::judge() {
    QFETCH(Request::Mode, mode);
    QFETCH(Request::Outcome, outcome);
    QFETCH(QStringList, fails);
    Request r;
    r.mode = mode;
    if (mode == Request::Rx)
        r.rssi_min = -70;
    const Request::Verdict v = r.judge(outcome);
    QCOMPARE(v.fails, fails);
    QCOMPARE(v.pass(), fails.isEmpty());
    // The figures include received exactly when the outcome carries a count.
    QCOMPARE(v.figures.contains("received"), outcome.received.has_value());
}

// The packet error rate is judged unrounded and reported with the window to the microsecond.
void TstRfTestRequest::perFigures() {
    Request r;
    r.mode = Request::Rx;
    r.expected = 3200;
    r.per_max = 30.8;
    // 986 of 3200 lost is 30.8125%, above 30.8, and the message shows it as 30.81%.
    Request::Outcome o = rxOutcome(2214, std::nullopt);
    // window_s 2.00000049 is reported as 2.0, rounded to the microsecond.
    o.window_s = 2.00000049;
    Request::Verdict v = r.judge(o);
    QCOMPARE(v.per.value_or(-1), 100.0 * 986 / 3200);
    QCOMPARE(v.fails, QStringList{"PER 30.81% above 30.8%"});
    QCOMPARE(v.figures.value("expected").toDouble(), 3200.0);
    QCOMPARE(v.figures.value("window_s").toDouble(), 2.0);
    o.received = 2215; // 30.78 %
    v = r.judge(o);
    // 985 lost is 30.78125%, within the 30.8% limit, so the same request now passes.
    QVERIFY(v.pass());
    QCOMPARE(v.figures.value("received").toInt(), 2215);
}

QTEST_GUILESS_MAIN(TstRfTestRequest)
#include "tst_rf_test_request.moc"
