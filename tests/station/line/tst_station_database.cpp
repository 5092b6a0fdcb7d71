// The station's side of the line's database when the database stops answering: whoever owns the worker
// (the station's database side, the run that owns it) lets go at once, the record file keeps every
// record, and a sync sends them all once the server answers again.
#include "pg_test_server.h"
#include "record_database.h"
#include "record_sync.h"
#include "silent_proxy.h"
#include "station_database.h"
#include "station_run.h"
#include "texts.h"
#include "unit_record.h"
#include "worker_kit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kUser = QStringLiteral("station");
const QString kPassword = QStringLiteral("line-password-9");

class NoTexts : public Texts {
public:
    QString str(const char*) const override { return QString(); }
};

/// A run's owner that only listens.
class QuietOwner : public StationRunOwner {
public:
    void unitStarted(int) override {}
    void stepStarted(int, const QString&) override {}
    void progressChanged(int, int) override {}
    void fixtureChanged(int) override {}
    void unitRecorded(const station::UnitRecord&, const QString&) override {}
    void runEnded() override {}
};

/// The owners of a database worker, destroyed while the worker sits in a call.
enum class Owner { Database, Run };

} // namespace

Q_DECLARE_METATYPE(Owner)

class TstStationDatabase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void ownerLetsGoAtOnce_data();
    void ownerLetsGoAtOnce();

private:
    std::unique_ptr<PgTestServer> m_server;
};

void TstStationDatabase::initTestCase() {
    if (!PgTestServer::available())
        QFAIL("the PostgreSQL server is not installed: scripts/setup.sh installs it");
    m_server = std::make_unique<PgTestServer>();
    QString error;
    QVERIFY2(m_server->startWithRole(kUser, kPassword, &error), qPrintable(error));
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    qputenv("PGPASSWORD", kPassword.toUtf8());
}

void TstStationDatabase::cleanup() {
    // The workers left in their calls end once their relays have gone: none outlives its test.
    QTRY_COMPARE_WITH_TIMEOUT(work::detachedRunning(), 0, 60000);
}

void TstStationDatabase::ownerLetsGoAtOnce_data() {
    QTest::addColumn<Owner>("owner");
    QTest::addColumn<QByteArray>("trigger");
    QTest::newRow("database side, server silent at the log-in") << Owner::Database << QByteArray();
    QTest::newRow("database side, answer lost mid-insert") << Owner::Database << QByteArray("INSERT INTO unit_records");
    QTest::newRow("run, server silent at the log-in") << Owner::Run << QByteArray();
    QTest::newRow("run, answer lost mid-insert") << Owner::Run << QByteArray("INSERT INTO unit_records");
}

void TstStationDatabase::ownerLetsGoAtOnce() {
    QFETCH(Owner, owner);
    QFETCH(QByteArray, trigger);
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    auto proxy = std::make_unique<SilentProxy>(trigger.isEmpty() ? 0 : m_server->port());
    QVERIFY(proxy->listening());
    proxy->goSilentAfter(trigger);

    // A station folder: an image, records of earlier units, and a plan whose one fixture has no board.
    QTemporaryDir dir;
    QFile image(dir.filePath(QStringLiteral("fw.bin")));
    QVERIFY(image.open(QIODevice::WriteOnly) && image.write(QByteArray(1024, '\x5a')) == 1024);
    image.close();
    const QString journal = dir.filePath(QStringLiteral("records.jsonl"));
    QByteArray lines;
    for (int n = 0; n < 3; ++n) {
        station::UnitRecord r;
        r.unit = QStringLiteral("U%1").arg(n);
        r.time = QDateTime::currentDateTimeUtc();
        lines += r.toLine();
    }
    QFile file(journal);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(lines) == lines.size());
    file.close();
    const QJsonObject plan{
        {QStringLiteral("program"),
         QJsonObject{
             {QStringLiteral("images"), QJsonArray{QJsonObject{{QStringLiteral("file"), QStringLiteral("fw.bin")},
                                                               {QStringLiteral("address"), QStringLiteral("0x0")}}}}}},
        {QStringLiteral("fixtures"),
         QJsonArray{QJsonObject{{QStringLiteral("boot_loader"), QStringLiteral("no-board")}}}},
        {QStringLiteral("record"), QStringLiteral("records.jsonl")},
        {QStringLiteral("database"),
         QStringLiteral("postgresql://%1@%2:%3/%4").arg(kUser, m_server->host()).arg(proxy->port()).arg(db)}};
    const QString plan_path = dir.filePath(QStringLiteral("plan.json"));
    QFile plan_file(plan_path);
    QVERIFY(plan_file.open(QIODevice::WriteOnly));
    plan_file.write(QJsonDocument(plan).toJson());
    plan_file.close();

    NoTexts texts;
    QuietOwner quiet;
    station::PlanError plan_error;
    const std::unique_ptr<StationSetup> setup = StationSetup::prepare(plan_path, texts, &plan_error);
    QVERIFY2(setup, qPrintable(StationSetup::message(plan_path, plan_error)));
    std::unique_ptr<StationDatabase> database;
    std::unique_ptr<StationRun> run;
    if (owner == Owner::Database)
        database = std::make_unique<StationDatabase>(setup->plan);
    else
        run = std::make_unique<StationRun>(*setup, std::nullopt, texts, quiet, dir.filePath(QStringLiteral("locks")));
    const StationDatabase& side = database ? *database : run->database();
    QVERIFY(side.enabled());
    if (trigger.isEmpty())
        QTRY_VERIFY(proxy->unanswered() > 0); // the worker waits for the server's first word
    else
        QTRY_VERIFY_WITH_TIMEOUT(proxy->silent(), 30000); // the worker waits for its insert's answer

    QElapsedTimer t;
    t.start();
    database.reset();
    run.reset();
    const qint64 ms = t.elapsed();
    qInfo("destroying took %lld ms", ms);
    QVERIFY2(ms < 100, qPrintable(QString::number(ms)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), lines);
    file.close();

    // The server answers again: the three records reach it once.
    proxy.reset();
    station::DatabaseAddress direct;
    direct.host = m_server->host();
    direct.port = m_server->port();
    direct.database = db;
    direct.user = kUser;
    qint64 sent = 0;
    qint64 pending = 0;
    QString error;
    QVERIFY2(records::RecordSync::syncOnce(journal, direct, 100, &sent, &pending, &error), qPrintable(error));
    QCOMPARE(sent, qint64(3));
    QCOMPARE(m_server->psql(QStringLiteral("SELECT string_agg(unit, ',' ORDER BY seq) FROM unit_records"), db),
             std::optional<QString>(QStringLiteral("U0,U1,U2")));
}

QTEST_GUILESS_MAIN(TstStationDatabase)
#include "tst_station_database.moc"
