#include "collection_owner.h"
#include "rf_rssi_collection_ctrl.h"
#include "rssi_board_serial.h"
#include "serial_port_ctrl.h"
#include "test_text.h"
#include "wait_clock.h"

#include <QtTest>

using sim::RssiBoardCommand;
using sim::RssiBoardFaults;

namespace {
/// Every case twice: against the ideal board, and against one that does what real boards do at the edges
/// (late replies, report bytes in flight at the stop, 0xAA to an idle stop, report heads inside noise).
/// `rows` adds a case's row for one board, its name ending in the suffix given.
template <class Rows> void onBothBoards(Rows rows) {
    QTest::addColumn<bool>("realistic");
    for (const bool realistic : {false, true})
        rows(realistic, realistic ? QStringLiteral(", realistic board") : QStringLiteral(", ideal board"));
}
QTestData& row(const QString& name, bool realistic) {
    return QTest::newRow(qPrintable(name)) << realistic;
}
} // namespace

/// The collection controller against the simulated board over a real pseudo-terminal. The controller's
/// time-outs run on a clock that moves only when a case moves it: a wait for the board ends by the board's
/// answer, or when the case says its time is over.
class TstRfRssiCollection : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void normalRun_data();
    void normalRun();
    void silentBoardEndsFalse_data();
    void silentBoardEndsFalse();
    void stopWhileReadWaits_data();
    void stopWhileReadWaits();
    void badReportsAreSkipped_data();
    void badReportsAreSkipped();
    void stoppedCollectionDoesNotHoldBackNext_data();
    void stoppedCollectionDoesNotHoldBackNext();
    void unplugEndsCollection_data();
    void unplugEndsCollection();
    void closeWhileWorkerEnds_data();
    void closeWhileWorkerEnds();
    void closeWhenIdleClosesAtOnce_data();
    void closeWhenIdleClosesAtOnce();
    void destroyedWhileCollecting_data();
    void destroyedWhileCollecting();
    void stopWhileStartAwaited_data();
    void stopWhileStartAwaited();
    void unconfirmedStartStopsOnce_data();
    void unconfirmedStartStopsOnce();

private:
    /// No command reached the board while the reply to an earlier one was still due. A stop attempt waits
    /// for the late replies of the realistic board too, as its window ends only when the case moves the
    /// clock, so on both boards an overlap can only be two workers talking at once.
    bool noOverlaps() { return m_board->engine().overlappingCommands() == 0; }
    /// The board of the current row.
    void useBoard() {
        QFETCH(bool, realistic);
        m_board->engine().setRealistic(realistic);
    }
    bool openLink() { return m_ctrl->openLink({m_board->portPath(), 115200, 0, 8, 1.0}); }
    /// The board's record as letters: B start, E stop.
    QString commandKinds() const {
        QString kinds;
        for (const auto& c : m_board->engine().commands())
            kinds += c.kind == RssiBoardCommand::Start  ? QLatin1Char('B')
                     : c.kind == RssiBoardCommand::Stop ? QLatin1Char('E')
                                                        : QLatin1Char('?');
        return kinds;
    }
    /// Moves the clock through the stop attempts of a board that answers none, one window at a time, each
    /// once its attempt has reached the board and waits. `meanwhile`, when given, is checked then too.
    void runOutStopAttempts(const std::function<bool()>& meanwhile = {}) {
        for (int attempt = 1; attempt <= RfRssiCollectionControl::STOP_ATTEMPTS; ++attempt) {
            QTRY_COMPARE(commandKinds().count(QLatin1Char('E')), attempt);
            QVERIFY(m_clock->seen());
            if (meanwhile)
                QVERIFY2(meanwhile(), qPrintable(QStringLiteral("during stop attempt %1").arg(attempt)));
            m_clock->advance(RfRssiCollectionControl::STOP_TIMEOUT_MS);
        }
    }
    void setFaults(const RssiBoardFaults& f) { m_board->engine().setFaults(f); }

    std::unique_ptr<WaitClock> m_clock;
    std::unique_ptr<sim::RssiBoardSerial> m_board;
    std::unique_ptr<SerialPortCtrl> m_link;
    std::unique_ptr<CollectionOwner> m_owner;
    std::unique_ptr<RfRssiCollectionControl> m_ctrl;
};

void TstRfRssiCollection::init() {
    m_board = sim::RssiBoardSerial::start();
    QVERIFY(m_board);
    // Replies leave a little late, so two workers talking at once would show as overlapping commands.
    m_board->engine().setReplyDelay(std::chrono::milliseconds(20));
    m_link = std::make_unique<SerialPortCtrl>();
    m_owner = std::make_unique<CollectionOwner>();
    m_clock = std::make_unique<WaitClock>();
    m_ctrl = std::make_unique<RfRssiCollectionControl>(*m_owner, *m_link, m_clock->clock());
    QVERIFY(openLink());
}

void TstRfRssiCollection::cleanup() {
    {
        // Joins every worker, which may still wait out stop attempts: nothing reaches the owner after this.
        ClockPump pump(*m_clock);
        m_ctrl.reset();
    }
    QCOMPARE(m_owner->scansAfterEnd(), 0);
    m_owner.reset();
    m_link.reset();
    m_board.reset();
}

void TstRfRssiCollection::normalRun_data() {
    onBothBoards([](bool realistic, const QString& board) {
        if (!realistic) {
            QTest::addColumn<int>("start");
            QTest::addColumn<int>("end");
            QTest::addColumn<int>("scan_time");
        }
        row("full range, 1 ms" + board, realistic) << 0 << 39 << 1;
        row("channel 12 alone, 5 ms" + board, realistic) << 12 << 12 << 5;
        row("reversed range, default time" + board, realistic) << 30 << 20 << 0;
    });
}

void TstRfRssiCollection::normalRun() {
    useBoard();
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, scan_time);
    const int id = m_ctrl->start(start, end, scan_time);
    QVERIFY(m_ctrl->isRunning());
    QCOMPARE(m_ctrl->currentCollection(), id);
    QTRY_VERIFY(m_owner->scanCount(id) >= 5);
    const int low = std::min(start, end), high = std::max(start, end);
    QCOMPARE(m_board->engine().startIndex(), low);
    const auto scans = m_owner->scans(id);
    for (const auto& scan : scans)
        QCOMPARE(scan.size(), high - low + 1);
    // The first scan is the board's first, value for value: the values arrive in channel order.
    const auto first = m_board->engine().scanValues(low, high, scan_time, 0, 0.0);
    QCOMPARE(scans.front(), QVector<int>(first.begin(), first.end()));
    QVERIFY(!m_owner->ended(id));

    QVERIFY(m_ctrl->stop());
    QVERIFY(!m_ctrl->isRunning());
    RfRssiCollectionEnd e;
    QVERIFY(m_owner->ended(id, &e));
    QVERIFY(e.started);
    QVERIFY(e.board_stopped);
    QCOMPARE(e.reason, RfRssiCollectionEnd::Reason::Stopped);
    QVERIFY(!m_board->engine().scanning());
    QCOMPARE(commandKinds(), QStringLiteral("BE"));
    QVERIFY(noOverlaps());
    QVERIFY(m_owner->messages().empty());
    // The worker has ended, so nothing can follow the end; the check in cleanup covers the other cases.
    QCOMPARE(m_owner->scansAfterEnd(), 0);
}

void TstRfRssiCollection::silentBoardEndsFalse_data() {
    onBothBoards([](bool realistic, const QString& board) { row("silent" + board, realistic); });
}

void TstRfRssiCollection::silentBoardEndsFalse() {
    useBoard();
    RssiBoardFaults f;
    f.silent = true;
    setFaults(f);
    const int id = m_ctrl->start(0, 39, 0);
    QTRY_COMPARE(commandKinds(), QStringLiteral("B"));
    QVERIFY(m_clock->seen());
    // The start waits its 2 s, then ten stop attempts of 0.1 s each.
    QVERIFY(m_clock->pass(1999));
    QCOMPARE(commandKinds(), QStringLiteral("B"));
    QVERIFY(m_clock->pass(1));
    QTRY_COMPARE(commandKinds(), QStringLiteral("BE"));
    for (int attempt = 2; attempt <= RfRssiCollectionControl::STOP_ATTEMPTS; ++attempt) {
        QVERIFY(m_clock->pass(99));
        QCOMPARE(commandKinds().size(), attempt);
        QVERIFY(m_clock->pass(1));
        QTRY_COMPARE(commandKinds().size(), attempt + 1);
    }
    QVERIFY(!m_owner->ended(id));
    m_clock->advance(100); // the last attempt's wait: the worker ends
    QTRY_VERIFY(m_owner->ended(id));
    RfRssiCollectionEnd e;
    m_owner->ended(id, &e);
    QVERIFY(!e.started);
    QVERIFY(!e.board_stopped);
    QCOMPARE(e.reason, RfRssiCollectionEnd::Reason::NotConfirmed);
    QCOMPARE(commandKinds(), QStringLiteral("BEEEEEEEEEE"));
    QTRY_VERIFY(!m_ctrl->isRunning());
    QCOMPARE(m_owner->scanCount(id), 0);
    QVERIFY(m_owner->messages().empty());
}

void TstRfRssiCollection::stopWhileReadWaits_data() {
    onBothBoards([](bool realistic, const QString& board) {
        if (!realistic)
            QTest::addColumn<bool>("board_goes_silent");
        row("board answers the stop" + board, realistic) << false;
        row("board stopped answering" + board, realistic) << true;
    });
}

void TstRfRssiCollection::stopWhileReadWaits() {
    useBoard();
    QFETCH(bool, board_goes_silent);
    // The board scans but sends no report, however long the case takes. Once the start reply has left the
    // board and the worker has looked at the clock twice since, it has taken the reply and waits in the read
    // of the first report.
    RssiBoardFaults quiet;
    quiet.no_reports = true;
    setFaults(quiet);
    const int id = m_ctrl->start(0, 39, 20);
    QTRY_VERIFY(m_board->engine().scanning() && !m_board->engine().replyPending());
    QVERIFY(m_clock->seen());
    if (board_goes_silent) {
        RssiBoardFaults f;
        f.silent = true;
        setFaults(f);
        // Unanswered, every stop attempt waits out its window.
        ClockPump pump(*m_clock);
        m_ctrl->stop();
    } else {
        m_ctrl->stop();
    }
    QTRY_VERIFY(m_owner->ended(id));
    RfRssiCollectionEnd e;
    m_owner->ended(id, &e);
    QVERIFY(e.started);
    QCOMPARE(e.reason, RfRssiCollectionEnd::Reason::Stopped);
    QCOMPARE(e.board_stopped, !board_goes_silent);
    // Unanswered stops may still be on their way to the board when the worker has ended.
    QTRY_COMPARE(commandKinds(), board_goes_silent ? QStringLiteral("BEEEEEEEEEE") : QStringLiteral("BE"));
    QTRY_VERIFY(!m_ctrl->isRunning());
    QCOMPARE(m_owner->scanCount(id), 0);
}

void TstRfRssiCollection::badReportsAreSkipped_data() {
    onBothBoards([](bool realistic, const QString& board) {
        if (!realistic) {
            QTest::addColumn<int>("bad_every");
            QTest::addColumn<int>("noise");
        }
        row("every second check byte wrong" + board, realistic) << 2 << 0;
        row("noise between reports" + board, realistic) << 0 << 9;
        row("both" + board, realistic) << 3 << 5;
    });
}

void TstRfRssiCollection::badReportsAreSkipped() {
    useBoard();
    QFETCH(int, bad_every);
    QFETCH(int, noise);
    RssiBoardFaults f;
    f.bad_check_every = bad_every;
    f.noise_bytes = noise;
    setFaults(f);
    const int id = m_ctrl->start(0, 39, 1);
    QTRY_VERIFY(m_owner->scanCount(id) >= 10);
    QVERIFY(m_ctrl->isRunning());
    QVERIFY(!m_owner->ended(id));
    QVERIFY(m_ctrl->stop());
    // Every good report in the order sent, none skipped and no bad one; those still on the wire at the stop
    // are the only ones missing.
    const auto good = m_board->engine().goodReports();
    const auto scans = m_owner->scans(id);
    QVERIFY2(scans.size() <= good.size(), qPrintable(QStringLiteral("%1 of %2").arg(scans.size()).arg(good.size())));
    for (std::size_t i = 0; i < scans.size(); ++i) {
        QCOMPARE(scans[i].size(), 40);
        QVERIFY2(std::vector<int>(scans[i].begin(), scans[i].end()) == good[i],
                 qPrintable(QStringLiteral("scan %1 is not the board's good report %1").arg(i)));
    }
}

void TstRfRssiCollection::stoppedCollectionDoesNotHoldBackNext_data() {
    onBothBoards([](bool realistic, const QString& board) {
        if (!realistic)
            QTest::addColumn<bool>("stop_answered");
        row("board confirms the stop" + board, realistic) << true;
        row("board never confirms a stop" + board, realistic) << false;
    });
}

void TstRfRssiCollection::stoppedCollectionDoesNotHoldBackNext() {
    useBoard();
    QFETCH(bool, stop_answered);
    RssiBoardFaults f;
    f.no_stop_reply = !stop_answered;
    setFaults(f);
    const int first = m_ctrl->start(0, 39, 1);
    QTRY_VERIFY(m_owner->scanCount(first) >= 2);
    const bool done = m_ctrl->stop();
    if (stop_answered)
        QVERIFY(done);
    const int second = m_ctrl->start(5, 9, 2);
    QVERIFY(second != first);
    QVERIFY(m_ctrl->isRunning());
    if (!stop_answered)
        runOutStopAttempts(); // the first worker's, which hold the link until they are over
    QTRY_VERIFY(m_owner->scanCount(second) >= 3);
    for (const auto& scan : m_owner->scans(second))
        QCOMPARE(scan.size(), 5);
    RfRssiCollectionEnd e;
    QVERIFY(m_owner->ended(first, &e));
    QVERIFY(e.started);
    QCOMPARE(e.board_stopped, stop_answered);
    QVERIFY(!m_owner->ended(second));
    // The second start reached the board only after the first worker's last stop attempt.
    QCOMPARE(commandKinds(), stop_answered ? QStringLiteral("BEB") : QStringLiteral("BEEEEEEEEEEB"));
    QVERIFY(noOverlaps());
    QCOMPARE(m_board->engine().startIndex(), 5);
}

void TstRfRssiCollection::unplugEndsCollection_data() {
    onBothBoards([](bool realistic, const QString& board) { row("unplugged" + board, realistic); });
}

void TstRfRssiCollection::unplugEndsCollection() {
    useBoard();
    const int id = m_ctrl->start(0, 39, 1);
    QTRY_VERIFY(m_owner->scanCount(id) >= 2);
    m_board->unplug();
    // No stop request: the failed port ends the collection by itself.
    QTRY_VERIFY(m_owner->ended(id));
    RfRssiCollectionEnd e;
    m_owner->ended(id, &e);
    QCOMPARE(e.reason, RfRssiCollectionEnd::Reason::PortFailed);
    QVERIFY(e.started);
    QTRY_VERIFY(!m_ctrl->isRunning());
    const auto messages = m_owner->messages();
    QCOMPARE(int(messages.size()), 1);
    QCOMPARE(htmlToText(messages[0].text), QStringLiteral("Device unplugged!"));
    QCOMPARE(messages[0].icon, 3);
    QCOMPARE(messages[0].title, QStringLiteral("RF Signal Collection"));
    QVERIFY(m_ctrl->stop());
}

void TstRfRssiCollection::closeWhileWorkerEnds_data() {
    onBothBoards([](bool realistic, const QString& board) {
        if (!realistic)
            QTest::addColumn<bool>("reopen_at_once");
        row("close, reopen after the worker ended" + board, realistic) << false;
        row("close and reopen at once" + board, realistic) << true;
    });
}

void TstRfRssiCollection::closeWhileWorkerEnds() {
    useBoard();
    QFETCH(bool, reopen_at_once);
    // A board that never confirms a stop keeps the ending worker on the link for ten attempts.
    RssiBoardFaults f;
    f.no_stop_reply = true;
    setFaults(f);
    const int first = m_ctrl->start(0, 39, 1);
    QTRY_VERIFY(m_owner->scanCount(first) >= 2);
    m_ctrl->stop();
    m_ctrl->closeLink();
    // Read in this order: a link busy now was busy, and so still open, a moment ago.
    const bool open = m_link->isOpen();
    if (m_ctrl->linkBusy())
        QVERIFY(open);
    if (reopen_at_once) {
        // The open waits for the ending worker instead of opening under it; meanwhile its attempts run out,
        // which take a third of the open's time on the same clock.
        CallAside opening(*m_clock, [this] { return openLink(); });
        runOutStopAttempts([&] { return !opening.returned(); });
        QTRY_VERIFY(opening.returned());
        QVERIFY(opening.result());
        QVERIFY(!m_ctrl->linkBusy());
        // The end is reported just after the link is handed back.
        QTRY_VERIFY(m_owner->ended(first));
    } else {
        QVERIFY(m_link->isOpen()); // the worker still stops the board
        runOutStopAttempts();
        QTRY_VERIFY(!m_link->isOpen());
        QTRY_VERIFY(m_owner->ended(first));
        QVERIFY(openLink());
    }
    QVERIFY(m_link->isOpen());
    // Every stop attempt reached the board: the link was not closed under the worker.
    QCOMPARE(commandKinds(), QStringLiteral("BEEEEEEEEEE"));
    const int second = m_ctrl->start(0, 39, 1);
    QTRY_VERIFY(m_owner->scanCount(second) >= 2);
    QCOMPARE(commandKinds(), QStringLiteral("BEEEEEEEEEEB"));
    QVERIFY(noOverlaps());
}

void TstRfRssiCollection::closeWhenIdleClosesAtOnce_data() {
    onBothBoards([](bool realistic, const QString& board) { row("idle" + board, realistic); });
}

void TstRfRssiCollection::closeWhenIdleClosesAtOnce() {
    useBoard();
    QVERIFY(m_link->isOpen());
    m_ctrl->closeLink();
    QVERIFY(!m_link->isOpen());
    // A collection started on a closed link ends at once, without a word to the board.
    const int id = m_ctrl->start(0, 39, 0);
    QTRY_VERIFY(m_owner->ended(id));
    RfRssiCollectionEnd e;
    m_owner->ended(id, &e);
    QVERIFY(!e.started);
    QCOMPARE(e.reason, RfRssiCollectionEnd::Reason::LinkClosed);
    QCOMPARE(commandKinds(), QString());
}

void TstRfRssiCollection::destroyedWhileCollecting_data() {
    onBothBoards([](bool realistic, const QString& board) { row("collecting" + board, realistic); });
}

void TstRfRssiCollection::destroyedWhileCollecting() {
    useBoard();
    const int id = m_ctrl->start(0, 39, 1);
    QTRY_VERIFY(m_owner->scanCount(id) >= 1);
    m_ctrl.reset(); // joins the worker, which still tells the board to stop
    QVERIFY(!m_board->engine().scanning());
    QCOMPARE(commandKinds(), QStringLiteral("BE"));
    QVERIFY(!m_owner->ended(id)); // the owner was let go first
}

// A stop pressed while the start reply is still on its way: the board did start, and the collection says so.
void TstRfRssiCollection::stopWhileStartAwaited_data() {
    onBothBoards([](bool realistic, const QString& board) { row("stop before the start reply" + board, realistic); });
}

void TstRfRssiCollection::stopWhileStartAwaited() {
    useBoard();
    m_board->engine().setReplyDelay(std::chrono::milliseconds(300));
    RssiBoardFaults f;
    f.no_reports = true; // however long the case takes, no scan comes before the stop
    setFaults(f);
    const int id = m_ctrl->start(0, 39, 20);
    QTRY_VERIFY(m_board->engine().scanning()); // the start arrived; its reply has not left yet
    m_ctrl->stop();
    QTRY_VERIFY(m_owner->ended(id));
    RfRssiCollectionEnd e;
    m_owner->ended(id, &e);
    QVERIFY(e.started);
    QCOMPARE(e.reason, RfRssiCollectionEnd::Reason::Stopped);
    QVERIFY(e.board_stopped);
    QVERIFY(!m_board->engine().scanning());
    QCOMPARE(commandKinds(), QStringLiteral("BE"));
    QCOMPARE(m_owner->scanCount(id), 0);
}

// A board that ignored the start is stopped, once: an idle board's answer (0xAA on a real one) ends the
// attempts as a confirmation does.
void TstRfRssiCollection::unconfirmedStartStopsOnce_data() {
    onBothBoards([](bool realistic, const QString& board) { row("start ignored" + board, realistic); });
}

void TstRfRssiCollection::unconfirmedStartStopsOnce() {
    useBoard();
    RssiBoardFaults f;
    f.no_start_reply = true;
    setFaults(f);
    const int id = m_ctrl->start(0, 39, 0);
    QTRY_COMPARE(commandKinds(), QStringLiteral("B"));
    QVERIFY(m_clock->seen());
    // The start reply is awaited its whole 2 s, not a moment less.
    QVERIFY(m_clock->pass(1999));
    QCOMPARE(commandKinds(), QStringLiteral("B"));
    m_clock->advance(1);
    QTRY_VERIFY(m_owner->ended(id));
    RfRssiCollectionEnd e;
    m_owner->ended(id, &e);
    QVERIFY(!e.started);
    QCOMPARE(e.reason, RfRssiCollectionEnd::Reason::NotConfirmed);
    QVERIFY(e.board_stopped);
    QCOMPARE(commandKinds(), QStringLiteral("BE"));
    QVERIFY(!m_board->engine().scanning());
}

QTEST_GUILESS_MAIN(TstRfRssiCollection)
#include "tst_rf_rssi_collection.moc"
