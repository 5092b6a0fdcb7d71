/*
 * Drives a simulated RSSI scanning board through its byte protocol and checks its simulated radio
 * scene. Each test feeds frames to RssiBoardEngine::receive with an explicit time, then collects
 * what is due with takeDue at chosen later times. Pacing, reply delays and faults are therefore
 * tested against a virtual clock, without real waiting. Frames start with 0x5A and end in a check
 * byte equal to the low byte of the sum of all earlier bytes; the helpers build and check that
 * rule and pull the signed values out of a report. The last four tests query RssiBoardScene
 * directly for its noise floor, Wi-Fi humps and advertising bursts.
 */
#include "rssi_board_engine.h"
#include "rssi_board_scene.h"
#include "test_text.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace sim;
using Clock = RssiBoardEngine::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {
// Builds a start command: header 5A 00 03, start index, end index, scan time in ms, then the check
// byte. For (0, 39, 0) the sum is 0x5A+0x03+0x27 = 132, so the check byte is 0x84.
QByteArray startFrame(int s, int e, int t) {
    QByteArray f = hex("5A 00 03");
    f.append(char(s)).append(char(e)).append(char(t));
    int sum = 0;
    for (char b : f)
        sum += static_cast<unsigned char>(b);
    // Only the low 8 bits of the sum are kept, so a sum of 300 gives 0x2C.
    return f.append(char(sum & 0xFF));
}

// Recomputes the check over every byte but the last and compares it with the last; the frame must
// hold at least that one byte.
bool checkOk(const QByteArray& frame) {
    int sum = 0;
    for (int i = 0; i + 1 < frame.size(); ++i)
        sum += static_cast<unsigned char>(frame.at(i));
    return (sum & 0xFF) == static_cast<unsigned char>(frame.back());
}

QByteArray joined(const std::vector<QByteArray>& parts) {
    QByteArray all;
    for (const auto& p : parts)
        all += p;
    return all;
}

// A report is 5A 02, a channel count, one byte per channel and the check byte. The loop starts
// past the three header bytes, stops before the check byte, and reads each level as a signed byte
// so that negative dBm values survive.
std::vector<int> valuesOf(const QByteArray& report) {
    std::vector<int> v;
    for (int i = 3; i + 1 < report.size(); ++i)
        v.push_back(static_cast<signed char>(report.at(i)));
    return v;
}
} // namespace

class TstRssiBoard : public QObject {
    Q_OBJECT
private slots:
    void repliesAndPace_data();
    void repliesAndPace();
    void stopEndsReports();
    void realisticEdges();
    void refusals_data();
    void refusals();
    void spoiledReports();
    void heldReports();
    void noiseBeforeReports();
    void overlapsAreRecorded();
    void sceneIsRepeatable();
    void sceneNoiseFloor();
    void sceneWifiHumps();
    void sceneAdvertisingBursts();
};

// period_us is channels × scan time, with scan time 0 acting as 1 ms: 40 × 1 ms = 40000 and 10 ×
// 20 ms = 200000. A reversed range 14..5 still counts 10 channels, so 10 × 2 ms = 20000.
void TstRssiBoard::repliesAndPace_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("scan_time");
    QTest::addColumn<int>("period_us");
    QTest::newRow("full range, default time: 1 ms a channel") << 0 << 39 << 0 << 40000;
    QTest::newRow("full range, 1 ms") << 0 << 39 << 1 << 40000;
    QTest::newRow("channel 12 alone, 5 ms") << 12 << 12 << 5 << 5000;
    QTest::newRow("ten channels, 20 ms") << 5 << 14 << 20 << 200000;
    QTest::newRow("reversed range") << 14 << 5 << 2 << 20000;
}

void TstRssiBoard::repliesAndPace() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, scan_time);
    QFETCH(int, period_us);
    RssiBoardEngine board;
    const auto t0 = Clock::now();
    board.receive(startFrame(start, end, scan_time), t0);
    // With no reply delay set, the start is confirmed at once; its check byte is 0x5A+0x01+0x55 =
    // 0xB0.
    QCOMPARE(hexText(joined(board.takeDue(t0))), QStringLiteral("5A 00 01 55 B0"));
    QVERIFY(board.scanning());
    QCOMPARE(qRound(board.scanPeriod() * 1e6), period_us);
    const microseconds period(period_us);
    // One microsecond early nothing is due: the first report lands exactly one period after the
    // start.
    QVERIFY(board.takeDue(t0 + period - microseconds(1)).empty());
    QCOMPARE(*board.nextDue(), t0 + period);
    const auto first = board.takeDue(t0 + period);
    QCOMPARE(int(first.size()), 1);
    const int channels = std::abs(end - start) + 1;
    // Three header bytes plus the check byte, so a full range gives 44 bytes.
    QCOMPARE(first[0].size(), channels + 4);
    QCOMPARE(hexText(first[0].left(3)), hexText(hex("5A 02") + char(channels)));
    QVERIFY(checkOk(first[0]));
    // Drift-free pace: a late transport gets every report that is due, no more.
    QCOMPARE(int(board.takeDue(t0 + 4 * period).size()), 3);
    // Reports fall due at t0 + k·period; at four periods k = 2, 3 and 4 remain after the first,
    // giving 4 in all.
    QCOMPARE(board.reportsSent(), 4);
}

void TstRssiBoard::stopEndsReports() {
    RssiBoardEngine board;
    const auto t0 = Clock::now();
    board.receive(startFrame(0, 39, 0), t0);
    // With a 40 ms period, taking what is due at 100 ms collects the reports of 40 and 80 ms.
    board.takeDue(t0 + milliseconds(100));
    const int sent = board.reportsSent();
    // The stop may arrive in pieces, like any bytes on a serial line.
    board.receive(hex("5A 01"), t0 + milliseconds(101));
    board.receive(hex("00 5B"), t0 + milliseconds(101));
    // The two pieces form one stop frame; its reply's check byte is 0x5A+0x01+0x01+0x55 = 0xB1.
    QCOMPARE(hexText(joined(board.takeDue(t0 + milliseconds(101)))), QStringLiteral("5A 01 01 55 B1"));
    QVERIFY(!board.scanning());
    QVERIFY(board.takeDue(t0 + milliseconds(1000)).empty());
    QCOMPARE(board.reportsSent(), sent);
    QVERIFY(!board.nextDue());
    // Stopping an idle board is confirmed too.
    board.receive(hex("5A 01 00 5B"), t0 + milliseconds(1001));
    QCOMPARE(hexText(joined(board.takeDue(t0 + milliseconds(1001)))), QStringLiteral("5A 01 01 55 B1"));
    const auto cmds = board.commands();
    // The start, the stop and the idle stop are each recorded, even though the last one found
    // nothing to stop.
    QCOMPARE(int(cmds.size()), 3);
    QCOMPARE(cmds[0].kind, RssiBoardCommand::Start);
    QCOMPARE(cmds[1].kind, RssiBoardCommand::Stop);
}

// The realistic board: late replies, the report under way still sent at a stop, 0xAA to an idle stop, and a
// report head inside the noise before every report.
void TstRssiBoard::realisticEdges() {
    RssiBoardEngine board;
    board.setRealistic(true);
    const auto t0 = Clock::now();
    board.receive(startFrame(12, 12, 5), t0);
    QVERIFY(board.takeDue(t0 + milliseconds(149)).empty()); // no reply yet, no report before it
    // In realistic mode the start reply comes 150 ms late, and the 5 ms scan counts from that
    // reply, so the report is due at 155 ms.
    QCOMPARE(hexText(joined(board.takeDue(t0 + milliseconds(150)))), QStringLiteral("5A 00 01 55 B0"));
    const QByteArray report = joined(board.takeDue(t0 + milliseconds(155)));
    QVERIFY2(report.startsWith(hex("33 5A 02 FF 5A 02 01")), qPrintable(hexText(report)));
    // mid(4) skips the four noise bytes so that only the real report is checked.
    QVERIFY(checkOk(report.mid(4)));

    board.receive(hex("5A 01 00 5B"), t0 + milliseconds(157));
    // The stop releases the report under way at once: four noise bytes plus a one-channel report
    // of 5 bytes. The stop reply itself waits the full delay, 157 + 150 = 307 ms.
    const QByteArray in_flight = joined(board.takeDue(t0 + milliseconds(157)));
    QVERIFY2(in_flight.startsWith(hex("33 5A 02 FF 5A 02 01")), qPrintable(hexText(in_flight)));
    QCOMPARE(in_flight.size(), 4 + 5);
    QVERIFY(!board.scanning());
    QVERIFY(board.takeDue(t0 + milliseconds(306)).empty());
    QCOMPARE(hexText(joined(board.takeDue(t0 + milliseconds(307)))), QStringLiteral("5A 01 01 55 B1"));

    board.receive(hex("5A 01 00 5B"), t0 + milliseconds(400)); // idle now
    // An idle stop is answered 0xAA instead of 0x55, so its check byte is 0x5A+0x01+0x01+0xAA =
    // 262, low byte 0x06.
    QCOMPARE(hexText(joined(board.takeDue(t0 + milliseconds(550)))), QStringLiteral("5A 01 01 AA 06"));
    QVERIFY(!board.nextDue());
}

void TstRssiBoard::refusals_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("no_reply");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("reply");
    // Every row is judged at 500 ms. A refusal is 5A 00 01 AA 05 (sum 261, low byte 0x05), and an
    // empty string means no byte at all.
    QTest::newRow("refused start") << startFrame(0, 39, 0) << true << false << false << "5A 00 01 AA 05";
    // Index 40 and scan time 21 are refused, while index 39 and 20 ms are accepted in
    // repliesAndPace_data.
    QTest::newRow("index 40") << startFrame(0, 40, 0) << false << false << false << "5A 00 01 AA 05";
    QTest::newRow("scan time 21") << startFrame(0, 39, 21) << false << false << false << "5A 00 01 AA 05";
    QTest::newRow("no start reply") << startFrame(0, 39, 0) << false << true << false << "";
    QTest::newRow("silent") << startFrame(0, 39, 0) << false << false << true << "";
    // The correct check byte for these bytes is 0x84, so the frame is dropped without any reply.
    QTest::newRow("bad check byte ignored") << hex("5A 00 03 00 27 00 85") << false << false << false << "";
}

void TstRssiBoard::refusals() {
    QFETCH(QByteArray, frame);
    QFETCH(bool, refuse);
    QFETCH(bool, no_reply);
    QFETCH(bool, silent);
    QFETCH(QString, reply);
    RssiBoardEngine board;
    RssiBoardFaults faults;
    faults.refuse_start = refuse;
    faults.no_start_reply = no_reply;
    faults.silent = silent;
    board.setFaults(faults);
    const auto t0 = Clock::now();
    board.receive(frame, t0);
    QCOMPARE(hexText(joined(board.takeDue(t0 + milliseconds(500)))), reply);
    // Whatever the fault, the board never starts scanning and sends no report.
    QVERIFY(!board.scanning());
    QCOMPARE(board.reportsSent(), 0);
}

void TstRssiBoard::spoiledReports() {
    RssiBoardEngine board;
    RssiBoardFaults faults;
    faults.bad_check_every = 3;
    board.setFaults(faults);
    const auto t0 = Clock::now();
    board.receive(startFrame(10, 12, 1), t0);
    board.takeDue(t0);
    // Three channels at 1 ms make a 3000 µs period, so six periods bring six reports.
    const auto reports = board.takeDue(t0 + microseconds(3000 * 6));
    QCOMPARE(int(reports.size()), 6);
    // Every third report, the 3rd and the 6th, carries a wrong check byte.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(checkOk(reports[i]), (i + 1) % 3 != 0);
}

// A board whose scans outlast any wait: it answers start and stop, scans, and sends no report, not even
// when asked to take what is due an hour later; a realistic stop still finds the report under way.
void TstRssiBoard::heldReports() {
    RssiBoardEngine board;
    board.setRealistic(true);
    RssiBoardFaults faults;
    faults.no_reports = true;
    board.setFaults(faults);
    const auto t0 = Clock::now();
    board.receive(startFrame(0, 39, 0), t0);
    QCOMPARE(hexText(joined(board.takeDue(t0 + RssiBoardEngine::kRealisticReplyDelay))),
             QStringLiteral("5A 00 01 55 B0"));
    QVERIFY(board.scanning());
    // With reports held, nothing is scheduled at all, so nextDue is empty even while scanning.
    QVERIFY(!board.nextDue());
    QVERIFY(board.takeDue(t0 + std::chrono::hours(1)).empty());
    QCOMPARE(board.reportsSent(), 0);
    const auto t1 = t0 + std::chrono::hours(1);
    board.receive(hex("5A 01 00 5B"), t1);
    const QByteArray out = joined(board.takeDue(t1 + RssiBoardEngine::kRealisticReplyDelay));
    // The stop still produces one report, the one under way, ahead of the stop reply.
    QCOMPARE(board.reportsSent(), 1);
    QVERIFY(out.endsWith(hex("5A 01 01 55 B1")));
    QVERIFY(!board.scanning());
}

void TstRssiBoard::noiseBeforeReports() {
    RssiBoardEngine board;
    RssiBoardFaults faults;
    faults.noise_bytes = 7;
    board.setFaults(faults);
    const auto t0 = Clock::now();
    board.receive(startFrame(0, 39, 0), t0);
    board.takeDue(t0);
    const auto reports = board.takeDue(t0 + milliseconds(400));
    // 400 ms at 40 ms a report gives 10 reports.
    QCOMPARE(int(reports.size()), 10);
    for (const QByteArray& r : reports) {
        QCOMPARE(r.size(), 7 + 44);
        // None of the seven noise bytes is 0x5A, so the noise cannot be taken for a frame start;
        // each report after it still has 40 channels plus 4 bytes.
        QVERIFY(!r.left(7).contains(char(0x5A)));
        QVERIFY(checkOk(r.mid(7)));
    }
}

void TstRssiBoard::overlapsAreRecorded() {
    RssiBoardEngine board;
    board.setReplyDelay(milliseconds(30));
    const auto t0 = Clock::now();
    board.receive(startFrame(0, 39, 0), t0);
    QVERIFY(board.takeDue(t0 + milliseconds(29)).empty());
    // A second host talks before the first got its reply.
    board.receive(hex("5A 01 00 5B"), t0 + milliseconds(10));
    // The start reply was due at 30 ms, so the stop at 10 ms overlaps it and is counted.
    QCOMPARE(board.overlappingCommands(), 1);
    board.takeDue(t0 + milliseconds(100));
    board.receive(hex("5A 01 00 5B"), t0 + milliseconds(200));
    // A stop after every reply has gone out is no overlap, so the count stays at 1.
    QCOMPARE(board.overlappingCommands(), 1);
}

void TstRssiBoard::sceneIsRepeatable() {
    // Two engines built the same way give byte-identical reports; 40 channels at 2 ms take 80 ms,
    // so 800 ms yields 10 reports.
    RssiBoardEngine a, b;
    const auto t0 = Clock::now();
    for (auto* board : {&a, &b}) {
        board->receive(startFrame(0, 39, 2), t0);
        board->takeDue(t0);
    }
    const auto ra = a.takeDue(t0 + milliseconds(800));
    const auto rb = b.takeDue(t0 + milliseconds(800));
    QCOMPARE(int(ra.size()), 10);
    QVERIFY(ra == rb);
    QVERIFY(ra[0] != ra[1]); // the scene moves from scan to scan
    // What the reports carry is what scanValues describes.
    QCOMPARE(valuesOf(ra[0]), a.scanValues(0, 39, 2, 0, 0.0));
    // Another key is another scene.
    RssiBoardEngine c(12345);
    c.receive(startFrame(0, 39, 2), t0);
    c.takeDue(t0);
    // A different key changes the report bytes over the same 800 ms.
    QVERIFY(c.takeDue(t0 + milliseconds(800)) != ra);
}

void TstRssiBoard::sceneNoiseFloor() {
    const RssiBoardScene scene;
    // 2476 and 2478 MHz lie outside every Wi-Fi channel's main lobe and are no advertising channels.
    for (int mhz : {2476, 2478}) {
        std::vector<double> v;
        for (int s = 0; s < 2000; ++s)
            v.push_back(scene.level(mhz, s * 0.04, 0.001, s * 40));
        const double mean = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
        double var = 0;
        for (double x : v)
            var += (x - mean) * (x - mean);
        // Population standard deviation: the squared spread is divided by the sample count, not by
        // count − 1.
        const double sd = std::sqrt(var / v.size());
        QVERIFY2(std::abs(mean - RssiBoardScene::kNoiseFloorDbm) < 1.5, qPrintable(QString::number(mean)));
        QVERIFY2(sd > 0.5 && sd < 3.0, qPrintable(QString::number(sd))); // jitter, not a flat line
        QVERIFY(*std::max_element(v.begin(), v.end()) < -85);
    }
}

void TstRssiBoard::sceneWifiHumps() {
    const RssiBoardScene scene;
    auto levels = [&](int mhz) {
        std::vector<double> v;
        for (int s = 0; s < 1000; ++s)
            v.push_back(scene.level(mhz, s * 0.04, 0.001, s * 40 + 7));
        std::sort(v.begin(), v.end());
        return v;
    };
    // levels returns 1000 sorted samples, so index 900 is the 90th percentile.
    auto p90 = [&](int mhz) { return levels(mhz)[900]; };
    // Each access point raises its 22 MHz: strong at its centre, weaker at the edges, floor beyond.
    for (int centre : RssiBoardScene::kWifiMhz) {
        QVERIFY2(p90(centre) > -78, qPrintable(QString::number(centre)));
        // A centre's 90th percentile must beat the level 10 MHz away by more than 5 dB, and 4 MHz
        // off must still sit 10 dB above the floor.
        QVERIFY2(p90(centre) > p90(centre + 10) + 5, qPrintable(QString::number(centre)));
        QVERIFY(p90(centre + 4) > RssiBoardScene::kNoiseFloorDbm + 10);
    }
    QVERIFY(p90(2478) < -90);
    // Bursty: the same channel is sometimes at the floor, sometimes far above it.
    const auto at_ch1 = levels(2412);
    // Index 100 is the 10th percentile: at least a tenth of the samples sit near the floor while a
    // tenth reach above −65.
    QVERIFY(at_ch1[100] < -88);
    QVERIFY(at_ch1[900] > -65);
}

void TstRssiBoard::sceneAdvertisingBursts() {
    const RssiBoardScene scene;
    auto bursts = [&](int mhz, double dwell) {
        int n = 0;
        for (int s = 0; s < 3000; ++s)
            n += std::isfinite(scene.advertising(mhz, s * 0.04 + 0.013, dwell));
        return n;
    };
    for (int mhz : RssiBoardScene::kAdvertisingMhz) {
        // Integer arithmetic: with 40 short-dwell bursts the 10 ms dwell must catch more than 60.
        const int short_dwell = bursts(mhz, 0.001);
        QVERIFY2(short_dwell > 30, qPrintable(QString::number(short_dwell)));
        // A longer dwell catches more advertising events.
        QVERIFY(bursts(mhz, 0.010) > 3 * short_dwell / 2);
    }
    // These frequencies must never show a burst, even with the long dwell.
    for (int mhz : {2404, 2424, 2428, 2440, 2478})
        QCOMPARE(bursts(mhz, 0.010), 0);
    // Where no Wi-Fi reaches, the bursts stand out of the floor.
    int strong = 0;
    for (int s = 0; s < 3000; ++s)
        strong += scene.level(2480, s * 0.04, 0.005, s * 40) > -80;
    QVERIFY(strong > 30);
}

// No QApplication is created; the .moc include supplies the meta-object code of the class declared
// in this file.
QTEST_APPLESS_MAIN(TstRssiBoard)
#include "tst_rssi_board.moc"
