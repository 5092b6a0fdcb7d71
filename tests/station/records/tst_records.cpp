/*
 * Tests how unit records travel from a station's journal file into a PostgreSQL database run by a
 * test server. It covers writing and reading rows, refusing a newer schema, upgrading an older
 * one, the sync worker across server outages, and reports computed by the database compared with
 * reports built from the journal. Each test gets a new temporary directory and a restarted server
 * from init, and cleanup waits until no detached worker is left running. The stuck-call tests
 * route the client through a SilentProxy that stops relaying after a chosen byte sequence, so a
 * call can only end at its own limit or by being abandoned.
 */
#include "database_uri.h"
#include "journal_cursor.h"
#include "line_rows_sql.h"
#include "pg_test_server.h"
#include "record_database.h"
#include "record_stream.h"
#include "record_sync.h"
#include "sample_records.h"
#include "silent_proxy.h"
#include "station_report.h"
#include "unit_record.h"
#include "worker_kit.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

using records::JournalCursor;
using records::RecordDatabase;
using records::RecordSync;

namespace {

// Role the test server is started with; every address built here logs in as this user.
const QString kUser = QStringLiteral("line");
// Reaches the client only through the PGPASSWORD environment variable, so tests can check that
// error texts never contain it.
const QString kPassword = QStringLiteral("s3cret-for-tests");

// Builds a deterministic record from n. The unit is n padded to four digits (7 gives "U0007"),
// fixture is n % 2, and the mac ends in n as two hex digits (10 gives "0a"). The rx step fails
// only when n % 5 == 3, for example n = 3, 8 or 13.
station::UnitRecord unit(int n, const QString& station = QStringLiteral("s1")) {
    station::UnitRecord r;
    r.unit = QStringLiteral("U%1").arg(n, 4, 10, QLatin1Char('0'));
    r.unit_from = QStringLiteral("mac");
    r.station = station;
    r.fixture = n % 2;
    // Times are spread so no two records coincide; n = 5 gives 08:03:05.035 UTC, and later n
    // always gives a later time.
    r.time = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC).addSecs(n * 37).addMSecs(n * 7);
    r.seconds = 20.125 + n;
    r.mac = QStringLiteral("C0:FF:EE:00:00:%1").arg(n, 2, 16, QLatin1Char('0'));
    r.firmware.push_back({QStringLiteral("app.hex"), 0, 4096, 0x1234abcd});
    r.steps.push_back({QStringLiteral("flash"), QLatin1String(station::UnitRecord::kPass), 1.5, QString(), {}});
    // Gives a mix of passing and failing records, so reports built from them have failures to
    // count.
    const bool bad = n % 5 == 3;
    r.steps.push_back({QStringLiteral("rx"),
                       QLatin1String(bad ? station::UnitRecord::kFail : station::UnitRecord::kPass), 2.0,
                       bad ? QStringLiteral("PER 9.1 % above 5 %") : QString(),
                       QJsonObject{{QStringLiteral("per"), bad ? 9.1 : 0.1 * (n % 7)},
                                   {QStringLiteral("rssi"), -40.5 - n % 9},
                                   {QStringLiteral("window_s"), 1.0004}}});
    return r;
}

// Opens in Append mode so the journal grows the way a station's does. Returns false if the file
// cannot be opened or the write is short.
bool appendLines(const QString& path, const QByteArray& lines) {
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(lines) == lines.size();
}

// Parses the journal with the station's own line reader, so it returns what the station would read
// back. A file that cannot be opened gives an empty list.
QList<QJsonObject> journalRecords(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? station::readRecordLines(f.readAll()).records : QList<QJsonObject>();
}

/// Short limits, so that a test sees a call end at its limit.
records::RecordDatabase::Limits shortLimits() {
    // A default-constructed Limits with only these three fields shortened; any other field keeps
    // its default.
    records::RecordDatabase::Limits l;
    l.login_ms = 1000;
    l.statement_ms = 1000;
    l.answer_grace_ms = 1000;
    return l;
}

/// Where the database stops answering: at the log-in (a server that never says a byte), or once the
/// client has sent the bytes of `trigger` (the server gets them, its answer is lost).
/// `uncommitted`: of the 7 records, those the server has not committed when it goes silent.
/// The sample records as the station's journal holds them.
QList<QJsonObject> sampleObjects() {
    // Gives the shared sample records, in the order sample_records::all returns them, as the JSON
    // objects the database is expected to hand back.
    QList<QJsonObject> out;
    for (const station::UnitRecord& r : sample_records::all())
        out << r.toJson();
    return out;
}

/// The rows of `unit_records` as text, in the order they came; times in UTC, whatever the server's zone.
const QString kRawRows = QStringLiteral(
    "SET TIME ZONE 'UTC'; SELECT id, station, fixture, unit, unit_from, time, result, first_failing_step, failure,"
    " seconds, retest, boot_loader, mac, steps, firmware FROM unit_records ORDER BY seq");

// The data rows shared by the three stuck-call tests. An empty trigger means the server is silent
// at the log-in. In the other rows the first three records are already synced before the silence,
// so "uncommitted" is 7 when nothing arrived, 4 when the insert reached the server but was never
// committed, and 0 when the COMMIT went through and only its answer was lost.
void silenceRows() {
    QTest::addColumn<QByteArray>("trigger");
    QTest::addColumn<qint64>("uncommitted");
    QTest::newRow("server silent at the log-in") << QByteArray() << qint64(7);
    QTest::newRow("answer lost mid-insert") << QByteArray("INSERT INTO unit_records") << qint64(4);
    QTest::newRow("answer lost at the commit") << QByteArray("COMMIT") << qint64(0);
}

} // namespace

// QtTest runs these slots in declaration order, calling init before each one and cleanup after it.
// The data slots feed their rows to the slot of the same name.
class TstRecords : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void roundTripAndNoDuplicates();
    void newerSchemaRefused();
    void wrongPasswordIsAClearError();
    void syncOutlivesAServerRestart();
    void linesWithoutIdsKeepTheirIds();
    void reportEqualFromFileAndDatabase();
    void storedFormatUnchanged();
    void readsRowsOfSchemaVersion1();
    void reportComputedByTheDatabase_data();
    void reportComputedByTheDatabase();
    void upgradeFromSchema1();
    void oneDayReadsThroughTheIndex();

    // The three data slots in this group all use silenceRows, so each stuck-call scenario is
    // checked for a silent log-in, a lost insert answer and a lost commit answer.
    void callEndsAtItsLimitWithoutAnswer_data();
    void callEndsAtItsLimitWithoutAnswer();
    void serverCancelsAStatementAtItsLimit();
    void destroyingReturnsAtOnceFromAStuckCall_data();
    void destroyingReturnsAtOnceFromAStuckCall();
    void workerLeftRunningEndsOnItsOwn_data();
    void workerLeftRunningEndsOnItsOwn();

private:
    /// A started sync through `proxy` whose worker is inside a call that gets no answer: at the log-in
    /// (no trigger), or once it sent `trigger` with the records that came after the first few. The
    /// journal's records in `expected`.
    void stuckSync(SilentProxy& proxy, const QString& db, const QByteArray& trigger, const RecordSync::Options& options,
                   std::unique_ptr<RecordSync>* sync, QList<QJsonObject>* expected);
    // Address of database db on the test server, reached directly without a proxy.
    station::DatabaseAddress address(const QString& db) const;
    // Reads every row of db through a new RecordDatabase connection, in the order select returns
    // them.
    QList<QJsonObject> rows(const QString& db);
    /// A new database holding the mixed records of a line (data/schema1_journal.jsonl), sent as a station
    /// sends them; the journal's path in `journal`.
    QString mixedDatabase(QString* journal);

    // One server for the whole run. It is started in initTestCase and restarted before each test,
    // so a test that stops it cannot affect the next one.
    std::unique_ptr<PgTestServer> m_server;
    // Replaced in init, so journals and their cursor files never carry over from one test to the
    // next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Fails rather than skips when the server binaries are missing, so a run without PostgreSQL cannot
// pass silently.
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

// Allows up to a minute, since a worker abandoned in a stuck call ends only when its own limit
// expires.
void TstRecords::cleanup() {
    // A worker some test left inside a call has ended: none outlives its test.
    QTRY_COMPARE_WITH_TIMEOUT(work::detachedRunning(), 0, 60000);
}

// Resets PGPASSWORD, because wrongPasswordIsAClearError changes it mid-test. m_server is null only
// when initTestCase failed, and then there is nothing to restart.
void TstRecords::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("PGPASSWORD", kPassword.toUtf8());
    QString error;
    if (m_server)
        QVERIFY2(m_server->restart(&error), qPrintable(error));
}

// No password field is set, so the password can only come from the environment. Passing the
// proxy's port instead of the server's routes the connection through a SilentProxy.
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

// On a failed open it warns and returns an empty list, and a failed select also gives an empty
// list. The caller's comparison then fails with a visible mismatch instead of crashing.
QList<QJsonObject> TstRecords::rows(const QString& db) {
    RecordDatabase d(address(db));
    QString error;
    if (!d.open(&error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return d.select(station::ReportFilter(), &error).value_or(QList<QJsonObject>());
}

// Six records go in: n = 0 to 3 on s1 and n = 4 and 5 on s2. The insert returns the count of rows
// it actually added, so resending the last four gives 0.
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
    // The cutoff is 08:00 plus 5 * 37 s, which is 08:03:05. Of the s2 records, n = 4 is at
    // 08:02:28.028 and falls before it, while n = 5 at 08:03:05.035 falls after it, so the count
    // is 1.
    f.since = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC).addSecs(5 * 37);
    QCOMPARE(d.select(f, &error)->size(), 1);
    // Opening a new database writes schema version 2 into the meta table.
    QCOMPARE(m_server->psql(QStringLiteral("SELECT value FROM vemo52x_meta WHERE key = 'schema_version'"), db),
             std::optional<QString>(QStringLiteral("2")));
    // Making the schema again finds it there.
    RecordDatabase again(address(db));
    QVERIFY2(again.open(&error), qPrintable(error));
}

// The first, scoped opening creates the schema at version 2; the meta row is then raised to 3
// behind the program's back.
void TstRecords::newerSchemaRefused() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    {
        RecordDatabase d(address(db));
        QString error;
        QVERIFY2(d.open(&error), qPrintable(error));
    }
    // Constructing a RecordDatabase does not connect, so this object is made before the update and
    // only opens afterwards.
    RecordDatabase d(address(db));
    QString error;
    QVERIFY(m_server->psql(QStringLiteral("UPDATE vemo52x_meta SET value = '3' WHERE key = 'schema_version'"), db));
    QVERIFY(!d.open(&error));
    QVERIFY2(error.contains(QStringLiteral("schema version 3, newer than this program knows (2)")), qPrintable(error));
    // A refused version leaves the object closed, not half open.
    QVERIFY(!d.isOpen());
}

// The wrong password is set before opening. The error must name the cause and the address, but
// must not echo the password it was given.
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
    // syncOnce fails, yet still reports the two journal records as pending, because counting them
    // needs no connection.
    QVERIFY(!RecordSync::syncOnce(journal, address(db), 100, &sent, &pending, &error));
    QCOMPARE(pending, qint64(2));
    qputenv("PGPASSWORD", kPassword.toUtf8());
    QVERIFY2(RecordSync::syncOnce(journal, address(db), 100, &sent, &pending, &error), qPrintable(error));
    QCOMPARE(sent, qint64(2));
    QCOMPARE(pending, qint64(0));
}

// Sends batches of three, so the first ten records take four inserts, and uses short waits so
// reconnect attempts come within the test's timeouts.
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
    // The sync is built with the journal path and the database address; no work happens until
    // start is called.
    RecordSync sync(journal, address(db), options);
    QCOMPARE(sync.state().pending, qint64(-1)); // the worker counts, not the owner's thread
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
    // Restarting the server brings it back on the same address, so the worker must reconnect
    // without help and send the seven records it is still holding.
    QVERIFY2(m_server->restart(&error), qPrintable(error));
    produce(15, 17);
    sync.recorded();
    sync.recorded();
    QTRY_COMPARE_WITH_TIMEOUT(sync.state().pending, qint64(0), 30000);
    QTRY_VERIFY(sync.state().connected);
    // All 17 records arrive exactly once and in journal order, despite the outage in the middle.
    QCOMPARE(rows(db), expected);
}

// The journal holds two records stripped of their id, a torn line cut off at a newline, and one
// normal record. Only three records are sent: the torn line is not.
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
    // A batch of 2 splits the three records over more than one insert.
    QVERIFY2(RecordSync::syncOnce(journal, address(db), 2, &sent, &pending, &error), qPrintable(error));
    QCOMPARE(sent, qint64(3));
    // A lost cursor sends everything again: the ids made for old lines are the same, so nothing doubles.
    QVERIFY(QFile::remove(JournalCursor(journal).cursorPath()));
    QVERIFY2(RecordSync::syncOnce(journal, address(db), 2, &sent, &pending, &error), qPrintable(error));
    QCOMPARE(sent, qint64(0));
    const QList<QJsonObject> back = rows(db);
    QCOMPARE(back.size(), 3);
    QCOMPARE(back[0].value(QStringLiteral("unit")).toString(), QStringLiteral("U0001"));
    // The first row read back is old_a, which the database now holds with a valid uuid even though
    // its journal line had none.
    QVERIFY(!QUuid(back[0].value(QStringLiteral("id")).toString()).isNull());
}

// Forty records: n % 31 gives units 0 to 30 and then 0 to 8 again, and the second pass is marked
// as retests, which makes 9. Station is s2 whenever n % 3 == 0.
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
    // Three reports must match as JSON text: one built from the journal, one from the rows read
    // back, and one the database computes itself.
    const station::StationReport a = station::makeReport(from_file);
    const station::StationReport b = station::makeReport(from_db);
    QCOMPARE(QJsonDocument(b.toJson()).toJson(), QJsonDocument(a.toJson()).toJson());
    RecordDatabase d(address(db));
    QVERIFY2(d.open(&error), qPrintable(error));
    const auto computed = d.report(station::ReportFilter(), &error);
    QVERIFY2(computed, qPrintable(error));
    QCOMPARE(QJsonDocument(computed->toJson()).toJson(), QJsonDocument(a.toJson()).toJson());
    QCOMPARE(a.units, 31);
    QCOMPARE(a.retests, 9);
}

// Returns an empty string on any failure, so callers only need to check that. The database is
// filled through syncOnce in batches of 64, and every line must leave the journal (pending 0).
QString TstRecords::mixedDatabase(QString* journal) {
    const QString db = m_server->newDatabase(kUser);
    *journal = m_dir->filePath("mixed.jsonl");
    // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(*journal);
    if (db.isEmpty() || !QFile::copy(QStringLiteral(VEMO_RECORDS_DATA "/schema1_journal.jsonl"), *journal))
        return QString();
    QString error;
    qint64 sent = 0;
    qint64 pending = 0;
    if (!RecordSync::syncOnce(*journal, address(db), 64, &sent, &pending, &error) || pending != 0) {
        qWarning("%s", qPrintable(error));
        return QString();
    }
    return db;
}

namespace {

// Builds the reference report straight from the journal lines. Lines that do not parse reach the
// callback as null and are counted as unreadable. The open result is not checked, so a missing
// file gives an empty report.
station::StationReport fileReport(const QString& journal, const station::ReportFilter& filter) {
    QFile f(journal);
    f.open(QIODevice::ReadOnly);
    station::ReportBuilder builder(filter);
    station::forEachRecordLine(f, [&](const QJsonObject* r) { r ? builder.add(*r) : builder.addUnreadable(); });
    return builder.finish();
}

// Reports are compared as JSON text, so a mismatch shows up field by field in the failure output.
QByteArray text(const station::StationReport& r) {
    return QJsonDocument(r.toJson()).toJson();
}

// Parses ISO 8601 text, with "Z" meaning UTC, and converts the result to UTC so filters compare
// independently of the local zone.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

} // namespace

// Empty strings leave a bound or the station unset. The last row's window lies after every record,
// so both reports must agree on an empty result.
void TstRecords::reportComputedByTheDatabase_data() {
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("until");
    QTest::addColumn<QString>("station");
    QTest::newRow("everything") << QString() << QString() << QString();
    QTest::newRow("one day") << "2026-05-05T00:00:00Z"
                             << "2026-05-06T00:00:00Z" << QString();
    QTest::newRow("one station") << QString() << QString() << "west";
    QTest::newRow("since, one station") << "2026-05-04T18:30:00Z" << QString() << "north";
    QTest::newRow("nothing in the window") << "2027-01-01T00:00:00Z"
                                           << "2027-01-02T00:00:00Z" << QString();
}

// For each filter, the database's own report must equal the one built from the same journal under
// the same filter.
void TstRecords::reportComputedByTheDatabase() {
    QFETCH(QString, since);
    QFETCH(QString, until);
    QFETCH(QString, station);
    QString journal;
    const QString db = mixedDatabase(&journal);
    QVERIFY(!db.isEmpty());
    station::ReportFilter filter;
    if (!since.isEmpty())
        filter.since = utc(qPrintable(since));
    if (!until.isEmpty())
        filter.until = utc(qPrintable(until));
    filter.station = station;
    RecordDatabase d(address(db));
    QString error;
    QVERIFY2(d.open(&error), qPrintable(error));
    const auto computed = d.report(filter, &error);
    QVERIFY2(computed, qPrintable(error));
    const station::StationReport expected = fileReport(journal, filter);
    QCOMPARE(text(*computed), text(expected));
    if (QTest::currentDataTag() == QByteArray("everything")) {
        // The set holds what the figures must get right, or the comparison proves little.
        QCOMPARE(expected.records, 300);
        QCOMPARE(expected.unreadable, 4);
        QVERIFY(expected.abandoned > 5);
        QVERIFY(expected.retests > 40);
        QCOMPARE(expected.failures.size(), std::size_t(5));
        QCOMPARE(expected.stations.size(), std::size_t(3));
        QCOMPARE(expected.firmware.size(), std::size_t(2));
        QCOMPARE(expected.figures.size(), std::size_t(3));
        QCOMPARE(expected.binName(), QStringLiteral("day"));
    }
}

// The dump is loaded first; the meta table must read 1 before anything in this program touches the
// database.
void TstRecords::upgradeFromSchema1() {
    // A database the program of schema 1 made and filled with the same records (pg_dump of it).
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    QString error;
    QVERIFY2(m_server->psqlFile(QStringLiteral(VEMO_RECORDS_DATA "/schema1.sql"), db, kUser, &error),
             qPrintable(error));
    QCOMPARE(m_server->psql(QStringLiteral("SELECT value FROM vemo52x_meta WHERE key = 'schema_version'"), db),
             std::optional<QString>(QStringLiteral("1")));
    // rows() opens the database, and opening is what runs the upgrade to version 2, so the version
    // check afterwards reads 2.
    const QList<QJsonObject> before = rows(db); // opening upgrades
    QCOMPARE(m_server->psql(QStringLiteral("SELECT value FROM vemo52x_meta WHERE key = 'schema_version'"), db),
             std::optional<QString>(QStringLiteral("2")));
    const QString journal = m_dir->filePath("schema1.jsonl");
    QVERIFY(QFile::copy(QStringLiteral(VEMO_RECORDS_DATA "/schema1_journal.jsonl"), journal));
    // The upgraded rows must read back exactly as the records of the journal the dump was filled
    // from.
    QCOMPARE(before, journalRecords(journal));
    RecordDatabase d(address(db));
    QVERIFY2(d.open(&error), qPrintable(error));
    const auto computed = d.report(station::ReportFilter(), &error);
    QVERIFY2(computed, qPrintable(error));
    QCOMPARE(text(*computed), text(fileReport(journal, station::ReportFilter())));
    // Records that come after the upgrade are counted as well.
    station::UnitRecord late = unit(1, QStringLiteral("east"));
    late.time = QDateTime(QDate(2026, 5, 7), QTime(9, 0), Qt::UTC);
    QCOMPARE(d.insert({late.toJson()}, &error), std::optional<int>(1));
    QVERIFY(appendLines(journal, late.toLine()));
    QCOMPARE(text(*d.report(station::ReportFilter(), &error)), text(fileReport(journal, station::ReportFilter())));
}

// The first, scoped opening only creates the schema; the rows are then written straight by SQL,
// far faster than inserting records one by one.
void TstRecords::oneDayReadsThroughTheIndex() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    {
        RecordDatabase d(address(db));
        QString error;
        QVERIFY2(d.open(&error), qPrintable(error));
    }
    // A year of a line's records, one every two minutes and a half.
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    QString error;
    // 210000 rows, one every 2.5 minutes, cover about 365 days from the start of 2025.
    QVERIFY2(m_server->psql(lineRowsSql(0, 210000, start, 150000), db, &error), qPrintable(error));
    for (const char* table : {"unit_records", "unit_figures"})
        QVERIFY(m_server->psql(QStringLiteral("VACUUM ANALYZE %1").arg(QLatin1String(table)), db));
    RecordDatabase d(address(db));
    QVERIFY2(d.open(&error), qPrintable(error));
    station::ReportFilter day;
    day.since = QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC);
    day.until = day.since->addDays(1);
    // Returns one pair per report query: the query's name and its plan text. There are seven of
    // them.
    const auto plans = d.explainReport(day, false, &error);
    QVERIFY2(plans, qPrintable(error));
    QCOMPARE(plans->size(), 7);
    for (const auto& plan : *plans) {
        // The day's rows are found through an index; no query reads a whole table.
        QVERIFY2(!plan.second.contains(QStringLiteral("Seq Scan")), qPrintable(plan.first + ":\n" + plan.second));
        QVERIFY2(plan.second.contains(QStringLiteral("unit_records_time")) ||
                     plan.second.contains(QStringLiteral("unit_figures_time")),
                 qPrintable(plan.first + ":\n" + plan.second));
    }
    const auto report = d.report(day, &error);
    QVERIFY2(report, qPrintable(error));
    // One day at one record every 2.5 minutes is 1440 / 2.5 = 576 records. A one-day window is
    // reported in hour bins.
    QCOMPARE(report->records, 576);
    QCOMPARE(report->binName(), QStringLiteral("hour"));
    QCOMPARE(report->over_time.size(), std::size_t(24 * 8));
}

// Every record written to the journal is also added to expected, so callers can check both the
// journal and the database against it.
void TstRecords::stuckSync(SilentProxy& proxy, const QString& db, const QByteArray& trigger,
                           const RecordSync::Options& options, std::unique_ptr<RecordSync>* sync,
                           QList<QJsonObject>* expected) {
    const QString journal = m_dir->filePath("records.jsonl");
    const auto produce = [&](int from, int to) {
        for (int n = from; n < to; ++n) {
            const station::UnitRecord r = unit(n);
            *expected << r.toJson();
            QVERIFY(appendLines(journal, r.toLine()));
        }
    };
    *sync = std::make_unique<RecordSync>(journal, RecordsAddress(m_server->host(), proxy.port(), db), options);
    RecordSync& s = **sync;
    // With no trigger the proxy is given port 0 instead of the server's, and the log-in gets no
    // reply. Seven records are written before start, and the function returns once the worker has
    // counted them and the proxy holds a connection that has gone unanswered.
    if (trigger.isEmpty()) {
        produce(0, 7);
        s.start();
        // Counted by the worker, which then waits for the server's first word.
        QTRY_COMPARE(s.state().pending, qint64(7));
        QTRY_VERIFY(proxy.unanswered() > 0);
        return;
    }
    // Three records are synced while the proxy still relays, so a connection is open before the
    // silence is armed. The four records after it are announced with recorded().
    produce(0, 3);
    s.start();
    QTRY_VERIFY_WITH_TIMEOUT(s.state().connected && s.state().pending == 0, 30000);
    proxy.goSilentAfter(trigger);
    produce(3, 7);
    for (int n = 3; n < 7; ++n)
        s.recorded();
    // Waits until the proxy has seen the trigger and stopped relaying, so the worker is inside a
    // call that will get no answer.
    QTRY_VERIFY_WITH_TIMEOUT(proxy.silent(), 30000);
}

void TstRecords::storedFormatUnchanged() {
    // The table, its indexes and its rows as the program has always made them (schema version 1): a
    // database made before and one made now hold the same. Schema version 2 only adds after them: the
    // generated column that checks a row's numbers and the index in each unit's time order.
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    RecordDatabase d(address(db));
    QString error;
    QVERIFY2(d.open(&error), qPrintable(error));
    // One line per column in column order: name, type, nullable and default, with '-' when a
    // column has no default.
    const auto columns =
        m_server->psql(QStringLiteral("SELECT string_agg(format('%s %s %s %s', column_name, data_type, is_nullable,"
                                      " coalesce(column_default, '-')), E'\\n' ORDER BY ordinal_position)"
                                      " FROM information_schema.columns WHERE table_name = 'unit_records'"),
                       db);
    QCOMPARE(columns, std::optional<QString>(QStringLiteral("seq bigint NO nextval('unit_records_seq_seq'::regclass)\n"
                                                            "id uuid NO -\n"
                                                            "station text NO ''::text\n"
                                                            "fixture integer NO 0\n"
                                                            "unit text NO ''::text\n"
                                                            "unit_from text NO ''::text\n"
                                                            "time timestamp with time zone YES -\n"
                                                            "result text NO -\n"
                                                            "first_failing_step text NO ''::text\n"
                                                            "failure text NO ''::text\n"
                                                            "seconds double precision NO 0\n"
                                                            "retest boolean NO false\n"
                                                            "boot_loader text NO ''::text\n"
                                                            "mac text NO ''::text\n"
                                                            "steps jsonb NO '[]'::jsonb\n"
                                                            "firmware jsonb NO '[]'::jsonb\n"
                                                            "readable boolean YES -")));
    // The index list is read before any rows go in, so it shows only what opening the database
    // created.
    const auto indexes =
        m_server->psql(QStringLiteral("SELECT string_agg(indexdef, E'\\n' ORDER BY indexname) FROM pg_indexes"
                                      " WHERE tablename = 'unit_records'"),
                       db);
    // All four sample records are new to the database, so the insert adds every one of them.
    QCOMPARE(d.insert(sampleObjects(), &error), std::optional<int>(4));
    // psql prints one row per line with '|' between fields. A NULL time prints as an empty field,
    // as in the last expected row.
    const auto rows = m_server->psql(kRawRows, db);
    QCOMPARE(indexes,
             std::optional<QString>(QStringLiteral(
                 "CREATE UNIQUE INDEX unit_records_pkey ON public.unit_records USING btree (id)\n"
                 "CREATE INDEX unit_records_seq ON public.unit_records USING btree (seq)\n"
                 "CREATE INDEX unit_records_station ON public.unit_records USING btree (station, \"time\")\n"
                 "CREATE INDEX unit_records_time ON public.unit_records USING btree (\"time\")\n"
                 "CREATE INDEX unit_records_unit ON public.unit_records USING btree (unit)\n"
                 "CREATE INDEX unit_records_unit_order ON public.unit_records USING btree (unit COLLATE \"C\", "
                 "\"time\" NULLS FIRST, seq) INCLUDE (result, station, readable)")));
    QCOMPARE(
        rows,
        std::optional<QString>(QStringLiteral(
            "6b0c1d2e-0000-4000-8000-000000000001|line-2|2|C0:FF:EE:00:00:01|mac|2026-03-04 "
            "05:06:07.089+00|FAIL|tx-2480|PER 9.1 % above 5 %|12.346|f|BL1|C0:FF:EE:00:00:01|[{\"step\": \"flash\", "
            "\"result\": \"pass\", \"seconds\": 3.25}, {\"per\": 0.3125, \"rssi\": -41.5, \"step\": \"rx-2402\", "
            "\"result\": \"pass\", \"seconds\": 1, \"expected\": 3200, \"received\": 3190}, {\"per\": 9.1, \"step\": "
            "\"tx-2480\", \"detail\": \"PER 9.1 % above 5 %\", \"result\": \"fail\", \"seconds\": 2.5}]|[{\"file\": "
            "\"boot.hex\", \"size\": 4096, \"crc32\": \"1234abcd\", \"address\": \"0x0\"}, {\"file\": \"app.bin\", "
            "\"size\": 100, \"crc32\": \"0000beef\", \"address\": \"0x20000\"}]\n"
            "6b0c1d2e-0000-4000-8000-000000000002|line-2|1|SN-0042|boot_loader_serial|2026-03-04 "
            "05:07:00+00|FAIL|verify|failed at \"5, read\"\n"
            "again|1.6|t|SN-0042||[{\"step\": \"flash\", \"result\": \"pass\", \"seconds\": 1.5}, {\"step\": "
            "\"verify\", \"detail\": \"failed at \\\"5, read\\\"\\nagain\", \"result\": \"fail\", \"seconds\": "
            "0.1}]|[{\"file\": \"fw, \\\"new\\\".hex\", \"size\": 65536, \"crc32\": \"ffffffff\", \"address\": "
            "\"0x1000\"}]\n"
            "6b0c1d2e-0000-4000-8000-000000000003||3|SN-0043||2026-12-31 "
            "23:59:59.999+00|ABANDONED|rf_mode|stopped|1.25|f|||[{\"step\": \"flash\", \"result\": \"pass\", "
            "\"seconds\": 1}, {\"step\": \"rf_mode\", \"detail\": \"stopped\", \"result\": \"abandoned\", \"seconds\": "
            "0.25}]|[]\n"
            "6b0c1d2e-0000-4000-8000-000000000004||0||||PASS|||0|f|||[]|[]")));
}

void TstRecords::readsRowsOfSchemaVersion1() {
    // A database that a program of schema version 1 made and filled, written here by hand as it did.
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    QString error;
    // SET ROLE makes the test user own the tables, as it would have if the old program had made
    // them. The fourth row has a NULL time.
    QVERIFY2(m_server->psql(
                 QStringLiteral(
                     "SET ROLE line;\n"
                     "CREATE TABLE vemo52x_meta (key text PRIMARY KEY, value text NOT NULL);\n"
                     "INSERT INTO vemo52x_meta VALUES ('schema_version', '1');\n"
                     "CREATE TABLE unit_records (seq bigserial NOT NULL, id uuid PRIMARY KEY, station text NOT NULL "
                     "DEFAULT '',\n"
                     " fixture integer NOT NULL DEFAULT 0, unit text NOT NULL DEFAULT '', unit_from text NOT NULL "
                     "DEFAULT '',\n"
                     " time timestamptz, result text NOT NULL, first_failing_step text NOT NULL DEFAULT '',\n"
                     " failure text NOT NULL DEFAULT '', seconds double precision NOT NULL DEFAULT 0,\n"
                     " retest boolean NOT NULL DEFAULT false, boot_loader text NOT NULL DEFAULT '', mac text NOT NULL "
                     "DEFAULT '',\n"
                     " steps jsonb NOT NULL DEFAULT '[]', firmware jsonb NOT NULL DEFAULT '[]');\n"
                     "CREATE INDEX unit_records_time ON unit_records (time);\n"
                     "CREATE INDEX unit_records_station ON unit_records (station, time);\n"
                     "CREATE INDEX unit_records_unit ON unit_records (unit);\n"
                     "CREATE INDEX unit_records_seq ON unit_records (seq);\n"
                     "INSERT INTO unit_records (id, station, fixture, unit, unit_from, time, result, "
                     "first_failing_step, failure,\n"
                     " seconds, retest, boot_loader, mac, steps, firmware) VALUES\n"
                     "('6b0c1d2e-0000-4000-8000-000000000001', 'line-2', 2, 'C0:FF:EE:00:00:01', 'mac',\n"
                     " '2026-03-04 05:06:07.089+00', 'FAIL', 'tx-2480', 'PER 9.1 % above 5 %', 12.346, false, 'BL1',\n"
                     " 'C0:FF:EE:00:00:01',\n"
                     " '[{\"step\": \"flash\", \"result\": \"pass\", \"seconds\": 3.25}, {\"per\": 0.3125, \"rssi\": "
                     "-41.5, \"step\": \"rx-2402\", \"result\": \"pass\", \"seconds\": 1, \"expected\": 3200, "
                     "\"received\": 3190}, {\"per\": 9.1, \"step\": \"tx-2480\", \"detail\": \"PER 9.1 % above 5 %\", "
                     "\"result\": \"fail\", \"seconds\": 2.5}]',\n"
                     " '[{\"file\": \"boot.hex\", \"size\": 4096, \"crc32\": \"1234abcd\", \"address\": \"0x0\"}, "
                     "{\"file\": \"app.bin\", \"size\": 100, \"crc32\": \"0000beef\", \"address\": \"0x20000\"}]'),\n"
                     "('6b0c1d2e-0000-4000-8000-000000000002', 'line-2', 1, 'SN-0042', 'boot_loader_serial',\n"
                     " '2026-03-04 05:07:00+00', 'FAIL', 'verify', E'failed at \"5, read\"\\nagain', 1.6, true, "
                     "'SN-0042', '',\n"
                     " '[{\"step\": \"flash\", \"result\": \"pass\", \"seconds\": 1.5}, {\"step\": \"verify\", "
                     "\"detail\": \"failed at \\\"5, read\\\"\\nagain\", \"result\": \"fail\", \"seconds\": 0.1}]',\n"
                     " '[{\"file\": \"fw, \\\"new\\\".hex\", \"size\": 65536, \"crc32\": \"ffffffff\", \"address\": "
                     "\"0x1000\"}]'),\n"
                     "('6b0c1d2e-0000-4000-8000-000000000003', '', 3, 'SN-0043', '', '2026-12-31 23:59:59.999+00', "
                     "'ABANDONED',\n"
                     " 'rf_mode', 'stopped', 1.25, false, '', '',\n"
                     " '[{\"step\": \"flash\", \"result\": \"pass\", \"seconds\": 1}, {\"step\": \"rf_mode\", "
                     "\"detail\": \"stopped\", \"result\": \"abandoned\", \"seconds\": 0.25}]',\n"
                     " '[]'),\n"
                     "('6b0c1d2e-0000-4000-8000-000000000004', '', 0, '', '', NULL, 'PASS', '', '', 0, false, '', '', "
                     "'[]', '[]');\n"),
                 db, &error),
             qPrintable(error));
    RecordDatabase d(address(db));
    // Opening a version-1 database upgrades it before select runs, so this also checks that the
    // upgrade keeps every row readable.
    QVERIFY2(d.open(&error), qPrintable(error));
    const auto back = d.select(station::ReportFilter(), &error);
    QVERIFY2(back, qPrintable(error));
    QList<QJsonObject> expected = sampleObjects();
    // A row without a time reads back without one.
    expected[3].remove(QStringLiteral("time"));
    QCOMPARE(*back, expected);
}

void TstRecords::callEndsAtItsLimitWithoutAnswer_data() {
    silenceRows();
}

// The empty-trigger row fails at open with a log-in error. The other rows open, and then the
// insert's answer is lost. In every row the error must name the limit and the proxy's port, and
// the object must end closed.
void TstRecords::callEndsAtItsLimitWithoutAnswer() {
    // The server's host acknowledges every packet: no TCP limit notices, only this side's own limit.
    QFETCH(QByteArray, trigger);
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    SilentProxy proxy(trigger.isEmpty() ? 0 : m_server->port());
    QVERIFY(proxy.listening());
    RecordDatabase d(RecordsAddress(m_server->host(), proxy.port(), db), shortLimits());
    QString error;
    if (trigger.isEmpty()) {
        QVERIFY(!d.open(&error));
        QVERIFY2(error.contains(QStringLiteral("cannot log in to")), qPrintable(error));
    } else {
        QVERIFY2(d.open(&error), qPrintable(error));
        proxy.goSilentAfter(trigger);
        // An empty optional means the insert failed, as opposed to adding zero rows.
        QCOMPARE(d.insert({unit(1).toJson(), unit(2).toJson()}, &error), std::optional<int>());
        QVERIFY2(error.contains(QStringLiteral("cannot write")), qPrintable(error));
        QVERIFY(proxy.silent());
    }
    QVERIFY2(error.contains(QStringLiteral("no answer within")), qPrintable(error));
    QVERIFY2(error.contains(QString::number(proxy.port())), qPrintable(error));
    QVERIFY(!d.isOpen());
    // Waits until the proxy sees no open connection, which shows the client let go of its socket
    // after giving up.
    QTRY_COMPARE(proxy.open(), 0); // the connection let go
}

void TstRecords::serverCancelsAStatementAtItsLimit() {
    // Another station's insert of the same records is on the server, uncommitted, its answer lost: an
    // insert of ours waits for its rows until the server's statement limit cancels it.
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    const QList<QJsonObject> batch{unit(1).toJson(), unit(2).toJson()};
    // This side waits long past the server's limit: the answer that comes is the server's.
    records::RecordDatabase::Limits limits = shortLimits();
    limits.answer_grace_ms = 60000;
    RecordDatabase d(address(db), limits);
    QString error;
    QVERIFY2(d.open(&error), qPrintable(error));

    auto proxy = std::make_unique<SilentProxy>(m_server->port());
    // The holder's statement limit is ten minutes, so the server will not cancel its insert during
    // the test.
    records::RecordDatabase::Limits patient;
    patient.statement_ms = 600000;
    RecordDatabase holder(RecordsAddress(m_server->host(), proxy->port(), db), patient);
    QVERIFY2(holder.open(&error), qPrintable(error));
    proxy->goSilentAfter("INSERT INTO unit_records");
    QString holder_error;
    // The holder's insert blocks in its own thread, because its answer is swallowed by the proxy.
    std::thread held([&] { holder.insert(batch, &holder_error); });
    // Its connection ends with the relay, and its transaction with it.
    auto release = qScopeGuard([&] {
        proxy.reset();
        held.join();
    });
    // One session left idle in transaction means the holder's insert ran on the server but never
    // committed. Its uncommitted rows block our insert of the same ids.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_server->psql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'idle in transaction'")),
        std::optional<QString>(QStringLiteral("1")), 30000);

    QCOMPARE(d.insert(batch, &error), std::optional<int>());
    QVERIFY2(error.contains(QStringLiteral("statement timeout")), qPrintable(error));
    // A statement timeout is an answer from the server, so the connection stays usable, unlike a
    // call that gets no answer at all.
    QVERIFY(d.isOpen()); // the server answered: the connection goes on

    release.dismiss();
    // Dropping the relay ends the holder's connection, so the server rolls back its transaction
    // and the holder's insert fails.
    proxy.reset();
    held.join();
    QVERIFY2(holder_error.contains(QStringLiteral("cannot write")), qPrintable(holder_error));
    // With the holder's rows rolled back, our same batch now goes in as two new rows.
    QCOMPARE(d.insert(batch, &error), std::optional<int>(2));
}

void TstRecords::destroyingReturnsAtOnceFromAStuckCall_data() {
    silenceRows();
}

void TstRecords::destroyingReturnsAtOnceFromAStuckCall() {
    QFETCH(QByteArray, trigger);
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    auto proxy = std::make_unique<SilentProxy>(trigger.isEmpty() ? 0 : m_server->port());
    QVERIFY(proxy->listening());
    QList<QJsonObject> expected;
    // The limits of the program: the worker would sit in its call for seconds.
    std::unique_ptr<RecordSync> sync;
    // Uses the program's default limits, so the worker's call would last for seconds. Destroying
    // the sync must not wait for it.
    stuckSync(*proxy, db, trigger, RecordSync::Options(), &sync, &expected);
    // A failed check inside stuckSync returns only from that helper, so the test stops here
    // instead of going on with a broken setup.
    QVERIFY(!QTest::currentTestFailed());
    QElapsedTimer t;
    t.start();
    sync.reset();
    const qint64 ms = t.elapsed();
    qInfo("destroying the sync took %lld ms", ms);
    // Under 100 ms shows that destruction abandoned the worker instead of waiting for its call to
    // end.
    QVERIFY2(ms < 100, qPrintable(QString::number(ms)));
    QCOMPARE(journalRecords(m_dir->filePath("records.jsonl")), expected);

    // The server answers again: every record reaches it once, in the journal's order.
    proxy.reset();
    QString error;
    qint64 sent = 0;
    qint64 pending = 0;
    QVERIFY2(RecordSync::syncOnce(m_dir->filePath("records.jsonl"), address(db), 100, &sent, &pending, &error),
             qPrintable(error));
    QFETCH(qint64, uncommitted);
    QCOMPARE(sent, uncommitted); // the rest went again and were known
    QCOMPARE(pending, qint64(0));
    QCOMPARE(rows(db), expected);
}

void TstRecords::workerLeftRunningEndsOnItsOwn_data() {
    silenceRows();
}

// With shortLimits, the abandoned worker's call ends after about a second. Exactly one detached
// worker must be counted before the reset, and none once it has ended.
void TstRecords::workerLeftRunningEndsOnItsOwn() {
    // The server stays silent all along: only the call's own limit ends it, and the worker then touches
    // only what it owns (the sanitizer build would stop at anything else).
    QFETCH(QByteArray, trigger);
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    SilentProxy proxy(trigger.isEmpty() ? 0 : m_server->port());
    QVERIFY(proxy.listening());
    RecordSync::Options options;
    options.limits = shortLimits();
    QList<QJsonObject> expected;
    std::unique_ptr<RecordSync> sync;
    stuckSync(proxy, db, trigger, options, &sync, &expected);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(work::detachedRunning(), 1);
    sync.reset();
    QTRY_COMPARE_WITH_TIMEOUT(work::detachedRunning(), 0, 60000);
    // The proxy never relayed again, so the worker ended by its own limit and not because an
    // answer came.
    QVERIFY(proxy.silent());
    QTRY_COMPARE(proxy.open(), 0); // it closed its connection on its way out
    QCOMPARE(journalRecords(m_dir->filePath("records.jsonl")), expected);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI, which is enough for the
// timers and sockets used here.
QTEST_GUILESS_MAIN(TstRecords)
#include "tst_records.moc"
