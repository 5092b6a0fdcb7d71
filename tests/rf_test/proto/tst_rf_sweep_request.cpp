// A sweep's request: the rules every caller shares, its frequencies, and the judgement of its channels.
#include "rf_sweep_request.h"

#include <QtTest>

#include <functional>

using Sweep = RfSweepRequest;
using Edit = std::function<void(Sweep&)>;
// Lets a std::function that edits a sweep sit in a QtTest column, so each row carries its own
// change to the starting sweep.
Q_DECLARE_METATYPE(Edit)

namespace {
// A sweep that passes check(): Rx mode with a 1 s dwell per channel, and from, to and step at
// their defaults.
Sweep rxSweep() {
    Sweep s;
    s.test.mode = RfTestRequest::Rx;
    s.test.seconds = 1;
    return s;
}
} // namespace

class TstRfSweepRequest : public QObject {
    Q_OBJECT
private slots:
    void check_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("key"); // empty: accepted
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("range");
        using P = RfTestRequest::Problem;
        // Rows default to OutOfRange with an empty range; the range is compared only when a row
        // gives one.
        const auto row = [](const char* name, Edit edit, const char* key = "", P::Kind kind = P::OutOfRange,
                            const char* range = "") {
            QTest::newRow(name) << edit << QString(key) << int(kind) << QString(range);
        };
        // With its defaults the sweep covers every channel and is accepted.
        row("every channel", [](Sweep&) {});
        row("one channel", [](Sweep& s) { s.from = s.to = 2440; });
        row("tx with limits of its own",
            [](Sweep& s) { s.test.mode = RfTestRequest::Tx, s.test.power = -20, s.test.phy = 2, s.step = 78; });
        // Only rx and tx can be swept, so a carrier is refused on the mode key.
        row(
            "carrier", [](Sweep& s) { s.test.mode = RfTestRequest::Carrier; }, "mode", P::NotForSweep, "rx or tx");
        // The sweep gives each channel its frequency, so a test frequency of its own is refused;
        // so is a tx packet count.
        row(
            "a frequency of its own", [](Sweep& s) { s.test.freq = 2440; }, "freq", P::NotForSweep);
        row(
            "counted tx", [](Sweep& s) { s.test.mode = RfTestRequest::Tx, s.test.packets = 100; }, "packets",
            P::NotForSweep);
        row(
            "no dwell", [](Sweep& s) { s.test.seconds.reset(); }, "seconds", P::Missing,
            "a positive number of seconds");
        // per_max without expected breaks the single test's own rule, and that problem is reported
        // ahead of the from = 2403 problem the sweep would also find.
        row(
            "the test's own rule first", [](Sweep& s) { s.test.per_max = 10, s.from = 2403; }, "per_max", P::Needs);
        row(
            "from between channels", [](Sweep& s) { s.from = 2403; }, "from", P::NotAChannel,
            "2402, 2404 ... 2480 MHz");
        row(
            "to off the band", [](Sweep& s) { s.to = 2482; }, "to", P::OutOfRange, "2402, 2404 ... 2480 MHz");
        // The step must be even and within 2 to 78 MHz, so 3 and 0 are both refused.
        row(
            "odd step", [](Sweep& s) { s.step = 3; }, "step", P::OutOfRange, "2, 4 ... 78 MHz");
        row(
            "no step", [](Sweep& s) { s.step = 0; }, "step", P::OutOfRange, "2, 4 ... 78 MHz");
        // A from above to is reported on the to key, as Reversed.
        row(
            "reversed", [](Sweep& s) { s.from = 2480, s.to = 2402; }, "to", P::Reversed, "2402, 2404 ... 2480 MHz");
    }
    void check() {
        QFETCH(Edit, edit);
        QFETCH(QString, key);
        QFETCH(int, kind);
        QFETCH(QString, range);
        Sweep s = rxSweep();
        edit(s);
        const auto problem = s.check();
        if (key.isEmpty()) {
            QVERIFY2(!problem, qPrintable(problem ? problem->key : QString()));
            return;
        }
        QVERIFY(problem);
        QCOMPARE(problem->key, key);
        QCOMPARE(int(problem->kind), kind);
        if (!range.isEmpty())
            QCOMPARE(problem->range, range);
    }

    void frequencies_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("step");
        QTest::addColumn<std::vector<int>>("mhz");
        // Frequencies start at from and rise by step while not past to: 2402 + 3 × 10 = 2432, and
        // the next, 2442, would pass 2436.
        QTest::newRow("every 10 MHz, the last short of to")
            << 2402 << 2436 << 10 << std::vector<int>{2402, 2412, 2422, 2432};
        QTest::newRow("one") << 2480 << 2480 << 2 << std::vector<int>{2480};
        QTest::newRow("whole band") << 2402 << 2480 << 78 << std::vector<int>{2402, 2480};
    }
    void frequencies() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, step);
        QFETCH(std::vector<int>, mhz);
        Sweep s = rxSweep();
        s.from = from;
        s.to = to;
        s.step = step;
        QCOMPARE(s.frequencies(), mhz);
        // A default sweep gives 40 frequencies, one per entry in the channel table.
        QCOMPARE(Sweep().frequencies().size(), size_t(40));
    }

    // A channel is judged as the single test on its frequency; one cut short fails whatever its figures; the
    // summary counts the channels that did not run as not passed.
    void judgeAndSummary() {
        Sweep s = rxSweep();
        s.from = 2402;
        // 2402 to 2408 spans four channels, and expected 1000 with per_max 10 makes each channel
        // judged on packet error rate.
        s.to = 2408;
        s.test.expected = 1000;
        s.test.per_max = 10;
        RfTestRequest::Outcome good;
        good.received = 950;
        good.rssi = -55;
        // window_s is reported rounded to the microsecond, so 1.0000004 becomes 1.0.
        good.window_s = 1.0000004;
        const Sweep::Channel first = s.judge(2402, good, false);
        QVERIFY(first.pass());
        QCOMPARE(first.channel, 0);
        const QJsonObject json = first.toJson();
        QCOMPARE(json.value("mhz").toInt(), 2402);
        // PER = (1000 - 950) / 1000 × 100 = 5.0, within the 10% limit.
        QCOMPARE(json.value("per").toDouble(), 5.0);
        QCOMPARE(json.value("window_s").toDouble(), 1.0);
        QCOMPARE(json.value("received").toInt(), 950);
        QVERIFY(json.value("pass").toBool());
        QVERIFY(!json.contains("reasons"));

        RfTestRequest::Outcome poor = good;
        poor.received = 700;
        poor.rssi = -80;
        // 700 received gives a PER of 30%, above 10%; its -80 dBm RSSI also makes 2404 the weakest
        // channel.
        const Sweep::Channel second = s.judge(2404, poor, false);
        QCOMPARE(second.verdict.fails, QStringList{"PER 30.00% above 10%"});
        // This channel's figures are good, but it was stopped before its dwell ended, and that
        // alone fails it.
        const Sweep::Channel cut = s.judge(2406, good, true);
        QCOMPARE(cut.verdict.fails, QStringList{"stopped before the channel's 1 s ended"});
        QCOMPARE(cut.toJson().value("reasons").toArray().size(), 1);

        // Three results for four channels: 2402 passes, 2404 and 2406 fail, and 2408 has no
        // result, so it counts as not run.
        const Sweep::Summary sum = s.summarize({first, second, cut});
        QCOMPARE(sum.channels, 4);
        QCOMPARE(sum.passed, 1);
        QCOMPARE(sum.failed, 2);
        QCOMPARE(sum.not_run, 1);
        QCOMPARE(*sum.worst_per, 30.0);
        QCOMPARE(sum.worst_per_mhz, 2404);
        QCOMPARE(sum.weakest_rssi_mhz, 2404);
        QVERIFY(!sum.pass());
        // Four passing results pass; an empty list does not.
        QVERIFY(s.summarize({first, first, first, first}).pass());
        QVERIFY(!s.summarize({}).pass());
    }
};

QTEST_GUILESS_MAIN(TstRfSweepRequest)
#include "tst_rf_sweep_request.moc"
