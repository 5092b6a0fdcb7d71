// The production station run as a process against a simulated line of boards (--simulate with
// VEMO52X_SIM_LINE): records, failures, retests, a crash in the middle and refused plans.
#include "station_env.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

/// Each unit's records: the first one is not a retest, every later one is.
void verifyRetestMarks(const QList<QJsonObject>& records) {
    // Units met in earlier records; a record is a retest exactly when its unit was already seen,
    // so the check depends on the records keeping the order in which they were written.
    QSet<QString> seen;
    for (const QJsonObject& r : records) {
        const QString unit = r.value(QStringLiteral("unit")).toString();
        QVERIFY(!unit.isEmpty());
        // A record whose unit is empty fails the check above, so a nameless record can never be
        // taken as a first test or a retest.
        QCOMPARE(r.value(QStringLiteral("retest")).toBool(), seen.contains(unit));
        seen.insert(unit);
    }
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name without the suffix, and QFETCH reads a row's columns there.
class TstCliStation : public QObject {
    Q_OBJECT
private slots:
    void lineOfTenUnits_data();
    void lineOfTenUnits();
    void killedStationKeepsEarlierRecords();
    void interruptFinishesUnitsInProgress();
    void secondInterruptAbandonsUnitsInProgress();
    void scannedLabelsNameTheUnits_data();
    void scannedLabelsNameTheUnits();
    void sweepStepHoldsEveryChannel();
    void badPlanTouchesNoDevice_data();
    void badPlanTouchesNoDevice();
    void badPlanWordedAlikeByStationAndSync_data();
    void badPlanWordedAlikeByStationAndSync();
};

// The same faulty line is run with one and with two fixtures, so the counts checked below must not
// depend on how many boards are handled at once.
void TstCliStation::lineOfTenUnits_data() {
    QTest::addColumn<int>("fixtures");
    QTest::newRow("one fixture") << 1;
    QTest::newRow("two fixtures") << 2;
}

void TstCliStation::lineOfTenUnits() {
    QFETCH(int, fixtures);
    Station s;
    // Board 9 is board 7 again: pulled out mid-flash, then put back by the operator.
    s.setLine(10, fixtures, QStringLiteral("2:verify,5:rf,7:unplug,9:same-as-7"));
    // The plan is written into the station's folder, and its path is passed on the command line
    // below.
    const QString plan = s.writePlan(s.plan());
    QString out;
    QString err;
    // With --units 10 the run ends after ten units, counting the board put back as one of them.
    const int status = s.run({QStringLiteral("station"), QStringLiteral("--simulate"), QStringLiteral("--json"),
                              QStringLiteral("--plan"), plan, QStringLiteral("--units"), QStringLiteral("10")},
                             &out, &err);
    QCOMPARE(status, 1); // some units failed
    const QList<QJsonObject> records = s.recordObjects();
    // Ten records for ten boards: boards 0 to 8 once each, and board 9 under the serial of board
    // 7.
    QCOMPARE(records.size(), 10);
    // Keyed by unit, so board 7's list holds only its flash failure; its retest passed and adds
    // nothing here.
    QMap<QString, QStringList> failures; // unit → first failing steps of its records
    int passed = 0;
    for (const QJsonObject& r : records) {
        QVERIFY2(!r.isEmpty(), "every line is a record");
        const QString unit = r.value(QStringLiteral("unit")).toString();
        const QString result = r.value(QStringLiteral("result")).toString();
        // Even the unit that failed at flash carries the firmware list, with a crc32 on its first
        // image.
        QVERIFY(r.value(QStringLiteral("firmware")).toArray().at(0).toObject().contains(QStringLiteral("crc32")));
        if (result == QLatin1String("PASS")) {
            ++passed;
            QVERIFY(!r.contains(QStringLiteral("first_failing_step")));
            // A passed unit was flashed, verified and tested, with the figures of its reception.
            QStringList steps;
            QJsonObject rx;
            for (const QJsonValue& v : r.value(QStringLiteral("steps")).toArray()) {
                steps << v.toObject().value(QStringLiteral("step")).toString();
                // The rx-2402 step is kept so that its reception figures can be checked after the
                // loop.
                if (steps.last() == QLatin1String("rx-2402"))
                    rx = v.toObject();
            }
            // The exact order of steps for a passing unit; a missing, extra or reordered step
            // fails here.
            QCOMPARE(steps,
                     (QStringList{QStringLiteral("flash"), QStringLiteral("verify"), QStringLiteral("rf_mode"),
                                  QStringLiteral("rf_link"), QStringLiteral("tx-2440"), QStringLiteral("rx-2402")}));
            QVERIFY(rx.value(QStringLiteral("received")).toInt() > 0);
            // Every good simulated board reports exactly -50 dBm, so an exact comparison is used
            // rather than a limit.
            QCOMPARE(rx.value(QStringLiteral("rssi")).toDouble(), -50.0);
            QVERIFY(rx.contains(QStringLiteral("per")));
            // The board listened at least the plan's 0.2 s, from its confirmation to the end command.
            QVERIFY2(rx.value(QStringLiteral("window_s")).toDouble() >= 0.2,
                     qPrintable(QJsonDocument(rx).toJson(QJsonDocument::Compact)));
            QVERIFY(!r.value(QStringLiteral("mac")).toString().isEmpty());
        } else {
            QCOMPARE(result, QStringLiteral("FAIL"));
            failures[unit] << r.value(QStringLiteral("first_failing_step")).toString();
        }
    }
    // 7 passes out of 10 records leaves the 3 failures checked next.
    QCOMPARE(passed, 7);
    QCOMPARE(failures.value(sim::SimulatedLine::serialNumber(2)), QStringList{QStringLiteral("verify")});
    QCOMPARE(failures.value(sim::SimulatedLine::serialNumber(5)), QStringList{QStringLiteral("rx-2402")});
    QCOMPARE(failures.value(sim::SimulatedLine::serialNumber(7)), QStringList{QStringLiteral("flash")});
    // With exactly three failing units, no board other than 2, 5 and 7 may have failed.
    QCOMPARE(failures.size(), 3);
    verifyRetestMarks(records);
    // The board put back is the retest of board 7, and it passed.
    int retests = 0;
    // Only board 7's second record may be marked as a retest, and that record must have passed.
    for (const QJsonObject& r : records)
        if (r.value(QStringLiteral("retest")).toBool()) {
            ++retests;
            QCOMPARE(r.value(QStringLiteral("unit")).toString(), sim::SimulatedLine::serialNumber(7));
            QCOMPARE(r.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
        }
    QCOMPARE(retests, 1);
    // The RF failure names the limit it missed.
    for (const QJsonObject& r : records)
        if (r.value(QStringLiteral("unit")).toString() == sim::SimulatedLine::serialNumber(5))
            QVERIFY(r.value(QStringLiteral("failure")).toString().contains(QStringLiteral("RSSI -90.00 dBm below")));

    // The output tells the same: one event per unit and a summary.
    int unit_events = 0;
    QJsonObject summary;
    // Each non-empty line of stdout is read as JSON; a line that does not parse gives an empty
    // object and matches no event.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o.value(QStringLiteral("event")).toString() == QLatin1String("unit"))
            ++unit_events;
        if (o.value(QStringLiteral("event")).toString() == QLatin1String("summary"))
            summary = o;
    }
    QCOMPARE(unit_events, 10);
    QCOMPARE(summary.value(QStringLiteral("passed")).toInt(), 7);
    QCOMPARE(summary.value(QStringLiteral("failed")).toInt(), 3);
    // Yield is passed over all units as a percentage: 7 / 10 × 100 = 70.
    QCOMPARE(summary.value(QStringLiteral("yield")).toDouble(), 70.0);
    QVERIFY(summary.value(QStringLiteral("units_per_hour")).toDouble() > 0);

    // The CSV view: a header and one row per record.
    QString csv;
    // This second run has no --simulate and uses --csv; it must still exit 0 and print the records
    // of the first run.
    QCOMPARE(s.run({QStringLiteral("station"), QStringLiteral("--plan"), plan, QStringLiteral("--csv")}, &csv), 0);
    // Rows end in CRLF; 11 rows are the header plus one row for each of the ten records.
    const QStringList rows = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 11);
    // The header names a step's figure as the step name, a dot and the field.
    QVERIFY(rows[0].contains(QStringLiteral("rx-2402.per")));
}

void TstCliStation::killedStationKeepsEarlierRecords() {
    Station s;
    // Forty boards and no faults make the run long enough to be killed after only a few records.
    s.setLine(40, 2, QString());
    const QString plan = s.writePlan(s.plan());
    QProcess p;
    s.start(p, {QStringLiteral("station"), QStringLiteral("--simulate"), QStringLiteral("--plan"), plan});
    QVERIFY(p.waitForStarted(10000));
    // Polls the records file for up to 60 s until at least three records are there.
    QTRY_VERIFY_WITH_TIMEOUT(s.recordObjects().size() >= 3, 60000);
    p.kill(); // SIGKILL: no chance to tidy up
    QVERIFY(p.waitForFinished(10000));
    QByteArray before = s.records();
    const QList<QJsonObject> earlier = s.recordObjects();
    for (const QJsonObject& r : earlier)
        QVERIFY2(!r.isEmpty(), "every record written before the kill parses");
    // The last record written before the kill ends in a newline, so no line was left half written.
    QVERIFY(before.endsWith('\n'));
    // What a power cut in the middle of an append would leave: half a line.
    {
        // Opened for append so that the partial record lands after every complete line and leaves
        // no newline behind.
        QFile f(s.dir.filePath(QStringLiteral("records.jsonl")));
        QVERIFY(f.open(QIODevice::Append));
        f.write(R"({"time":"2026-01-01T00:00:00.000Z","unit":"SIM0)");
    }
    // From here on, before holds the torn bytes too, so the prefix check below also proves they
    // were kept unchanged.
    before = s.records();

    // The same boards come again: each is a retest of its earlier record.
    QString err;
    const int status = s.run({QStringLiteral("station"), QStringLiteral("--simulate"), QStringLiteral("--plan"), plan,
                              QStringLiteral("--units"), QStringLiteral("3")},
                             nullptr, &err);
    // Exit status 0 or 1 both count as a finished run here; stderr is shown if it is anything
    // else.
    QVERIFY2(status == 0 || status == 1, qPrintable(err));
    // The station must report that it found a torn last line in the records file.
    QVERIFY(err.contains(QStringLiteral("torn")));
    const QByteArray after = s.records();
    QVERIFY2(after.startsWith(before), "the earlier lines stay byte for byte");
    const QList<QByteArray> new_lines = after.mid(before.size()).split('\n');
    // Splitting after the old bytes gives an empty first element only when the first byte appended
    // is a newline that ends the torn line.
    QCOMPARE(new_lines.first(), QByteArray()); // the torn line was closed off first
    const QList<QJsonObject> all = s.recordObjects();
    int unreadable = 0;
    QList<QJsonObject> records;
    for (const QJsonObject& r : all)
        if (r.isEmpty())
            ++unreadable;
        else
            records << r;
    // Exactly one line fails to parse: the torn one, now closed off as a line of its own.
    QCOMPARE(unreadable, 1);
    // Three new records follow the earlier ones, and the loop below shows those earlier ones
    // unchanged and in the same order.
    QCOMPARE(records.size(), earlier.size() + 3);
    for (int i = 0; i < earlier.size(); ++i)
        QCOMPARE(records[i], earlier[i]);
    // The torn line is left out of the list, so each of the three new records must be marked as a
    // retest of a unit recorded before the kill.
    verifyRetestMarks(records);
}

void TstCliStation::interruptFinishesUnitsInProgress() {
    Station s;
    // Forty units make sure the interrupt arrives while the run is still going on.
    s.setLine(40, 2, QString());
    const QString plan = s.writePlan(s.plan());
    QProcess p;
    s.start(p, {QStringLiteral("station"), QStringLiteral("--simulate"), QStringLiteral("--json"),
                QStringLiteral("--plan"), plan});
    QVERIFY(p.waitForStarted(10000));
    // At least one record proves the station is working through units before the first SIGINT is
    // sent.
    QTRY_VERIFY_WITH_TIMEOUT(s.recordObjects().size() >= 1, 60000);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    // What the station said tells where it stayed, if it does not end.
    QVERIFY2(Station::waitEnded({&p}), p.readAllStandardError().right(2000).constData());
    // The station exits normally and is not killed by the signal, and its exit code follows the
    // shell's rule of 128 plus the signal number.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + SIGINT);
    const QList<QJsonObject> records = s.recordObjects();
    // Every unit the station began has its record: finished (not abandoned) after the first SIGINT.
    int unit_events = 0;
    // Stdout is read only after the process has ended, so every unit event it printed is counted.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QString event = QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString();
        unit_events += event == QLatin1String("unit");
    }
    // As many unit events as records: no unit that was begun was dropped without a record.
    QCOMPARE(unit_events, records.size());
    // No faults were set on the line, so every unit finished after the interrupt must have passed.
    for (const QJsonObject& r : records)
        QCOMPARE(r.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
}

void TstCliStation::secondInterruptAbandonsUnitsInProgress() {
    Station s;
    // Four boards on one fixture: only one unit can be in progress when the interrupts arrive.
    s.setLine(4, 1, QString());
    s.env.insert(QStringLiteral("VEMO52X_SIM_REPORT_US"), QStringLiteral("20000")); // a download of seconds
    const QString plan = s.writePlan(s.plan());
    QProcess p;
    s.start(p, {QStringLiteral("station"), QStringLiteral("--simulate"), QStringLiteral("--json"),
                QStringLiteral("--plan"), plan});
    QVERIFY(p.waitForStarted(10000));
    QByteArray out;
    // The append sits inside the polled expression, so output read on each poll is kept until the
    // flash step event shows up.
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains(R"("step":"flash")"), 30000);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    QByteArray err;
    // "stopping" on stderr shows the first SIGINT was taken; only then is the second one sent, so
    // that the two are not merged.
    QTRY_VERIFY2_WITH_TIMEOUT((err += p.readAllStandardError()).contains("stopping"), err.constData(), 10000);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    QVERIFY2(Station::waitEnded({&p}), p.readAllStandardError().right(2000).constData());
    QCOMPARE(p.exitCode(), 128 + SIGINT);
    const QList<QJsonObject> records = s.recordObjects();
    // Only the unit in progress has a record, and it is marked ABANDONED at the step that was cut
    // short.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].value(QStringLiteral("result")).toString(), QStringLiteral("ABANDONED"));
    QCOMPARE(records[0].value(QStringLiteral("first_failing_step")).toString(), QStringLiteral("flash"));
    QCOMPARE(records[0].value(QStringLiteral("unit")).toString(), sim::SimulatedLine::serialNumber(0));
}

void TstCliStation::scannedLabelsNameTheUnits_data() {
    // In both rows the same three labels are written, only at different times.
    QTest::addColumn<bool>("ahead"); // every label typed before the first board, else each when asked for
    QTest::newRow("scanned when the board waits") << false;
    QTest::newRow("scanned ahead, in a burst") << true;
}

void TstCliStation::scannedLabelsNameTheUnits() {
    QFETCH(bool, ahead);
    Station s;
    s.setLine(3, 1, QString());
    QJsonObject plan = s.plan();
    // With unit_id set to "scan", units take their names from lines read on stdin rather than from
    // the board.
    plan.insert(QStringLiteral("unit_id"), QStringLiteral("scan"));
    const QString path = s.writePlan(plan);
    // One label ends in CRLF; the record must still name it LBL-002, so the carriage return has to
    // be dropped.
    const QList<QByteArray> labels{"LBL-001\n", "LBL-002\r\n", "LBL-001\n"}; // the first board comes again
    QProcess p;
    s.start(p, {QStringLiteral("station"), QStringLiteral("--simulate"), QStringLiteral("--json"),
                QStringLiteral("--plan"), path, QStringLiteral("--units"), QStringLiteral("3")});
    QVERIFY(p.waitForStarted(10000));
    if (ahead) {
        // All three labels are written before any board asks, and each must still go to the right
        // board in turn.
        p.write(labels[0] + labels[1] + labels[2]);
    } else {
        // Each board waits in its fixture until its label is scanned: nothing is flashed before.
        QByteArray out;
        for (int i = 0; i < labels.size(); ++i) {
            // Waits for the (i+1)-th scan request, then checks fixture 0 has flashed only the i
            // boards already named.
            QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).count(R"("event":"scan")") == i + 1, 30000);
            QCOMPARE(out.count(R"("event":"step","fixture":0,"step":"flash")"), i);
            p.write(labels[i]);
        }
    }
    // Closing stdin shows that, once the labels are read, the run can end on its own after three
    // units.
    p.closeWriteChannel();
    QVERIFY2(Station::waitEnded({&p}), p.readAllStandardError().right(2000).constData());
    QCOMPARE(p.exitCode(), 0);
    const QList<QJsonObject> records = s.recordObjects();
    QCOMPARE(records.size(), 3);
    const QStringList units{QStringLiteral("LBL-001"), QStringLiteral("LBL-002"), QStringLiteral("LBL-001")};
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(records[i].value(QStringLiteral("unit")).toString(), units[i]);
        // Each record says its name came from a scan.
        QCOMPARE(records[i].value(QStringLiteral("unit_from")).toString(), QStringLiteral("scan"));
        QCOMPARE(records[i].value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
    }
    // The third record repeats LBL-001, so it must be marked as a retest of the first.
    verifyRetestMarks(records);
}

// A plan's receiver test over channels: the unit's record holds every channel's figures in its step, and a
// board weak on every channel fails with the channels named.
void TstCliStation::sweepStepHoldsEveryChannel() {
    Station s;
    // Two boards, with board 1 weak on RF, as the failing record below shows.
    s.setLine(2, 1, QStringLiteral("1:rf"));
    QJsonObject plan = s.plan();
    QJsonObject rf = plan.value(QStringLiteral("rf")).toObject();
    QJsonArray tests = rf.value(QStringLiteral("tests")).toArray();
    // The plan's second RF test is made a sweep with a 0.1 s window and 100 expected packets.
    QJsonObject rx = tests.at(1).toObject();
    rx.insert(QStringLiteral("seconds"), 0.1);
    rx.insert(QStringLiteral("expected"), 100);
    // From 2402 to 2406 in steps of 2 gives three channels, 2402, 2404 and 2406, and a step named
    // rx-sweep-2402-2406.
    rx.insert(QStringLiteral("sweep"), QJsonObject{{"from", 2402}, {"to", 2406}, {"step", 2}});
    tests[1] = rx;
    rf.insert(QStringLiteral("tests"), tests);
    plan.insert(QStringLiteral("rf"), rf);
    const QString path = s.writePlan(plan);
    QProcess p;
    s.start(p, {QStringLiteral("station"), QStringLiteral("--simulate"), QStringLiteral("--json"),
                QStringLiteral("--plan"), path, QStringLiteral("--units"), QStringLiteral("2")});
    QVERIFY(p.waitForStarted(10000));
    QVERIFY2(Station::waitEnded({&p}), p.readAllStandardError().right(2000).constData());
    QCOMPARE(p.exitCode(), 1);
    const QList<QJsonObject> records = s.recordObjects();
    QCOMPARE(records.size(), 2);
    // Returns an empty object when the step is missing, so every check on it below fails instead
    // of reading past the record.
    const auto sweepStep = [](const QJsonObject& record) {
        for (const QJsonValue& v : record.value(QStringLiteral("steps")).toArray())
            if (v.toObject().value(QStringLiteral("step")).toString() == QLatin1String("rx-sweep-2402-2406"))
                return v.toObject();
        return QJsonObject();
    };
    const QJsonObject good = sweepStep(records[0]);
    QCOMPARE(records[0].value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
    const QJsonArray channels = good.value(QStringLiteral("by_channel")).toArray();
    QCOMPARE(channels.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject c = channels[i].toObject();
        // Channels are listed in sweep order: 2402 + 2 × i for i = 0, 1, 2.
        QCOMPARE(c.value(QStringLiteral("mhz")).toInt(), 2402 + 2 * i);
        QCOMPARE(c.value(QStringLiteral("rssi")).toDouble(), -50.0);
        QVERIFY(c.value(QStringLiteral("window_s")).toDouble() >= 0.1);
        QVERIFY(c.value(QStringLiteral("pass")).toBool());
    }
    QCOMPARE(good.value(QStringLiteral("passed")).toInt(), 3);
    const QJsonObject weak = sweepStep(records[1]);
    QCOMPARE(records[1].value(QStringLiteral("result")).toString(), QStringLiteral("FAIL"));
    QCOMPARE(weak.value(QStringLiteral("result")).toString(), QStringLiteral("fail"));
    // The detail begins with the first channel swept, giving its RSSI and the limit it missed.
    QVERIFY2(weak.value(QStringLiteral("detail")).toString().startsWith("2402 MHz: RSSI -90.00 dBm below -70 dBm"),
             qPrintable(weak.value(QStringLiteral("detail")).toString()));
    // All three channels failed, in line with a board weak on every channel.
    QCOMPARE(weak.value(QStringLiteral("failed")).toInt(), 3);
}

void TstCliStation::badPlanTouchesNoDevice_data() {
    // Each row either swaps one top-level key of the good plan for a bad value or names a special
    // case.
    QTest::addColumn<QString>("key");      // the key changed in the good plan ("" for special cases)
    QTest::addColumn<QString>("value");    // its new value as JSON, or a case name
    QTest::addColumn<QStringList>("said"); // what the error names
    // The plan path points to a file that is never written.
    QTest::newRow("missing plan") << QString() << "no-plan" << QStringList{"nothing.json", "cannot read the plan"};
    QTest::newRow("missing image") << "program"
                                   << R"({"images":[{"file":"gone.bin","address":"0x0"}]})"
                                   << QStringList{"plan.json", "program.images[0].file", "no such file", "gone.bin"};
    QTest::newRow("binary without address")
        << "program"
        << R"({"images":[{"file":"fw.bin"}]})" << QStringList{"plan.json", "program.images[0]", "fw.bin"};
    QTest::newRow("unknown key") << "recrod"
                                 << R"("x.jsonl")" << QStringList{"plan.json", "recrod", "unknown key"};
    QTest::newRow("limit of the wrong type")
        << "rf"
        << R"({"tests":[{"mode":"rx","seconds":1,"limits":{"rssi_min":"-70"}}]})"
        << QStringList{"plan.json", "rf.tests[0].limits.rssi_min", "expected a number"};
    QTest::newRow("record folder missing")
        << "record"
        << R"("no/such/folder/r.jsonl")" << QStringList{"plan.json", "record", "cannot write"};
    QTest::newRow("bad area") << "program"
                              << R"({"area":"2M","images":[{"file":"fw.bin","address":0}]})"
                              << QStringList{"plan.json", "program.area", "2M"};
}

void TstCliStation::badPlanTouchesNoDevice() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QStringList, said);
    Station s;
    // The simulated boot loaders dump their flash state into the station's folder, which the end
    // of the test reads.
    s.env.insert(QStringLiteral("VEMO52X_SIM_BOOT_LOADERS"), QStringLiteral("1"));
    s.env.insert(QStringLiteral("VEMO52X_SIM_FLASH_DUMP"), s.dir.filePath(QStringLiteral("flash")));
    QString plan;
    if (value == QLatin1String("no-plan")) {
        plan = s.dir.filePath(QStringLiteral("nothing.json"));
    } else {
        QJsonObject p = s.plan();
        // Wrapping the value in brackets lets a bare string or number parse, taken as the array's
        // first element.
        p.insert(key, QJsonDocument::fromJson("[" + value.toUtf8() + "]").array().at(0));
        plan = s.writePlan(p);
    }
    QString err;
    // Exit code 2 means the plan was refused, for every row.
    QCOMPARE(
        s.run({QStringLiteral("station"), QStringLiteral("--simulate"), QStringLiteral("--plan"), plan}, nullptr, &err),
        2);
    // Each word given in the row must appear in stderr, which is printed in full when one is
    // missing.
    for (const QString& word : said)
        QVERIFY2(err.contains(word), qPrintable(err));
    QFile state(s.dir.filePath(QStringLiteral("flash-0.json")));
    QVERIFY(state.open(QIODevice::ReadOnly));
    // The boot loader's dump must exist and show zero frames; toInt(-1) makes a missing count fail
    // too.
    QCOMPARE(QJsonDocument::fromJson(state.readAll()).object().value(QStringLiteral("frames")).toInt(-1), 0);
    // No records file is created when the plan is refused.
    QVERIFY(!QFile::exists(s.dir.filePath(QStringLiteral("records.jsonl"))));
}

void TstCliStation::badPlanWordedAlikeByStationAndSync_data() {
    // The plan file's bytes; empty: no plan file; "recrod": the station's good plan with that key added.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said"); // after "<plan>: "
    QTest::newRow("not JSON") << QByteArray("{\n  \"record\": \"r.jsonl\"\n  \"fixtures\": []\n}\n")
                              << "line 3, column 4: not valid JSON: unterminated object";
    QTest::newRow("unknown key") << QByteArray("recrod") << "recrod: unknown key";
    QTest::newRow("no plan file") << QByteArray() << "cannot read the plan: No such file or directory";
}

void TstCliStation::badPlanWordedAlikeByStationAndSync() {
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    Station s;
    // Used as it is when content is empty, so the run finds no plan file at that path.
    QString plan = s.dir.filePath(QStringLiteral("plan.json"));
    if (content == "recrod") {
        QJsonObject good = s.plan();
        good.insert(QStringLiteral("recrod"), 1);
        plan = s.writePlan(good);
    } else if (!content.isEmpty()) {
        // Writes the raw bytes as the plan, invalid JSON included.
        plan = s.writePlan(content);
    }
    // Stderr must match this whole line exactly, program prefix and plan path included, not just
    // contain it.
    const QString expected = QStringLiteral("vemo52x: %1: %2\n").arg(plan, said);
    QString station_err;
    // No --simulate here: the plan is refused before any device is opened.
    QCOMPARE(s.run({QStringLiteral("station"), QStringLiteral("--plan"), plan}, nullptr, &station_err), 2);
    QCOMPARE(station_err, expected);
    QString sync_err;
    // The sync subcommand must refuse the same plan with the same code and the same words.
    QCOMPARE(
        s.run({QStringLiteral("station"), QStringLiteral("sync"), QStringLiteral("--plan"), plan}, nullptr, &sync_err),
        2);
    QCOMPARE(sync_err, expected);
}

// Runs the tests without a GUI application; the moc include supplies the meta-object code for a
// Q_OBJECT class defined in this .cpp file.
QTEST_GUILESS_MAIN(TstCliStation)
#include "tst_cli_station.moc"
