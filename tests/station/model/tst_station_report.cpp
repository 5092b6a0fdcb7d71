#include "database_uri.h"
#include "station_report.h"
#include "unit_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace station;

namespace {

/// A record as the station writes it: `steps` as "name:result" or "name:result:per:rssi".
QJsonObject record(const QString& unit, const QString& time, const QStringList& steps, int fixture = 0,
                   const QString& station = QStringLiteral("s1"), double seconds = 30,
                   const QString& crc = QStringLiteral("1234abcd")) {
    UnitRecord r;
    r.unit = unit;
    r.station = station;
    r.fixture = fixture;
    r.time = QDateTime::fromString(time, Qt::ISODate);
    r.time.setTimeSpec(Qt::UTC);
    r.seconds = seconds;
    r.firmware.push_back({QStringLiteral("app.hex"), 0, 100, crc.toUInt(nullptr, 16)});
    for (const QString& s : steps) {
        const QStringList p = s.split(QLatin1Char(':'));
        QJsonObject figures;
        if (p.size() > 2)
            figures.insert(QStringLiteral("per"), p[2].toDouble());
        if (p.size() > 3)
            figures.insert(QStringLiteral("rssi"), p[3].toDouble());
        r.steps.push_back({p[0], p[1], 1, p[1] == QLatin1String("pass") ? QString() : QStringLiteral("why"), figures});
    }
    return r.toJson();
}

} // namespace

class TstStationReport : public QObject {
    Q_OBJECT
private slots:
    void yieldsAndRetests();
    void paretoMostFirst();
    void figuresPercentiles_data();
    void figuresPercentiles();
    void paceByStationAndFixture();
    void filterSelects_data();
    void filterSelects();
    void emptyReport();
    void databaseUri_data();
    void databaseUri();
};

void TstStationReport::yieldsAndRetests() {
    // A passes at once; B fails, then passes on its retest; C fails twice; D passes.
    const QList<QJsonObject> records{
        record("A", "2026-05-01T08:00:00", {"flash:pass", "rx:pass"}),
        record("B", "2026-05-01T08:01:00", {"flash:pass", "rx:fail"}),
        record("C", "2026-05-01T08:02:00", {"flash:fail"}),
        record("B", "2026-05-01T08:03:00", {"flash:pass", "rx:pass"}),
        record("C", "2026-05-01T08:04:00", {"flash:pass", "verify:fail"}),
        record("D", "2026-05-01T08:05:00", {"flash:pass"}),
    };
    const StationReport r = makeReport(records);
    QCOMPARE(r.records, 6);
    QCOMPARE(r.units, 4);
    QCOMPARE(r.first_pass, 2);
    QCOMPARE(r.final_pass, 3);
    QCOMPARE(r.retests, 2);
    QCOMPARE(r.firstPassYield(), 50.0);
    QCOMPARE(r.finalYield(), 75.0);
    // A unit's first record is its earliest, whatever order the records come in.
    QList<QJsonObject> shuffled = records;
    std::reverse(shuffled.begin(), shuffled.end());
    QCOMPARE(makeReport(shuffled).toJson(), r.toJson());
}

void TstStationReport::paretoMostFirst() {
    const StationReport r = makeReport({
        record("A", "2026-05-01T08:00:00", {"flash:pass", "rx:fail"}),
        record("B", "2026-05-01T08:01:00", {"flash:fail"}),
        record("C", "2026-05-01T08:02:00", {"flash:pass", "rx:fail"}),
        record("D", "2026-05-01T08:03:00", {"flash:pass", "verify:fail", "rx:fail"}),
        record("E", "2026-05-01T08:04:00", {"flash:pass", "rx:fail"}),
    });
    QCOMPARE(r.failures.size(), std::size_t(3));
    QCOMPARE(r.failures[0].step, QStringLiteral("rx"));
    QCOMPARE(r.failures[0].count, 3);
    // Equal counts keep the steps' name order.
    QCOMPARE(r.failures[1].step, QStringLiteral("flash"));
    QCOMPARE(r.failures[2].step, QStringLiteral("verify"));
}

void TstStationReport::figuresPercentiles_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("p5");
    QTest::addColumn<double>("p95");
    QTest::newRow("one") << QList<double>{2.5} << 2.5 << 2.5 << 2.5;
    QTest::newRow("two, between") << QList<double>{1, 3} << 2.0 << 1.1 << 2.9;
    QTest::newRow("eleven, in any order") << QList<double>{10, 0, 9, 1, 8, 2, 7, 3, 6, 4, 5} << 5.0 << 0.5 << 9.5;
}

void TstStationReport::figuresPercentiles() {
    QFETCH(QList<double>, values);
    QList<QJsonObject> records;
    for (int i = 0; i < values.size(); ++i)
        records << record(QStringLiteral("U%1").arg(i),
                          QStringLiteral("2026-05-01T08:%1:00").arg(i, 2, 10, QLatin1Char('0')),
                          {QStringLiteral("rx:pass:%1:%2").arg(values[i]).arg(-40 - values[i])});
    const StationReport r = makeReport(records);
    QCOMPARE(r.figures.size(), std::size_t(2));
    const StationReport::Figure& per = r.figures[0];
    QCOMPARE(per.test, QStringLiteral("rx"));
    QCOMPARE(per.figure, QStringLiteral("per"));
    QCOMPARE(per.count, values.size());
    QTEST(per.median, "median");
    QTEST(per.p5, "p5");
    QTEST(per.p95, "p95");
    QCOMPARE(r.figures[1].figure, QStringLiteral("rssi"));
    QFETCH(double, median);
    QCOMPARE(r.figures[1].median, -40 - median);
}

void TstStationReport::paceByStationAndFixture() {
    // Fixture 0 of s1: three units in 30 minutes (the last one's 60 s included); s2 one unit.
    const StationReport r = makeReport({
        record("A", "2026-05-01T08:00:00", {"flash:pass"}, 0, "s1", 60),
        record("B", "2026-05-01T08:14:00", {"flash:pass"}, 0, "s1", 60),
        record("C", "2026-05-01T08:29:00", {"flash:pass"}, 0, "s1", 60),
        record("D", "2026-05-01T08:00:00", {"flash:pass"}, 1, "s1", 60),
        record("E", "2026-05-01T09:00:00", {"flash:pass"}, 0, "s2", 36, "0badc0de"),
    });
    QCOMPARE(r.pace.size(), std::size_t(3));
    QCOMPARE(r.pace[0].station, QStringLiteral("s1"));
    QCOMPARE(r.pace[0].fixture, 0);
    QCOMPARE(r.pace[0].units, 3);
    QCOMPARE(r.pace[0].hours, 0.5);
    QCOMPARE(r.pace[0].per_hour, 6.0);
    QCOMPARE(r.pace[2].station, QStringLiteral("s2"));
    QCOMPARE(r.pace[2].per_hour, 100.0);
    QCOMPARE(r.firmware.size(), std::size_t(2));
    QCOMPARE(r.firmware[0].crc32, QStringLiteral("0badc0de"));
    QCOMPARE(r.firmware[1].units, 4);
    QCOMPARE(r.hourly.size(), std::size_t(2));
    QCOMPARE(r.hourly[0].start, QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC));
    QCOMPARE(r.hourly[0].units, 4);
}

void TstStationReport::filterSelects_data() {
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("until");
    QTest::addColumn<QString>("station");
    QTest::addColumn<int>("records");
    QTest::newRow("everything") << QString() << QString() << QString() << 4;
    QTest::newRow("since, inclusive") << "2026-05-01T09:00:00Z" << QString() << QString() << 2;
    QTest::newRow("until, exclusive") << QString() << "2026-05-01T09:00:00Z" << QString() << 2;
    QTest::newRow("one station") << QString() << QString() << "s2" << 1;
    QTest::newRow("all three") << "2026-05-01T08:30:00Z"
                               << "2026-05-01T09:00:00Z"
                               << "s1" << 1;
}

void TstStationReport::filterSelects() {
    QFETCH(QString, since);
    QFETCH(QString, until);
    QFETCH(QString, station);
    const QList<QJsonObject> records{
        record("A", "2026-05-01T08:00:00", {"flash:pass"}),
        record("B", "2026-05-01T08:59:59.999", {"flash:pass"}),
        record("C", "2026-05-01T09:00:00", {"flash:pass"}),
        record("D", "2026-05-01T10:00:00", {"flash:pass"}, 0, "s2"),
    };
    ReportFilter f;
    if (!since.isEmpty())
        f.since = QDateTime::fromString(since, Qt::ISODate);
    if (!until.isEmpty())
        f.until = QDateTime::fromString(until, Qt::ISODate);
    f.station = station;
    QTEST(makeReport(records, f).records, "records");
}

void TstStationReport::emptyReport() {
    const StationReport r = makeReport({});
    QCOMPARE(r.units, 0);
    QCOMPARE(r.firstPassYield(), 0.0);
    QVERIFY(r.toText().startsWith(QStringLiteral("units 0")));
    QCOMPARE(r.toJson().value(QStringLiteral("failures")).toArray().size(), 0);
}

void TstStationReport::databaseUri_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text"); ///< the address read back, or a word of the reason
    QTest::newRow("full") << "postgresql://line@db.factory:5433/records" << true
                          << "postgresql://line@db.factory:5433/records";
    QTest::newRow("default port") << "postgresql://line@db/records" << true << "postgresql://line@db:5432/records";
    QTest::newRow("short scheme") << "postgres://u@h:1/d" << true << "postgresql://u@h:1/d";
    QTest::newRow("password") << "postgresql://line:secret@db/records" << false << "password";
    QTest::newRow("empty password") << "postgresql://line:@db/records" << false << "password";
    QTest::newRow("no database") << "postgresql://line@db:5432" << false << "database name";
    QTest::newRow("other scheme") << "mysql://line@db/records" << false << "PostgreSQL";
    QTest::newRow("options") << "postgresql://line@db/records?sslmode=disable" << false << "options";
    QTest::newRow("port out of range") << "postgresql://line@db:70000/records" << false << "address";
}

void TstStationReport::databaseUri() {
    QFETCH(QString, uri);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QString reason;
    const auto a = parseDatabaseUri(uri, &reason);
    QCOMPARE(bool(a), ok);
    if (a)
        QCOMPARE(a->text(), text);
    else
        QVERIFY2(reason.contains(text), qPrintable(reason));
    // A reason never repeats the password.
    QVERIFY(!reason.contains(QStringLiteral("secret")));
}

QTEST_GUILESS_MAIN(TstStationReport)
#include "tst_station_report.moc"
