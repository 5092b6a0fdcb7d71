/*
 * Checks how station reports are built from JSON unit records: yields, retests, failure Pareto,
 * figure percentiles, pace, time bins, filters and the treatment of abandoned or out-of-range
 * records. Records are made by one helper that writes a UnitRecord to JSON, so the report reads
 * the same form the station stores. Further cases stream record lines from a device in blocks and
 * parse database addresses. Each case calls makeReport, optionally with a filter, and compares the
 * report's fields or its text and JSON forms.
 */
#include "database_uri.h"
#include "record_stream.h"
#include "station_report.h"
#include "unit_record.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace station;

namespace {

/// A record as the station writes it: `steps` as "name:result" or "name:result:per:rssi".
QJsonObject record(const QString& unit, const QString& time, const QStringList& steps, int fixture = 0,
                   const QString& station = QStringLiteral("s1"), double seconds = 30,
                   const QString& crc = QStringLiteral("1234abcd")) {
    // Steps are split at ':' into name, result and then optional PER and RSSI; any result other
    // than "pass" gets the detail "why".
    UnitRecord r;
    r.unit = unit;
    r.station = station;
    r.fixture = fixture;
    r.time = QDateTime::fromString(time, Qt::ISODate);
    // A time written without a zone is read as UTC, so every record falls in UTC hour bins.
    r.time.setTimeSpec(Qt::UTC);
    r.seconds = seconds;
    // The CRC text is read as hex, giving the number the record prints back as eight hex digits.
    r.firmware.push_back({QStringLiteral("app.hex"), 0, 100, crc.toUInt(nullptr, 16)});
    for (const QString& s : steps) {
        const QStringList p = s.split(QLatin1Char(':'));
        QJsonObject figures;
        if (p.size() > 2)
            figures.insert(QStringLiteral("per"), p[2].toDouble());
        if (p.size() > 3)
            figures.insert(QStringLiteral("rssi"), p[3].toDouble());
        // Each step is given one second; only its result and figures matter to these cases.
        r.steps.push_back({p[0], p[1], 1, p[1] == QLatin1String("pass") ? QString() : QStringLiteral("why"), figures});
    }
    return r.toJson();
}

} // namespace

// Slots ending in _data fill Qt Test's row table for the slot of the same name.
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
    void timesInEveryForm_data();
    void timesInEveryForm();
    void abandonedAreNoFailures();
    void numbersOutOfRangeAreUnreadable_data();
    void numbersOutOfRangeAreUnreadable();
    void binsFromTheWindow_data();
    void binsFromTheWindow();
    void stationsToldApart();
    void fileReadInBlocks_data();
    void fileReadInBlocks();
    void databaseUri_data();
    void databaseUri();
};

// Worked counts: units A, B, C, D are 4 of 6 records. First records passing are A and D, giving 2
// and a first-pass yield of 2/4 = 50 %. Last records passing are A, B and D, giving 3 and a final
// yield of 75 %. Retests are 6 − 4 = 2.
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
    // Reversing the input must give an identical JSON report, so earliest and latest are decided
    // by time and not by position.
    QCOMPARE(makeReport(shuffled).toJson(), r.toJson());
}

// Only the first failing step of a record is counted: D fails "verify" before "rx", so "rx" gets
// A, C and E (3), "flash" gets B and "verify" gets D.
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

// Percentiles interpolate between the sorted values at position p × (n − 1).
void TstStationReport::figuresPercentiles_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("p5");
    QTest::addColumn<double>("p95");
    QTest::newRow("one") << QList<double>{2.5} << 2.5 << 2.5 << 2.5;
    // For {1, 3}, p5 sits at 0.05 × 1 = 0.05 of the way from 1 to 3: 1 + 0.1 = 1.1; p95 is 2.9 and
    // the median 2.
    QTest::newRow("two, between") << QList<double>{1, 3} << 2.0 << 1.1 << 2.9;
    // Eleven values 0 … 10 sorted: p5 at position 0.5 gives 0.5, p95 at 9.5 gives 9.5, and the
    // median is the sixth, 5.
    QTest::newRow("eleven, in any order") << QList<double>{10, 0, 9, 1, 8, 2, 7, 3, 6, 4, 5} << 5.0 << 0.5 << 9.5;
}

// Builds one receive record per value, with RSSI set to −40 minus that value, and checks the two
// figures the report computes for the test.
void TstStationReport::figuresPercentiles() {
    QFETCH(QList<double>, values);
    QList<QJsonObject> records;
    for (int i = 0; i < values.size(); ++i)
        records << record(QStringLiteral("U%1").arg(i),
                          QStringLiteral("2026-05-01T08:%1:00").arg(i, 2, 10, QLatin1Char('0')),
                          {QStringLiteral("rx:pass:%1:%2").arg(values[i]).arg(-40 - values[i])});
    const StationReport r = makeReport(records);
    // PER comes before RSSI, one entry for each figure of the "rx" test.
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
    // Since RSSI is −40 − PER for every record, its median must be −40 minus the PER median.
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
    // The first start at 08:00 to the last start at 08:29 plus its 60 seconds ends at 08:30: 0.5
    // hours, so 3 / 0.5 = 6 units per hour.
    QCOMPARE(r.pace[0].hours, 0.5);
    QCOMPARE(r.pace[0].per_hour, 6.0);
    QCOMPARE(r.pace[2].station, QStringLiteral("s2"));
    // A single unit of 36 seconds spans 0.01 hours, which gives 100 per hour.
    QCOMPARE(r.pace[2].per_hour, 100.0);
    QCOMPARE(r.firmware.size(), std::size_t(2));
    // Five records carry two distinct CRCs; the one carried by E alone is expected first.
    QCOMPARE(r.firmware[0].crc32, QStringLiteral("0badc0de"));
    QCOMPARE(r.firmware[1].units, 4);
    // One hour bin per station: s1's four units in the 08:00 hour, and s2's one in the 09:00 hour.
    QCOMPARE(r.over_time.size(), std::size_t(2));
    QCOMPARE(r.over_time[0].start, QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC));
    QCOMPARE(r.over_time[0].units, 4);
}

// Each row is a filter and the number of the four records it must keep.
void TstStationReport::filterSelects_data() {
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("until");
    QTest::addColumn<QString>("station");
    QTest::addColumn<int>("records");
    QTest::newRow("everything") << QString() << QString() << QString() << 4;
    // Since is inclusive, so C at exactly 09:00 is kept along with D.
    QTest::newRow("since, inclusive") << "2026-05-01T09:00:00Z" << QString() << QString() << 2;
    // Until is exclusive: B at one millisecond before 09:00 is kept, C is not.
    QTest::newRow("until, exclusive") << QString() << "2026-05-01T09:00:00Z" << QString() << 2;
    QTest::newRow("one station") << QString() << QString() << "s2" << 1;
    // The window keeps B and C's hour boundary excludes C; the station then drops nothing more,
    // leaving B.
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
    // Empty row fields leave the filter's bound unset, meaning no limit on that side.
    ReportFilter f;
    if (!since.isEmpty())
        f.since = QDateTime::fromString(since, Qt::ISODate);
    if (!until.isEmpty())
        f.until = QDateTime::fromString(until, Qt::ISODate);
    f.station = station;
    QTEST(makeReport(records, f).records, "records");
}

// The record's time is replaced with each form; valid ones must land in the hour bin given,
// invalid ones in none.
void TstStationReport::timesInEveryForm_data() {
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("hour"); ///< of its bin; empty: no time
    QTest::newRow("as written") << "2026-05-01T08:59:59.999Z"
                                << "2026-05-01T08:00:00Z";
    QTest::newRow("a leap day") << "2024-02-29T23:00:00.000Z"
                                << "2024-02-29T23:00:00Z";
    QTest::newRow("without ms") << "2026-05-01T08:30:00Z"
                                << "2026-05-01T08:00:00Z";
    // An offset is converted to UTC: 10:30 at +02:00 falls in the 08:00 UTC hour.
    QTest::newRow("another zone") << "2026-05-01T10:30:00.000+02:00"
                                  << "2026-05-01T08:00:00Z";
    QTest::newRow("no zone: UTC") << "2026-05-01T08:30:00.000"
                                  << "2026-05-01T08:00:00Z";
    // Day and hour values outside the calendar must make the time unreadable, not roll over into
    // the next day.
    QTest::newRow("no such day") << "2026-02-30T08:30:00.000Z" << QString();
    QTest::newRow("no such hour") << "2026-05-01T25:30:00.000Z" << QString();
    QTest::newRow("not a time") << "yesterday" << QString();
}

// Sets the record's time field directly and checks the bin that results.
void TstStationReport::timesInEveryForm() {
    QFETCH(QString, time);
    QFETCH(QString, hour);
    QJsonObject r = record("A", "2026-05-01T08:00:00", {"flash:pass"});
    r.insert(QStringLiteral("time"), time);
    const StationReport rep = makeReport({r});
    // A record whose time cannot be read still counts as a unit; only its bin is missing.
    QCOMPARE(rep.units, 1);
    if (hour.isEmpty()) {
        QVERIFY(rep.over_time.empty());
        return;
    }
    QCOMPARE(rep.over_time.size(), std::size_t(1));
    QCOMPARE(rep.over_time[0].start.toString(Qt::ISODate), hour);
}

// An empty list must give zero yields without dividing by zero, and a JSON report with an empty
// failure list.
void TstStationReport::emptyReport() {
    const StationReport r = makeReport({});
    QCOMPARE(r.units, 0);
    QCOMPARE(r.firstPassYield(), 0.0);
    QVERIFY(r.toText().startsWith(QStringLiteral("units 0")));
    QCOMPARE(r.toJson().value(QStringLiteral("failures")).toArray().size(), 0);
}

void TstStationReport::abandonedAreNoFailures() {
    // B is stopped by the operator, then tested and passes; C is stopped and never comes back.
    const StationReport r = makeReport({
        record("A", "2026-05-01T08:00:00", {"flash:pass", "rx:pass:1:-50"}),
        record("B", "2026-05-01T08:01:00", {"flash:pass", "rx:abandoned:7:-70"}),
        record("C", "2026-05-01T08:02:00", {"flash:abandoned"}),
        record("B", "2026-05-01T08:03:00", {"flash:pass", "rx:pass:3:-52"}),
        record("D", "2026-05-01T08:04:00", {"flash:pass", "rx:fail:9:-60"}),
    });
    QCOMPARE(r.records, 5);
    QCOMPARE(r.abandoned, 2);
    // C has only an abandoned record, so it is no unit; A, B and D are.
    QCOMPARE(r.units, 3);
    // B's abandoned record is passed over, so its first counted record passes; D fails, leaving A
    // and B.
    QCOMPARE(r.first_pass, 2);
    QCOMPARE(r.final_pass, 2);
    // B's abandoned attempt does not make its later pass a retest.
    QCOMPARE(r.retests, 0);
    QCOMPARE(r.failures.size(), std::size_t(1));
    QCOMPARE(r.failures[0].step, QStringLiteral("rx"));
    // The stopped test's figures are no measurement.
    QCOMPARE(r.figures[0].count, 3);
    // The PER values counted are 1, 3 and 9, whose median is 3; the 7 of the abandoned step is
    // left out.
    QCOMPARE(r.figures[0].median, 3.0);
    // The hour bin counts only the three records that are not abandoned.
    QCOMPARE(r.over_time.front().units, 3);
    QVERIFY(r.toText().contains(QStringLiteral("abandoned 2")));
    QCOMPARE(r.toJson().value(QStringLiteral("abandoned")).toInt(), 2);
}

// Each row sets one number in a record, or in its receive step, and says whether the record stays
// readable.
void TstStationReport::numbersOutOfRangeAreUnreadable_data() {
    QTest::addColumn<QString>("path"); ///< "key" of the record, or "steps.key" of its step
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("readable");
    QTest::newRow("seconds 1e300") << "seconds" << 1e300 << false;
    QTest::newRow("negative seconds") << "seconds" << -0.5 << false;
    QTest::newRow("a day of seconds") << "seconds" << 86400.0 << true;
    QTest::newRow("fixture -1") << "fixture" << -1.0 << false;
    QTest::newRow("fixture 1e300") << "fixture" << 1e300 << false;
    QTest::newRow("step seconds -1e300") << "steps.seconds" << -1e300 << false;
    QTest::newRow("PER 1e300") << "steps.per" << 1e300 << false;
    QTest::newRow("PER 100 %") << "steps.per" << 100.0 << true;
    QTest::newRow("PER below 0") << "steps.per" << -0.01 << false;
    QTest::newRow("RSSI -1e300") << "steps.rssi" << -1e300 << false;
    QTest::newRow("RSSI -120 dBm") << "steps.rssi" << -120.0 << true;
}

void TstStationReport::numbersOutOfRangeAreUnreadable() {
    QFETCH(QString, path);
    QFETCH(double, value);
    QFETCH(bool, readable);
    // Fixture 1 at 08:01, so if the record stays readable it forms its own pace entry next to A's
    // fixture 0.
    QJsonObject odd = record("B", "2026-05-01T08:01:00", {"flash:pass", "rx:pass:1:-50"}, 1, "s1", 30);
    if (path.startsWith(QStringLiteral("steps."))) {
        QJsonArray steps = odd.value(QStringLiteral("steps")).toArray();
        QJsonObject rx = steps[1].toObject();
        // The part after "steps." names the field to overwrite in the receive step.
        rx.insert(path.mid(6), value);
        steps[1] = rx;
        odd.insert(QStringLiteral("steps"), steps);
    } else {
        odd.insert(path, value);
    }
    // The range check alone must agree with the row before the report is built.
    QCOMPARE(valuesInRange(odd), readable);
    const StationReport r = makeReport({record("A", "2026-05-01T08:00:00", {"flash:pass"}), odd});
    QCOMPARE(r.records, 2);
    // An unreadable record still counts among the records but adds no unit and is reported as
    // unreadable.
    QCOMPARE(r.unreadable, readable ? 0 : 1);
    QCOMPARE(r.units, readable ? 2 : 1);
    // What is left out leaves no trace in the figures: no pace of 1e300 seconds, no negative hours.
    for (const StationReport::Pace& p : r.pace) {
        QVERIFY(p.hours >= 0 && p.hours <= 24);
        QVERIFY(std::isfinite(p.per_hour));
    }
    if (!readable)
        QVERIFY(r.toText().contains(QStringLiteral("unreadable 1")));
}

// The bin size is chosen from the length of the filter window, or from the span of the records
// when no window is given.
void TstStationReport::binsFromTheWindow_data() {
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("until");
    QTest::addColumn<QString>("bin");
    QTest::addColumn<QStringList>("starts"); ///< of the bins that hold records
    // Records at 2026-05-01 08:10, 09:20, 2026-05-02 23:59 and 2026-05-13 10:00 (a Wednesday).
    QTest::newRow("a day: hours") << "2026-05-01T00:00:00Z"
                                  << "2026-05-02T00:00:00Z"
                                  << "hour" << QStringList{"2026-05-01T08:00:00Z", "2026-05-01T09:00:00Z"};
    QTest::newRow("two weeks: days") << "2026-05-01T00:00:00Z"
                                     << "2026-05-15T00:00:00Z"
                                     << "day"
                                     << QStringList{"2026-05-01T00:00:00Z", "2026-05-02T00:00:00Z",
                                                    "2026-05-13T00:00:00Z"};
    // A year's window gives week bins starting on Mondays; the first three records share one week,
    // the last lies two weeks on.
    QTest::newRow("a year: weeks from Monday") << "2026-01-01T00:00:00Z"
                                               << "2027-01-01T00:00:00Z"
                                               << "week" << QStringList{"2026-04-27T00:00:00Z", "2026-05-11T00:00:00Z"};
    // With no window, the records span about twelve days, the same choice of day bins as the
    // two-week window.
    QTest::newRow("open window: the records' span")
        << QString() << QString() << "day"
        << QStringList{"2026-05-01T00:00:00Z", "2026-05-02T00:00:00Z", "2026-05-13T00:00:00Z"};
}

void TstStationReport::binsFromTheWindow() {
    QFETCH(QString, since);
    QFETCH(QString, until);
    QFETCH(QStringList, starts);
    ReportFilter f;
    if (!since.isEmpty())
        f.since = QDateTime::fromString(since, Qt::ISODate);
    if (!until.isEmpty())
        f.until = QDateTime::fromString(until, Qt::ISODate);
    const StationReport r = makeReport(
        {record("A", "2026-05-01T08:10:00", {"flash:pass"}), record("B", "2026-05-01T09:20:00", {"flash:fail"}),
         record("C", "2026-05-02T23:59:00", {"flash:pass"}), record("D", "2026-05-13T10:00:00", {"flash:pass"})},
        f);
    // The name of the chosen bin size is also what the JSON report carries.
    QTEST(r.binName(), "bin");
    QStringList got;
    for (const StationReport::Bin& b : r.over_time)
        got << b.start.toString(Qt::ISODate);
    QCOMPARE(got, starts);
    int units = 0;
    for (const StationReport::Bin& b : r.over_time)
        units += b.units;
    // Every record here is readable and none is abandoned, so the bins together hold all of them.
    QCOMPARE(units, r.records);
    QCOMPARE(r.toJson().value(QStringLiteral("bin")).toString(), r.binName());
}

// Records from two stations get a summary each and separate time bins even within the same hour.
void TstStationReport::stationsToldApart() {
    const StationReport r = makeReport({
        record("A", "2026-05-01T08:00:00", {"flash:pass"}, 0, "east"),
        record("B", "2026-05-01T08:10:00", {"flash:fail"}, 0, "west"),
        record("C", "2026-05-01T08:20:00", {"flash:pass"}, 0, "west"),
    });
    QCOMPARE(r.stations.size(), std::size_t(2));
    // Stations are listed by name, so "west" comes second.
    QCOMPARE(r.stations[1].station, QStringLiteral("west"));
    QCOMPARE(r.stations[1].units, 2);
    QCOMPARE(r.stations[1].passed, 1);
    // One bin of the hour for each station.
    QCOMPARE(r.over_time.size(), std::size_t(2));
    QCOMPARE(r.over_time[0].station, QStringLiteral("east"));
    QCOMPARE(r.over_time[1].passed, 1);
    QVERIFY(r.toText().contains(QStringLiteral("station ")));
}

// Each row is file content and the expected counts of good and unreadable lines.
void TstStationReport::fileReadInBlocks_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("unreadable");
    const QByteArray line =
        QJsonDocument(record("A", "2026-05-01T08:00:00", {"flash:pass"})).toJson(QJsonDocument::Compact);
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    QTest::newRow("no final line break") << line + "\n" + line << 2 << 0;
    QTest::newRow("blank lines, CR LF") << "\n" + line + "\r\n\n  \n" + line + "\n" << 2 << 0;
    // The torn object, the array and the null are three lines that are not a record object; each
    // is reported once as unreadable.
    QTest::newRow("torn and odd lines") << line + "\n{\"time\":\"20\n[1,2]\nnull\n" + line + "\n" << 2 << 3;
    // Lines across the reader's blocks of a MiB.
    QByteArray many;
    while (many.size() < 3 * (1 << 20))
        many += line + "\n";
    // Over three MiB of lines, so some lines are split across the reader's block boundaries and
    // must be joined.
    QTest::newRow("three MiB") << many << int(many.count('\n')) << 0;
}

// Feeds the content through an in-memory device; the callback gets a null pointer for each
// unreadable line.
void TstStationReport::fileReadInBlocks() {
    QFETCH(QByteArray, content);
    QBuffer device(&content);
    QVERIFY(device.open(QIODevice::ReadOnly));
    int records = 0;
    int unreadable = 0;
    // forEachRecordLine returns whether the device was read through; blank lines must reach the
    // callback not at all.
    QVERIFY(forEachRecordLine(device, [&](const QJsonObject* r) {
        if (r && r->value(QStringLiteral("unit")).toString() == QLatin1String("A"))
            ++records;
        else
            ++unreadable;
    }));
    QTEST(records, "records");
    QTEST(unreadable, "unreadable");
}

// Each row is an address, whether it is accepted, and either the address read back or a word from
// the reason it is refused.
void TstStationReport::databaseUri_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text"); ///< the address read back, or a word of the reason
    QTest::newRow("full") << "postgresql://line@db.factory:5433/records" << true
                          << "postgresql://line@db.factory:5433/records";
    // A missing port is filled in with 5432, the PostgreSQL default.
    QTest::newRow("default port") << "postgresql://line@db/records" << true << "postgresql://line@db:5432/records";
    // The short "postgres" scheme is accepted and written back as "postgresql".
    QTest::newRow("short scheme") << "postgres://u@h:1/d" << true << "postgresql://u@h:1/d";
    // Any password in the address is refused, and the reason must not echo it.
    QTest::newRow("password") << "postgresql://line:secret@db/records" << false << "password";
    QTest::newRow("empty password") << "postgresql://line:@db/records" << false << "password";
    QTest::newRow("no database") << "postgresql://line@db:5432" << false << "database name";
    QTest::newRow("other scheme") << "mysql://line@db/records" << false << "PostgreSQL";
    // Query options after '?' are refused rather than ignored.
    QTest::newRow("options") << "postgresql://line@db/records?sslmode=disable" << false << "options";
    // 70000 is past the largest TCP port, 65535, so the address itself is refused.
    QTest::newRow("port out of range") << "postgresql://line@db:70000/records" << false << "address";
}

// Parses each address; accepted ones must read back as the expected text, refused ones must give a
// reason containing the row's word.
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

// Gives the test a main that needs no GUI, so it runs without a display.
QTEST_GUILESS_MAIN(TstStationReport)
#include "tst_station_report.moc"
