// The station's run in process, on a simulated line and a clock the test moves: the failure branches of a
// unit after its download (it does not come back in RF test mode; its RF link is refused), each recorded
// with its reason, and the run's end once every record is on the disk.
#include "device_lock.h"
#include "hid_backend.h"
#include "language_ctrl.h"
#include "simulated_line.h"
#include "station_env.h"
#include "station_run.h"
#include "usb_hid.h"
#include "virtual_hid.h"

#include <QtTest>

#include <atomic>

namespace {

/// What the run told its owner, in order.
class Watcher : public StationRunOwner {
public:
    void unitStarted(int fixture) override { events << QStringLiteral("start %1").arg(fixture); }
    void stepStarted(int fixture, const QString& step) override {
        events << QStringLiteral("step %1 %2").arg(fixture).arg(step);
    }
    void progressChanged(int, int) override {}
    void fixtureChanged(int) override {}
    void unitRecorded(const station::UnitRecord& record, const QString& journal_error) override {
        records << record;
        errors << journal_error;
    }
    void runEnded() override { ended = true; }

    QStringList events;
    QList<station::UnitRecord> records;
    QStringList errors;
    bool ended = false;
};

} // namespace

class TstStationRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void unitFailsAfterItsDownload_data();
    void unitFailsAfterItsDownload();
};

void TstStationRun::initTestCase() {
    platform::setHidBackend(platform::VirtualHidBackend::shared());
}

void TstStationRun::unitFailsAfterItsDownload_data() {
    QTest::addColumn<QString>("board");  // the simulated line's board 0
    QTest::addColumn<bool>("lock_link"); // another program holds the fixture's RF test device
    QTest::addColumn<QString>("step");   // the unit's first failing step
    QTest::addColumn<QString>("reason");
    QTest::newRow("not back in RF test mode") << "0:no-rf-mode" << false << "rf_mode"
                                              << "not back in RF test mode within 3600 s";
    QTest::newRow("RF link refused") << QString() << true << "rf_link"
                                     << "USB device is occupied";
}

void TstStationRun::unitFailsAfterItsDownload() {
    QFETCH(QString, board);
    QFETCH(bool, lock_link);
    QFETCH(QString, step);
    QFETCH(QString, reason);
    Station s;
    s.setLine(1, 1, board);
    const QString locks = s.dir.filePath(QStringLiteral("locks"));
    QVERIFY(QDir().mkpath(locks));
    sim::SimulatedLine::Options o;
    o.boards = 1;
    o.fixtures = 1;
    QString why;
    QVERIFY2(sim::SimulatedLine::parseBoards(board, &o.special, &why), qPrintable(why));
    o.report_interval = std::chrono::microseconds(200);
    const auto line = sim::SimulatedLine::start(o);
    std::unique_ptr<platform::DeviceLock> held;
    if (lock_link) {
        held = platform::DeviceLock::acquire(*HidDevice::mutexName(sim::SimulatedLine::dutPath(0)), locks);
        QVERIFY(held);
    }

    LanguageControl texts;
    texts.load();
    texts.setMode(1);
    station::PlanError error;
    // An hour for the test firmware to start: only the test's clock can make it run out.
    QJsonObject plan = s.plan();
    QJsonObject rf = plan.value(QStringLiteral("rf")).toObject();
    rf.insert(QStringLiteral("wait_seconds"), 3600);
    plan.insert(QStringLiteral("rf"), rf);
    const auto setup = StationSetup::prepare(s.writePlan(plan), texts, &error);
    QVERIFY2(setup, qPrintable(error.reason));
    Watcher owner;
    StationRun run(*setup, 1, texts, owner, locks);
    std::atomic<qint64> now_ms{1000};
    run.setClock([&now_ms] { return now_ms.load(); });
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(owner.events.contains(QStringLiteral("step 0 rf_mode")), 60000);
    if (!lock_link)
        now_ms += 3600 * 1000;
    QTRY_VERIFY_WITH_TIMEOUT(owner.ended, 60000);
    QCOMPARE(owner.records.size(), 1);
    QCOMPARE(owner.errors, QStringList{QString()});
    const station::UnitRecord& r = owner.records.first();
    QCOMPARE(r.result(), QStringLiteral("FAIL"));
    QCOMPARE(r.firstFailingStep(), step);
    QVERIFY2(r.step(step)->detail.contains(reason), qPrintable(r.step(step)->detail));
    QCOMPARE(r.unit, sim::SimulatedLine::serialNumber(0));
    QCOMPARE(r.step(QStringLiteral("verify"))->result, QStringLiteral("pass")); // it failed after its download
    // The record is the file's, as the run said.
    const QList<QJsonObject> on_disk = s.recordObjects();
    QCOMPARE(on_disk.size(), 1);
    QCOMPARE(on_disk.first().value(QStringLiteral("first_failing_step")).toString(), step);
}

QTEST_GUILESS_MAIN(TstStationRun)
#include "tst_station_run.moc"
