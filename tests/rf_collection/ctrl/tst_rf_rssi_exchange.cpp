#include "pty_peer.h"
#include "rf_rssi_command_ctrl.h"
#include "rssi_board_serial.h"
#include "serial_port_ctrl.h"
#include "test_text.h"
#include "wait_clock.h"

#include <QtTest>

#include <functional>
#include <thread>

Q_DECLARE_METATYPE(QVector<int>)

namespace {
/// What an exchange run on the clock gave, and whether its time had to run out first.
struct Timed {
    RfRssiResult result;
    bool waited_out = false;
};
} // namespace

/// The three exchanges against a scripted far end (exact bytes) and against the simulated board.
class TstRfRssiExchange : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startPutsSmallerIndexFirst();
    void startAndStopReplies_data();
    void startAndStopReplies();
    void stopMeetsOvertakenStartReply_data();
    void stopMeetsOvertakenStartReply();
    void reportReads_data();
    void reportReads();
    void badReportThenGoodOne_data();
    void badReportThenGoodOne();
    void partialReportCompletesLater();
    void timeoutIsALowerBound_data();
    void timeoutIsALowerBound();
    void stopTokenCutsTheWaitShort();
    void portFailure();
    void againstTheBoard();

private:
    /// An exchange control on the test's clock.
    RfRssiCommandControl control() { return RfRssiCommandControl(*m_link, RfRssiCommand(), m_clock->clock()); }
    /// Runs `call` on a thread of its own. Once `far_end` (if any) has ended, so that everything it sends
    /// is on the line, and the exchange has looked at it, the clock moves on by `timeout_ms` if the
    /// exchange still waits.
    Timed onClock(const std::function<RfRssiResult()>& call, int timeout_ms, std::thread* far_end = nullptr) {
        std::atomic<bool> done{false};
        Timed t;
        std::thread runner([&] {
            t.result = call();
            done = true;
        });
        if (far_end)
            far_end->join();
        t.waited_out = m_clock->seen([&] { return done.load(); });
        if (t.waited_out)
            m_clock->advance(timeout_ms);
        runner.join();
        return t;
    }

    std::unique_ptr<WaitClock> m_clock;
    std::unique_ptr<PtyPeer> m_peer;
    std::unique_ptr<SerialPortCtrl> m_link;
};

void TstRfRssiExchange::init() {
    m_clock = std::make_unique<WaitClock>();
    m_peer = std::make_unique<PtyPeer>();
    QVERIFY(m_peer->isValid());
    m_link = std::make_unique<SerialPortCtrl>();
    m_link->setPort({m_peer->path(), 115200, 0, 8, 1.0});
    QVERIFY(m_link->open());
}

void TstRfRssiExchange::cleanup() {
    m_link.reset();
    m_peer.reset();
    m_clock.reset();
}

void TstRfRssiExchange::startPutsSmallerIndexFirst() {
    RfRssiCommandControl ctrl = control();
    m_peer->write(hex("5A 00 01 55 B0"));
    // The reply was there before the start: the receive store is emptied, so it does not count.
    const auto received = [this] {
        m_link->waitForMore(0.05);
        return m_link->rxStore();
    };
    QTRY_COMPARE(received(), hex("5A 00 01 55 B0"));
    const Timed early = onClock([&] { return ctrl.startCollection(39, 0, 0, 200); }, 200);
    QVERIFY(!early.result.ok());
    QVERIFY(early.waited_out);
    QCOMPARE(hexText(m_peer->read(7)), QStringLiteral("5A 00 03 00 27 00 84"));
    // A reply after the frame is taken, without waiting out the time.
    std::thread answer([this] {
        m_peer->read(7);
        m_peer->write(hex("5A 00 01 55 B0"));
    });
    const Timed late = onClock([&] { return ctrl.startCollection(12, 12, 5, 1000); }, 1000, &answer);
    QVERIFY(late.result.ok());
    QVERIFY(!late.waited_out);
    // A range the frame cannot carry fails at once.
    const Timed bad = onClock([&] { return ctrl.startCollection(0, 40, 0, 100); }, 100);
    QCOMPARE(bad.result.status, RfRssiResult::Failed);
    QVERIFY(!bad.waited_out);
}

void TstRfRssiExchange::startAndStopReplies_data() {
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    const int ok = RfRssiResult::Ok, failed = RfRssiResult::Failed, refused = RfRssiResult::Refused;
    QTest::newRow("start confirmed") << false << hex("5A 00 01 55 B0") << ok;
    QTest::newRow("start refused 0xAA") << false << hex("5A 00 01 AA 05") << refused;
    QTest::newRow("start, check byte off by one") << false << hex("5A 00 01 55 B1") << failed;
    QTest::newRow("start, length byte 2") << false << hex("5A 00 02 55 B1") << failed;
    QTest::newRow("start answered by a stop reply") << false << hex("5A 01 01 55 B1") << failed;
    QTest::newRow("stop confirmed") << true << hex("5A 01 01 55 B1") << ok;
    QTest::newRow("stop refused") << true << hex("5A 01 01 AA 06") << refused;
    // A board that was scanning: the reply is found behind what is still on the line.
    QTest::newRow("stop, noise first") << true << hex("00 5A 01 01 55 B1") << ok;
    QTest::newRow("stop, a report in flight first") << true << hex("5A 02 03 C4 B5 9C 74 5A 01 01 55 B1") << ok;
    QTest::newRow("stop, half a report first") << true << hex("9C 74 5A 02 03 C4 5A 01 01 55 B1") << ok;
    QTest::newRow("stop, a report head in noise first") << true << hex("33 5A 02 FF 5A 5A 01 01 55 B1") << ok;
    QTest::newRow("stop, a damaged reply, then the reply") << true << hex("5A 01 01 55 B2 5A 01 01 55 B1") << ok;
    QTest::newRow("start, a stale stop reply first") << false << hex("5A 01 01 AA 06 5A 00 01 55 B0") << ok;
}

void TstRfRssiExchange::startAndStopReplies() {
    QFETCH(bool, stop);
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    RfRssiCommandControl ctrl = control();
    const int frame = int((stop ? RfRssiCommand().getStopCmd() : RfRssiCommand().getStartCmd(0, 39, 0)).size());
    std::thread answer([&] {
        if (m_peer->read(frame).size() == frame)
            m_peer->write(reply);
    });
    const Timed t =
        onClock([&] { return stop ? ctrl.stopCollection(1000) : ctrl.startCollection(0, 39, 0, 1000); }, 1000, &answer);
    QCOMPARE(int(t.result.status), status);
    // An answer, a confirmation or a refusal, ends the wait; anything else is no reply until the time is out.
    QCOMPARE(t.waited_out, status == RfRssiResult::Failed);
}

// A stop that overtook the wait for the start reply: the start reply on the line before the stop reply says
// that the board did start.
void TstRfRssiExchange::stopMeetsOvertakenStartReply_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("started");
    QTest::newRow("start confirmed, a report, stop confirmed")
        << hex("5A 00 01 55 B0 5A 02 03 C4 B5 9C 74 5A 01 01 55 B1") << true;
    QTest::newRow("start refused, stop refused") << hex("5A 00 01 AA 05 5A 01 01 AA 06") << false;
    QTest::newRow("no start reply") << hex("5A 01 01 AA 06") << false;
}

void TstRfRssiExchange::stopMeetsOvertakenStartReply() {
    QFETCH(QByteArray, line);
    QFETCH(bool, started);
    RfRssiCommandControl ctrl = control();
    m_peer->write(line);
    bool start_seen = false;
    const RfRssiResult r = ctrl.stopCollection(1000, {}, &start_seen);
    QVERIFY(r.ok() || r.status == RfRssiResult::Refused);
    QCOMPARE(start_seen, started);
    QVERIFY(m_link->rxStore().isEmpty());
}

void TstRfRssiExchange::reportReads_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVector<int>>("values");
    QTest::addColumn<bool>("waits"); // whether the time runs out before the read ends
    QTest::newRow("three channels") << 10 << 12 << hex("5A 02 03 C4 B5 9C 74") << true << QVector<int>{-60, -75, -100}
                                    << false;
    QTest::newRow("noise before the head")
        << 10 << 12 << hex("00 11 5A 5A 03 5A 02 03 C4 B5 9C 74") << true << QVector<int>{-60, -75, -100} << false;
    QTest::newRow("one channel 5..5") << 5 << 5 << hex("5A 02 01 7F DC") << true << QVector<int>{127} << false;
    QTest::newRow("0x80 0x00") << 0 << 1 << hex("5A 02 02 80 00 DE") << true << QVector<int>{-128, 0} << false;
    QTest::newRow("length byte disagrees")
        << 10 << 12 << hex("5A 02 02 C4 B5 9C 73") << false << QVector<int>{} << false;
    QTest::newRow("nothing comes") << 10 << 12 << QByteArray() << false << QVector<int>{} << true;
}

void TstRfRssiExchange::reportReads() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QVector<int>, values);
    QFETCH(bool, waits);
    RfRssiCommandControl ctrl = control();
    m_peer->write(input);
    const Timed t = onClock([&] { return ctrl.getCollectionRpt(start, end, 200); }, 200);
    QCOMPARE(t.result.ok(), ok);
    QCOMPARE(t.result.values, values);
    QCOMPARE(t.waited_out, waits);
}

void TstRfRssiExchange::badReportThenGoodOne_data() {
    QTest::addColumn<QByteArray>("bad");
    QTest::newRow("report with a wrong check byte") << hex("33 5A 02 03 C4 B5 9C 75");
    QTest::newRow("report head inside noise") << hex("33 5A 02 FF");
}

void TstRfRssiExchange::badReportThenGoodOne() {
    QFETCH(QByteArray, bad);
    RfRssiCommandControl ctrl = control();
    m_peer->write(bad + hex("5A 02 03 C4 B5 9C 74"));
    const RfRssiResult first = ctrl.getCollectionRpt(10, 12, 500);
    QCOMPARE(first.status, RfRssiResult::Failed);
    // What failed is passed over: the next read finds the good report behind it.
    const RfRssiResult good = ctrl.getCollectionRpt(10, 12, 500);
    QVERIFY(good.ok());
    QCOMPARE(good.values, (QVector<int>{-60, -75, -100}));
    QVERIFY(m_link->rxStore().isEmpty());
}

void TstRfRssiExchange::partialReportCompletesLater() {
    RfRssiCommandControl ctrl = control();
    // Reports that queued up are read in order, without emptying the store between reads.
    m_peer->write(hex("5A 02 03 C4 B5 9C 74 5A 02 03 C5 B5 9C 75 5A 02 03"));
    QCOMPARE(ctrl.getCollectionRpt(10, 12, 200).values, (QVector<int>{-60, -75, -100}));
    QCOMPARE(ctrl.getCollectionRpt(10, 12, 200).values, (QVector<int>{-59, -75, -100}));
    // Half a report: the wait runs out, the half stays for the next call.
    const Timed half = onClock([&] { return ctrl.getCollectionRpt(10, 12, 120); }, 120);
    QVERIFY(!half.result.ok());
    QVERIFY(half.waited_out);
    m_peer->write(hex("C6 B5 9C 76"));
    QCOMPARE(ctrl.getCollectionRpt(10, 12, 500).values, (QVector<int>{-58, -75, -100}));
}

void TstRfRssiExchange::timeoutIsALowerBound_data() {
    QTest::addColumn<bool>("report"); // a report read, else a start
    QTest::newRow("start") << false;
    QTest::newRow("report") << true;
}

void TstRfRssiExchange::timeoutIsALowerBound() {
    QFETCH(bool, report);
    RfRssiCommandControl ctrl = control();
    std::atomic<bool> done{false};
    RfRssiResult r{RfRssiResult::Ok, {1}};
    std::thread waiter([&] {
        r = report ? ctrl.getCollectionRpt(0, 39, 300) : ctrl.startCollection(0, 39, 0, 300);
        done = true;
    });
    // Once it waits, a millisecond short of its time it still waits; the last one ends it.
    const bool waits = m_clock->seen() && m_clock->pass(299) && !done;
    m_clock->advance(waits ? 1 : 300); // a waiter that did not wait as told still gets its time
    waiter.join();
    QVERIFY(waits);
    QCOMPARE(r.status, RfRssiResult::Failed);
}

void TstRfRssiExchange::stopTokenCutsTheWaitShort() {
    RfRssiCommandControl ctrl = control();
    work::StopSource stop;
    RfRssiResult r{RfRssiResult::Ok, {1}};
    std::thread reader([&] { r = ctrl.getCollectionRpt(0, 39, 60000, stop.token()); });
    const bool waiting = m_clock->seen();
    stop.requestStop();
    reader.join(); // the clock never moves: only the stop can end a read that waits
    QVERIFY(waiting);
    QCOMPARE(r.status, RfRssiResult::Failed);
}

void TstRfRssiExchange::portFailure() {
    RfRssiCommandControl ctrl = control();
    m_peer->closeMaster();
    QCOMPARE(ctrl.getCollectionRpt(0, 39, 2000).status, RfRssiResult::PortFailed);
    QCOMPARE(ctrl.startCollection(0, 39, 0, 2000).status, RfRssiResult::PortFailed);
    QCOMPARE(ctrl.stopCollection(100).status, RfRssiResult::PortFailed);
}

void TstRfRssiExchange::againstTheBoard() {
    auto board = sim::RssiBoardSerial::start();
    QVERIFY(board);
    SerialPortCtrl link;
    link.setPort({board->portPath(), 115200, 0, 8, 1.0});
    QVERIFY(link.open());
    RfRssiCommandControl ctrl(link);
    QVERIFY(ctrl.startCollection(20, 10, 1).ok());
    QCOMPARE(board->engine().startIndex(), 10);
    QCOMPARE(board->engine().endIndex(), 20);
    for (int i = 0; i < 5; ++i) {
        const RfRssiResult r = ctrl.getCollectionRpt(10, 20);
        QVERIFY(r.ok());
        QCOMPARE(r.values.size(), 11);
    }
    QVERIFY(ctrl.stopCollection(100).ok());
    QVERIFY(!board->engine().scanning());
}

QTEST_GUILESS_MAIN(TstRfRssiExchange)
#include "tst_rf_rssi_exchange.moc"
