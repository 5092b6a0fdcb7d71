// Stations that send their records to a PostgreSQL server the test starts itself: a line into the
// database, the server away in the middle of it, two stations at once, a wrong password.
#include "pg_test_server.h"
#include "station_env.h"

#include <QtTest>

#include <memory>

namespace {

const QString kUser = QStringLiteral("station");
const QString kPassword = QStringLiteral("line-password-7");

/// The rows of the database as records, in the order they came.
QList<QJsonObject> rows(PgTestServer& server, const QString& db) {
    const auto text = server.psql(
        QStringLiteral("SELECT json_build_object('id', id, 'unit', unit, 'station', station, 'result', result) "
                       "FROM unit_records ORDER BY seq"),
        db);
    QList<QJsonObject> out;
    if (text)
        for (const QString& line : text->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << QJsonDocument::fromJson(line.toUtf8()).object();
    return out;
}

/// The same four fields of the record file's lines.
QList<QJsonObject> fileRows(const Station& s) {
    QList<QJsonObject> out;
    for (const QJsonObject& r : s.recordObjects())
        out << QJsonObject{{QStringLiteral("id"), r.value(QStringLiteral("id"))},
                           {QStringLiteral("unit"), r.value(QStringLiteral("unit"))},
                           {QStringLiteral("station"), r.value(QStringLiteral("station"))},
                           {QStringLiteral("result"), r.value(QStringLiteral("result"))}};
    return out;
}

/// The summary event of a station's JSON output.
QJsonObject summaryOf(const QString& out) {
    QJsonObject summary;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o.value(QStringLiteral("event")).toString() == QLatin1String("summary"))
            summary = o;
    }
    return summary;
}

} // namespace

class TstCliStationDb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void lineIntoTheDatabase();
    void serverAwayDuringTheLine();
    void twoStationsAtOnce();
    void wrongPasswordLineRunsOn();
    void passwordInThePlanRefused();

private:
    /// The plan of `s` with the station's name and the database.
    QString writePlan(Station& s, const QString& name, const QString& db);
    QStringList stationArgs(const QString& plan, int units) const;

    std::unique_ptr<PgTestServer> m_server;
};

void TstCliStationDb::initTestCase() {
    if (!PgTestServer::available())
        QFAIL("the PostgreSQL server is not installed: scripts/setup.sh installs it");
    m_server = std::make_unique<PgTestServer>();
    QString error;
    QVERIFY2(m_server->startWithRole(kUser, kPassword, &error), qPrintable(error));
}

void TstCliStationDb::init() {
    QString error;
    if (m_server)
        QVERIFY2(m_server->restart(&error), qPrintable(error));
}

QString TstCliStationDb::writePlan(Station& s, const QString& name, const QString& db) {
    QJsonObject plan = s.plan();
    plan.insert(QStringLiteral("station"), name);
    plan.insert(QStringLiteral("database"), m_server->uri(kUser, db));
    // Passwords come from libpq's places only.
    s.env.insert(QStringLiteral("PGPASSFILE"), QStringLiteral("/nonexistent/pgpass"));
    s.env.insert(QStringLiteral("PGPASSWORD"), kPassword);
    return s.writePlan(plan);
}

QStringList TstCliStationDb::stationArgs(const QString& plan, int units) const {
    return {QStringLiteral("station"),
            QStringLiteral("--simulate"),
            QStringLiteral("--json"),
            QStringLiteral("--plan"),
            plan,
            QStringLiteral("--units"),
            QString::number(units)};
}

void TstCliStationDb::lineIntoTheDatabase() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    Station s;
    s.setLine(10, 2, QStringLiteral("2:verify,5:rf"));
    const QString plan = writePlan(s, QStringLiteral("east-1"), db);
    QString out;
    QString err;
    QCOMPARE(s.run(stationArgs(plan, 10), &out, &err), 1); // two units failed
    QCOMPARE(s.recordObjects().size(), 10);
    // Every record once, in the record file's order, under the plan's station name.
    QCOMPARE(rows(*m_server, db), fileRows(s));
    QCOMPARE(rows(*m_server, db).first().value(QStringLiteral("station")).toString(), QStringLiteral("east-1"));
    const QJsonObject summary = summaryOf(out);
    QCOMPARE(summary.value(QStringLiteral("database_pending")).toInt(-1), 0);
    QVERIFY(!out.contains(kPassword) && !err.contains(kPassword));
    // Nothing pending: a sync has nothing to do.
    QCOMPARE(s.run({QStringLiteral("station"), QStringLiteral("sync"), QStringLiteral("--plan"), plan}, &out, &err), 0);
    QCOMPARE(rows(*m_server, db).size(), 10);
}

void TstCliStationDb::serverAwayDuringTheLine() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    Station s;
    s.setLine(14, 2, QString());
    const QString plan = writePlan(s, QStringLiteral("east-2"), db);
    QProcess p;
    s.start(p, stationArgs(plan, 14));
    QVERIFY(p.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(s.recordObjects().size() >= 3, 60000);
    QVERIFY(m_server->stop());
    // The line goes on without the server; its records wait in the file.
    QTRY_VERIFY_WITH_TIMEOUT(s.recordObjects().size() >= 9, 60000);
    QString error;
    QVERIFY2(m_server->restart(&error), qPrintable(error));
    QVERIFY(Station::waitEnded({&p}));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Which unit did not pass, if one did not.
    QVERIFY2(p.exitCode() == 0, qPrintable(QStringLiteral("exit %1\n").arg(p.exitCode()) +
                                           QString::fromUtf8(p.readAllStandardError()).right(1500) + out.right(1500)));
    QCOMPARE(s.recordObjects().size(), 14);
    // What the station could not send before it ended, a sync sends.
    QString sync_out;
    QCOMPARE(s.run({QStringLiteral("station"), QStringLiteral("sync"), QStringLiteral("--plan"), plan}, &sync_out), 0);
    QCOMPARE(rows(*m_server, db), fileRows(s));
    QVERIFY2(out.contains(QStringLiteral("database")), qPrintable(out));
}

void TstCliStationDb::twoStationsAtOnce() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    Station east;
    Station west;
    east.setLine(8, 2, QString());
    west.setLine(8, 2, QString());
    const QString east_plan = writePlan(east, QStringLiteral("east"), db);
    const QString west_plan = writePlan(west, QStringLiteral("west"), db);
    QProcess a;
    QProcess b;
    east.start(a, stationArgs(east_plan, 8));
    west.start(b, stationArgs(west_plan, 8));
    QVERIFY(a.waitForStarted(10000) && b.waitForStarted(10000));
    QVERIFY2(Station::waitEnded({&a, &b}),
             (a.readAllStandardError() + b.readAllStandardError()).right(2000).constData());
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    // A station gives its database worker a few seconds at the end; what a loaded machine leaves pending
    // then is sent by a sync, as on the line. Either way each record is there once, in its file's order.
    for (auto [s, p] : {std::pair<Station*, QProcess*>{&east, &a}, {&west, &b}}) {
        const QJsonObject summary = summaryOf(QString::fromUtf8(p->readAllStandardOutput()));
        QVERIFY2(summary.contains(QStringLiteral("database_pending")), qPrintable(QJsonDocument(summary).toJson()));
        if (summary.value(QStringLiteral("database_pending")).toInt() > 0)
            QCOMPARE(s->run({QStringLiteral("station"), QStringLiteral("sync"), QStringLiteral("--plan"),
                             s->dir.filePath(QStringLiteral("plan.json"))}),
                     0);
    }
    const QList<QJsonObject> all = rows(*m_server, db);
    QCOMPARE(all.size(), 16);
    // Each station's rows in its own file's order.
    for (Station* s : {&east, &west}) {
        const QList<QJsonObject> mine = fileRows(*s);
        QList<QJsonObject> in_db;
        for (const QJsonObject& r : all)
            if (r.value(QStringLiteral("station")) == mine.first().value(QStringLiteral("station")))
                in_db << r;
        QCOMPARE(in_db, mine);
    }
}

void TstCliStationDb::wrongPasswordLineRunsOn() {
    const QString db = m_server->newDatabase(kUser);
    QVERIFY(!db.isEmpty());
    Station s;
    s.setLine(4, 1, QString());
    const QString plan = writePlan(s, QStringLiteral("east-3"), db);
    s.env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("not-it-at-all"));
    QString out;
    QString err;
    QCOMPARE(s.run(stationArgs(plan, 4), &out, &err), 0);
    QCOMPARE(s.recordObjects().size(), 4);
    const QJsonObject summary = summaryOf(out);
    QCOMPARE(summary.value(QStringLiteral("database_pending")).toInt(), 4);
    QVERIFY2(summary.value(QStringLiteral("database_error"))
                 .toString()
                 .contains(QStringLiteral("password authentication failed")),
             qPrintable(out));
    QVERIFY(!out.contains(QStringLiteral("not-it-at-all")) && !err.contains(QStringLiteral("not-it-at-all")));
    // A sync with the wrong password says so and leaves the records pending.
    QCOMPARE(s.run({QStringLiteral("station"), QStringLiteral("sync"), QStringLiteral("--plan"), plan}, &out, &err), 1);
    QVERIFY2(err.contains(QStringLiteral("password authentication failed")), qPrintable(err));
    QVERIFY(rows(*m_server, db).isEmpty());
    s.env.insert(QStringLiteral("PGPASSWORD"), kPassword);
    QCOMPARE(s.run({QStringLiteral("station"), QStringLiteral("sync"), QStringLiteral("--plan"), plan}, &out, &err), 0);
    QCOMPARE(rows(*m_server, db), fileRows(s));
}

void TstCliStationDb::passwordInThePlanRefused() {
    Station s;
    s.setLine(2, 1, QString());
    QJsonObject plan = s.plan();
    plan.insert(QStringLiteral("database"), QStringLiteral("postgresql://station:hunter2@127.0.0.1:1/records"));
    QString out;
    QString err;
    QCOMPARE(s.run(stationArgs(s.writePlan(plan), 2), &out, &err), 2);
    QVERIFY2(err.contains(QStringLiteral("database")) && err.contains(QStringLiteral("password")), qPrintable(err));
    QVERIFY(!err.contains(QStringLiteral("hunter2")));
    QVERIFY(s.records().isEmpty());
}

QTEST_GUILESS_MAIN(TstCliStationDb)
#include "tst_cli_station_db.moc"
