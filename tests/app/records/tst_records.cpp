#include "database_uri.h"
#include "journal_cursor.h"
#include "pg_test_server.h"
#include "record_database.h"
#include "record_sync.h"
#include "station_report.h"
#include "unit_record.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using records::JournalCursor;
using records::RecordDatabase;
using records::RecordSync;

namespace {

const QString kUser = QStringLiteral("line");
const QString kPassword = QStringLiteral("s3cret-for-tests");

station::UnitRecord unit(int n, const QString& station = QStringLiteral("s1")) {
    station::UnitRecord r;
    r.unit = QStringLiteral("U%1").arg(n, 4, 10, QLatin1Char('0'));
    r.unit_from = QStringLiteral("mac");
    r.station = station;
    r.fixture = n % 2;
    r.time = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC).addSecs(n * 37).addMSecs(n * 7);
    r.seconds = 20.125 + n;
    r.mac = QStringLiteral("C0:FF:EE:00:00:%1").arg(n, 2, 16, QLatin1Char('0'));
    r.firmware.push_back({QStringLiteral("app.hex"), 0, 4096, 0x1234abcd});
    r.steps.push_back({QStringLiteral("flash"), QLatin1String(station::UnitRecord::kPass), 1.5, QString(), {}});
    const bool bad = n % 5 == 3;
    r.steps.push_back({QStringLiteral("rx"),
                       QLatin1String(bad ? station::UnitRecord::kFail : station::UnitRecord::kPass), 2.0,
                       bad ? QStringLiteral("PER 9.1 % above 5 %") : QString(),
                       QJsonObject{{QStringLiteral("per"), bad ? 9.1 : 0.1 * (n % 7)},
                                   {QStringLiteral("rssi"), -40.5 - n % 9},
                                   {QStringLiteral("window_s"), 1.0004}}});
    return r;
}

bool appendLines(const QString& path, const QByteArray& lines) {
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(lines) == lines.size();
}

} // namespace

class TstRecords : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void roundTripAndNoDuplicates();
    void newerSchemaRefused();
    void wrongPasswordIsAClearError();
    void syncOutlivesAServerRestart();
    void linesWithoutIdsKeepTheirIds();
    void reportEqualFromFileAndDatabase();

private:
    station::DatabaseAddress address(const QString& db) const;
    QList<QJsonObject> rows(const QString& db);

    std::unique_ptr<PgTestServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstRecords::initTestCase() {
    if (!PgTestServer::available())
        QFAIL("the PostgreSQL server is not installed: scripts/setup.sh installs it");
    m_server = std::make_unique<PgTestServer>();
    QString error;
    QVERIFY2(m_server->startWithRole(kUser, kPassword, &error), qPrintable(error));
    // The password comes from libpq's usual places, never from the address.
    qputenv("PGPASSFILE", "/nonexistent/pgpass");
    qputenv("PGPASSWORD", kPassword.toUtf8());
}

void TstRecords::cleanupTestCase() {
    m_server.reset();
}

void TstRecords::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("PGPASSWORD", kPassword.toUtf8());
    QString error;
    if (m_server)
        QVERIFY2(m_server->restart(&error), qPrintable(error));
}

station::DatabaseAddress RecordsAddress(const QString& host, quint16 port, const QString& db) {
    station::DatabaseAddress a;
    a.host = host;
    a.port = port;
    a.database = db;
    a.user = kUser;
    return a;
}

station::DatabaseAddress TstRecords::address(const QString& db) const {
    return RecordsAddress(m_server->host(), m_server->port(), db);
}

QList<QJsonObject> TstRecords::rows(const QString& db) {
    RecordDatabase d(address(db));
    QString error;
    if (!d.open(&error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return d.select(station::ReportFilter(), &error).value_or(QList<QJsonObject>());
}

void TstRecords::roundTripAndNoDuplicates() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    RecordDatabase d(address(db));
    QString error;
    QVERIFY2(d.open(&error), qPrintable(error));
    QList<QJsonObject> written;
    for (int n = 0; n < 6; ++n)
        written << unit(n, n < 4 ? QStringLiteral("s1") : QStringLiteral("s2")).toJson();
    QCOMPARE(d.insert(written, &error), std::optional<int>(6));
    // Sent again (a crash before the cursor moved): nothing twice.
    QCOMPARE(d.insert(written.mid(2), &error), std::optional<int>(0));
    const auto back = d.select(station::ReportFilter(), &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(*back, written);
    station::ReportFilter f;
    f.station = QStringLiteral("s2");
    f.since = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC).addSecs(5 * 37);
    QCOMPARE(d.select(f, &error)->size(), 1);
    QCOMPARE(m_server->psql(QStringLiteral("SELECT value FROM vemo52x_meta WHERE key = 'schema_version'"), db),
             std::optional<QString>(QStringLiteral("1")));
    // Making the schema again finds it there.
    RecordDatabase again(address(db));
    QVERIFY2(again.open(&error), qPrintable(error));
}

void TstRecords::newerSchemaRefused() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    {
        RecordDatabase d(address(db));
        QString error;
        QVERIFY2(d.open(&error), qPrintable(error));
    }
    QVERIFY(m_server->psql(QStringLiteral("UPDATE vemo52x_meta SET value = '2' WHERE key = 'schema_version'"), db));
    RecordDatabase d(address(db));
    QString error;
    QVERIFY(!d.open(&error));
    QVERIFY2(error.contains(QStringLiteral("schema version 2, newer than this program knows (1)")), qPrintable(error));
    QVERIFY(!d.isOpen());
}

void TstRecords::wrongPasswordIsAClearError() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    qputenv("PGPASSWORD", "not-the-password");
    RecordDatabase d(address(db));
    QString error;
    QVERIFY(!d.open(&error));
    QVERIFY2(error.contains(QStringLiteral("password authentication failed")), qPrintable(error));
    QVERIFY2(error.contains(address(db).text()), qPrintable(error));
    QVERIFY(!error.contains(QStringLiteral("not-the-password")));
    // Records wait in the journal meanwhile; nothing is lost.
    const QString journal = m_dir->filePath("records.jsonl");
    QVERIFY(appendLines(journal, unit(1).toLine() + unit(2).toLine()));
    qint64 sent = 0;
    qint64 pending = 0;
    QVERIFY(!RecordSync::syncOnce(journal, address(db), 100, &sent, &pending, &error));
    QCOMPARE(pending, qint64(2));
    qputenv("PGPASSWORD", kPassword.toUtf8());
    QVERIFY2(RecordSync::syncOnce(journal, address(db), 100, &sent, &pending, &error), qPrintable(error));
    QCOMPARE(sent, qint64(2));
    QCOMPARE(pending, qint64(0));
}

void TstRecords::syncOutlivesAServerRestart() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    const QString journal = m_dir->filePath("records.jsonl");
    QList<QJsonObject> expected;
    const auto produce = [&](int from, int to) {
        for (int n = from; n < to; ++n) {
            const station::UnitRecord r = unit(n);
            expected << r.toJson();
            QVERIFY(appendLines(journal, r.toLine()));
        }
    };
    produce(0, 10);
    RecordSync::Options options;
    options.batch = 3;
    options.first_wait_ms = 100;
    options.longest_wait_ms = 400;
    options.idle_poll_ms = 200;
    RecordSync sync(journal, address(db), options);
    QCOMPARE(sync.state().pending, qint64(10));
    sync.start();
    QTRY_COMPARE_WITH_TIMEOUT(sync.state().pending, qint64(0), 30000);
    QVERIFY(sync.state().connected);

    // The server goes away while the line goes on: records wait in the journal, the worker says why.
    QVERIFY(m_server->stop());
    for (int n = 10; n < 15; ++n) {
        produce(n, n + 1);
        sync.recorded();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!sync.state().connected && !sync.state().error.isEmpty(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(sync.state().pending, qint64(5), 30000);
    QVERIFY(!sync.state().error.contains(kPassword));
    QString error;
    QVERIFY2(m_server->restart(&error), qPrintable(error));
    produce(15, 17);
    sync.recorded();
    sync.recorded();
    QTRY_COMPARE_WITH_TIMEOUT(sync.state().pending, qint64(0), 30000);
    QTRY_VERIFY(sync.state().connected);
    QCOMPARE(rows(db), expected);
}

void TstRecords::linesWithoutIdsKeepTheirIds() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    const QString journal = m_dir->filePath("old.jsonl");
    // Lines written before records had ids, a torn line closed off by the station, and a new record.
    QJsonObject old_a = unit(1).toJson();
    old_a.remove(QStringLiteral("id"));
    QJsonObject old_b = unit(2).toJson();
    old_b.remove(QStringLiteral("id"));
    QVERIFY(appendLines(journal, QJsonDocument(old_a).toJson(QJsonDocument::Compact) + "\n{\"time\":\"2026-\n" +
                                     QJsonDocument(old_b).toJson(QJsonDocument::Compact) + "\n" + unit(3).toLine()));
    QString error;
    qint64 sent = 0;
    qint64 pending = 0;
    QVERIFY2(RecordSync::syncOnce(journal, address(db), 2, &sent, &pending, &error), qPrintable(error));
    QCOMPARE(sent, qint64(3));
    // A lost cursor sends everything again: the ids made for old lines are the same, so nothing doubles.
    QVERIFY(QFile::remove(JournalCursor(journal).cursorPath()));
    QVERIFY2(RecordSync::syncOnce(journal, address(db), 2, &sent, &pending, &error), qPrintable(error));
    QCOMPARE(sent, qint64(0));
    const QList<QJsonObject> back = rows(db);
    QCOMPARE(back.size(), 3);
    QCOMPARE(back[0].value(QStringLiteral("unit")).toString(), QStringLiteral("U0001"));
    QVERIFY(!QUuid(back[0].value(QStringLiteral("id")).toString()).isNull());
}

void TstRecords::reportEqualFromFileAndDatabase() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    const QString journal = m_dir->filePath("records.jsonl");
    QByteArray lines;
    for (int n = 0; n < 40; ++n) {
        station::UnitRecord r = unit(n % 31, n % 3 ? QStringLiteral("s1") : QStringLiteral("s2"));
        r.retest = n >= 31;
        lines += r.toLine();
    }
    QVERIFY(appendLines(journal, lines));
    QString error;
    qint64 sent = 0;
    qint64 pending = 0;
    QVERIFY2(RecordSync::syncOnce(journal, address(db), 16, &sent, &pending, &error), qPrintable(error));
    QCOMPARE(sent, qint64(40));
    QFile f(journal);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QJsonObject> from_file = station::readRecordLines(f.readAll()).records;
    const QList<QJsonObject> from_db = rows(db);
    QCOMPARE(from_db.size(), from_file.size());
    const station::StationReport a = station::makeReport(from_file);
    const station::StationReport b = station::makeReport(from_db);
    QCOMPARE(QJsonDocument(b.toJson()).toJson(), QJsonDocument(a.toJson()).toJson());
    QCOMPARE(a.units, 31);
    QCOMPARE(a.retests, 9);
}

QTEST_GUILESS_MAIN(TstRecords)
#include "tst_records.moc"
