// The production face on a simulated line of boards: tiles end PASS or FAIL with the reasons, the records
// are those the command line's station writes for the same line, the two-stage stop, scanned labels, and a
// bad plan shown without a run.
#include "held_disk.h"
#include "production_env.h"
#include "silent_proxy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

/// What a record says that does not depend on time: who, where, each step's name and result, why it failed.
QString gist(const QJsonObject& r) {
    QStringList steps;
    for (const QJsonValue& v : r.value(QStringLiteral("steps")).toArray()) {
        const QJsonObject s = v.toObject();
        steps << s.value(QStringLiteral("step")).toString() + QLatin1Char('=') +
                     s.value(QStringLiteral("result")).toString();
    }
    return QStringList{r.value(QStringLiteral("unit")).toString(),
                       r.value(QStringLiteral("unit_from")).toString(),
                       QString::number(r.value(QStringLiteral("fixture")).toInt()),
                       r.value(QStringLiteral("retest")).toBool() ? QStringLiteral("retest") : QStringLiteral("first"),
                       r.value(QStringLiteral("result")).toString(),
                       r.value(QStringLiteral("first_failing_step")).toString(),
                       r.value(QStringLiteral("failure")).toString(),
                       steps.join(QLatin1Char(','))}
        .join(QLatin1Char('|'));
}

QStringList gists(const QList<QJsonObject>& records) {
    QStringList list;
    for (const QJsonObject& r : records)
        list << gist(r);
    list.sort();
    return list;
}

/// Every tile view the face showed as a unit's record arrived, in order.
struct ResultWatch {
    explicit ResultWatch(ProductionFace& face) {
        QObject::connect(&face, &ProductionFace::recordShown, &face, [this, &face](int fixture) {
            shown.append({fixture, face.tile(fixture)});
        });
    }
    QList<QPair<int, TileView>> shown;
};

bool waitEnded(ProductionFace& face, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (face.running() && t.elapsed() < ms)
        QTest::qWait(20);
    return !face.running();
}

} // namespace

class TstProductionFace : public QObject {
    Q_OBJECT
private slots:
    void lineShowsResultsAndRecordsAsTheStation();
    void stop_data();
    void stop();
    void scannedLabelsGoToTheChosenFixture();
    void badPlanShownAsTheCommandLineSaysIt_data();
    void badPlanShownAsTheCommandLineSaysIt();
    void recentPlansRemembered();
    void databasePendingShown();
    void closingWithASilentDatabaseReturnsAtOnce();
    void recordFileLostStopsTheStation();
    void labelReachesTheFieldFromEveryControl_data();
    void labelReachesTheFieldFromEveryControl();
    void slowDiskHoldsNoWindow();
    void diskThatNeverAnswers_data();
    void diskThatNeverAnswers();
    void historyReadOnceAndRetestsMarked();
    void demoPlanOffered_data();
    void demoPlanOffered();
};

void TstProductionFace::lineShowsResultsAndRecordsAsTheStation() {
    const QString special = QStringLiteral("2:verify,5:rf");
    ProductionEnv env;
    env.startLine(6, 2, special);
    const QString plan = env.station.writePlan(env.station.plan());
    ProductionFace& face = env.makeFace();
    ResultWatch watch(face);
    QVERIFY2(face.openPlan(plan), qPrintable(face.message()));
    QCOMPARE(face.fixtureCount(), 2);
    QVERIFY(face.startStation());
    QVERIFY(face.running());
    QTRY_COMPARE_WITH_TIMEOUT(face.recordsTable()->rowCount(), 6, 90000);
    face.stopStation();
    QVERIFY(waitEnded(face));

    // Each tile showed its unit's result when the record came: PASS, or FAIL with the step and the reason.
    QCOMPARE(watch.shown.size(), 6);
    QMap<QString, QString> details; // unit → detail of its FAIL tile
    int passed = 0;
    for (const auto& [fixture, view] : watch.shown) {
        QCOMPARE(view.title, QStringLiteral("Fixture %1").arg(fixture));
        if (view.kind == TileView::Kind::Pass) {
            ++passed;
            QCOMPARE(view.status, QStringLiteral("PASS"));
        } else {
            QCOMPARE(view.kind, TileView::Kind::Fail);
            QCOMPARE(view.status, QStringLiteral("FAIL"));
            details[view.unit] = view.detail;
        }
    }
    QCOMPARE(passed, 4);
    QCOMPARE(details.size(), 2);
    QVERIFY2(details.value(sim::SimulatedLine::serialNumber(2)).startsWith(QStringLiteral("verify: ")),
             qPrintable(details.value(sim::SimulatedLine::serialNumber(2))));
    QVERIFY2(details.value(sim::SimulatedLine::serialNumber(5)).startsWith(QStringLiteral("rx-2402: ")),
             qPrintable(details.value(sim::SimulatedLine::serialNumber(5))));
    QVERIFY(details.value(sim::SimulatedLine::serialNumber(5)).contains(QStringLiteral("RSSI -90.00 dBm below")));
    QVERIFY2(face.summaryText().contains(QStringLiteral("Passed 4")), qPrintable(face.summaryText()));
    QVERIFY(face.summaryText().contains(QStringLiteral("Failed 2")));
    QVERIFY(face.summaryText().contains(QStringLiteral("Yield 66.7%")));
    QVERIFY(!face.summaryText().contains(QStringLiteral("Database"))); // the plan names none

    // The command line's station on the same line writes the same records.
    const QList<QJsonObject> from_face = env.station.recordObjects();
    Station cli;
    cli.setLine(6, 2, special);
    cli.env.insert(QStringLiteral("VEMO52X_SIM_REPORT_US"), QStringLiteral("200"));
    QString err;
    QCOMPARE(cli.run({QStringLiteral("station"), QStringLiteral("--simulate"), QStringLiteral("--plan"),
                      cli.writePlan(cli.plan()), QStringLiteral("--units"), QStringLiteral("6")},
                     nullptr, &err),
             1);
    QCOMPARE(gists(from_face), gists(cli.recordObjects()));

    // A double-click on a row shows the whole record.
    face.recordsTable()->setCurrentCell(0, 0);
    emit face.recordsTable()->cellActivated(0, 0);
    auto* dialog = face.findChild<QDialog*>(QStringLiteral("record_dialog"));
    QVERIFY(dialog);
    auto* text = dialog->findChild<QPlainTextEdit*>();
    QVERIFY(text);
    const QJsonObject shown = QJsonDocument::fromJson(text->toPlainText().toUtf8()).object();
    QCOMPARE(shown, from_face.last());
}

void TstProductionFace::stop_data() {
    QTest::addColumn<int>("how"); // 1: Stop once, 2: Stop twice, 3: the window closes (abandonThen)
    QTest::addColumn<QString>("result");
    QTest::newRow("stop finishes the unit") << 1 << "PASS";
    QTest::newRow("stop again abandons it") << 2 << "ABANDONED";
    QTest::newRow("closing abandons it") << 3 << "ABANDONED";
}

void TstProductionFace::stop() {
    QFETCH(int, how);
    QFETCH(QString, result);
    ProductionEnv env;
    env.startLine(3, 1, QString(), 10000); // a download of a second or more
    ProductionFace& face = env.makeFace();
    QVERIFY(face.openPlan(env.station.writePlan(env.station.plan())));
    QVERIFY(face.startStation());
    QTRY_COMPARE_WITH_TIMEOUT(face.tile(0).status, QStringLiteral("Flashing"), 30000);
    QCOMPARE(face.tile(0).kind, TileView::Kind::Running);
    QCOMPARE(face.tile(0).unit, sim::SimulatedLine::serialNumber(0));
    QVERIFY(face.unitsInProgress());
    bool closed = false;
    if (how == 3) {
        face.abandonThen([&closed] { closed = true; });
    } else {
        face.stopStation();
        QVERIFY(face.running());
        QCOMPARE(face.stopButton()->text(), QStringLiteral("Abandon units in progress"));
        QVERIFY(face.message().startsWith(QStringLiteral("Stopping")));
        QVERIFY(!face.startButton()->isEnabled());
        if (how == 2)
            face.stopStation();
    }
    QVERIFY(waitEnded(face));
    if (how == 3)
        QTRY_VERIFY(closed);
    const QList<QJsonObject> records = env.station.recordObjects();
    QCOMPARE(records.size(), 1); // no second unit began after the stop
    QCOMPARE(records[0].value(QStringLiteral("result")).toString(), result);
    QCOMPARE(face.tile(0).status,
             result == QLatin1String("PASS") ? QStringLiteral("PASS") : QStringLiteral("ABANDONED"));
    if (result != QLatin1String("PASS"))
        QCOMPARE(records[0].value(QStringLiteral("first_failing_step")).toString(), QStringLiteral("flash"));
    QCOMPARE(face.message(), QStringLiteral("Station stopped"));
    QVERIFY(face.startButton()->isEnabled());
    QCOMPARE(face.stopButton()->text(), QStringLiteral("Stop"));
}

void TstProductionFace::scannedLabelsGoToTheChosenFixture() {
    ProductionEnv env;
    env.startLine(4, 2, QStringLiteral("2:same-as-0"));
    QJsonObject plan = env.station.plan();
    plan.insert(QStringLiteral("unit_id"), QStringLiteral("scan"));
    ProductionFace& face = env.makeFace();
    face.show();
    QVERIFY(face.openPlan(env.station.writePlan(plan)));
    QVERIFY(!face.labelEdit()->isHidden());
    QVERIFY(!face.scanLabel(QStringLiteral("EARLY"))); // nothing runs yet
    QVERIFY(face.startStation());
    // Both boards wait in their fixtures for a label; nothing is flashed before it.
    QTRY_COMPARE_WITH_TIMEOUT(face.tile(0).kind, TileView::Kind::WaitLabel, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(face.tile(1).kind, TileView::Kind::WaitLabel, 30000);
    QCOMPARE(face.tile(0).status, QStringLiteral("Scan the label"));

    // The scanner types into whatever has the focus; Ctrl+1 chooses fixture 1 first.
    QTest::keyClick(&face, Qt::Key_1, Qt::ControlModifier);
    face.startButton()->setFocus();
    QTest::keyClicks(face.startButton(), QStringLiteral("SN-B"));
    QTest::keyClick(face.labelEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(face.recordsTable()->rowCount(), 1, 30000);
    QCOMPARE(face.tile(0).kind, TileView::Kind::WaitLabel); // fixture 0 still waits
    face.chooseFixture(0);
    QVERIFY(face.scanLabel(QStringLiteral("SN-A")));
    QTRY_COMPARE_WITH_TIMEOUT(face.recordsTable()->rowCount(), 2, 30000);
    // The next boards: board 2 is board 0 again, scanned with its label again: a retest.
    QTRY_COMPARE_WITH_TIMEOUT(face.tile(0).kind, TileView::Kind::WaitLabel, 30000);
    QVERIFY(face.scanLabel(QStringLiteral("SN-A")));
    face.chooseFixture(1);
    QVERIFY(face.scanLabel(QStringLiteral("SN-D")));
    QTRY_COMPARE_WITH_TIMEOUT(face.recordsTable()->rowCount(), 4, 30000);
    face.stopStation();
    QVERIFY(waitEnded(face));

    QMap<QString, QStringList> by_fixture;
    for (const QJsonObject& r : env.station.recordObjects()) {
        QCOMPARE(r.value(QStringLiteral("unit_from")).toString(), QStringLiteral("scan"));
        QCOMPARE(r.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
        by_fixture[QString::number(r.value(QStringLiteral("fixture")).toInt())]
            << r.value(QStringLiteral("unit")).toString() +
                   (r.value(QStringLiteral("retest")).toBool() ? QStringLiteral("*") : QString());
    }
    QCOMPARE(by_fixture.value(QStringLiteral("0")), (QStringList{QStringLiteral("SN-A"), QStringLiteral("SN-A*")}));
    QCOMPARE(by_fixture.value(QStringLiteral("1")), (QStringList{QStringLiteral("SN-B"), QStringLiteral("SN-D")}));
    QVERIFY2(face.summaryText().contains(QStringLiteral("Retests 1")), qPrintable(face.summaryText()));
}

void TstProductionFace::badPlanShownAsTheCommandLineSaysIt_data() {
    QTest::addColumn<QString>("key");   // what is changed in a good plan
    QTest::addColumn<QString>("value"); // as JSON
    QTest::newRow("unknown key") << "colour"
                                 << R"("red")";
    QTest::newRow("missing image") << "program"
                                   << R"({"images": [{"file": "none.hex"}]})";
    QTest::newRow("record folder missing") << "record"
                                           << R"("no/such/folder/records.jsonl")";
    QTest::newRow("unit id") << "unit_id"
                             << R"("imei")";
    QTest::newRow("not JSON") << ""
                              << "{";
}

void TstProductionFace::badPlanShownAsTheCommandLineSaysIt() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    ProductionEnv env;
    env.station.setLine(1, 1, QString());
    QString path;
    if (key.isEmpty()) {
        path = env.station.writePlan(value.toUtf8());
    } else {
        QJsonObject plan = env.station.plan();
        plan.insert(key, QJsonDocument::fromJson("[" + value.toUtf8() + "]").array().at(0));
        path = env.station.writePlan(plan);
    }
    ProductionFace& face = env.makeFace();
    QVERIFY(!face.openPlan(path));
    QVERIFY(!face.startButton()->isEnabled());
    QVERIFY(!face.startStation());
    QVERIFY(face.run() == nullptr); // no run: nothing looks for a device
    QCOMPARE(face.fixtureCount(), 0);
    QString err;
    QCOMPARE(env.station.run({QStringLiteral("station"), QStringLiteral("--plan"), path}, nullptr, &err), 2);
    QCOMPARE(face.message(), err.trimmed().remove(QRegularExpression(QStringLiteral("^vemo52x: "))));
}

void TstProductionFace::recentPlansRemembered() {
    ProductionEnv env;
    env.station.setLine(1, 1, QString());
    QStringList paths;
    for (int i = 0; i < ProductionFace::kMaxRecentPlans + 2; ++i) {
        const QString path = env.station.dir.filePath(QStringLiteral("plan-%1.json").arg(i));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(env.station.plan()).toJson());
        f.close();
        paths.prepend(path);
    }
    {
        ProductionFace& face = env.makeFace();
        for (int i = paths.size() - 1; i >= 0; --i)
            QVERIFY(face.openPlan(paths[i]));
        QVERIFY(face.openPlan(paths[3])); // opened again: first again, not twice
    }
    QStringList expected = paths.mid(0, ProductionFace::kMaxRecentPlans);
    expected.removeAll(paths[3]);
    expected.prepend(paths[3]);
    // A new face (the next start) reads them from the settings and opens the last plan once it is shown.
    env.face = std::make_unique<ProductionFace>(env.services(), nullptr, env.station.dir.filePath("locks"));
    env.face->initFaceConfig();
    env.face->initFaceView(true);
    QVERIFY(env.face->planPath().isEmpty());
    env.face->reflashView();
    ProductionFace& again = *env.face;
    QCOMPARE(again.recentPlans(), expected);
    QCOMPARE(again.planPath(), paths[3]);
    QVERIFY(again.startButton()->isEnabled());
}

void TstProductionFace::databasePendingShown() {
    ProductionEnv env;
    env.startLine(2, 1, QString());
    QJsonObject plan = env.station.plan();
    // Nothing listens there: the records wait in the file and the face counts them.
    plan.insert(QStringLiteral("database"), QStringLiteral("postgresql://station@127.0.0.1:1/records"));
    ProductionFace& face = env.makeFace();
    QVERIFY(face.openPlan(env.station.writePlan(plan)));
    QVERIFY(face.startStation());
    QTRY_COMPARE_WITH_TIMEOUT(face.recordsTable()->rowCount(), 2, 60000);
    QTRY_VERIFY2_WITH_TIMEOUT(face.summaryText().contains(QStringLiteral("Database pending 2")),
                              qPrintable(face.summaryText()), 10000);
    face.stopStation();
    QVERIFY(waitEnded(face));
    QCOMPARE(env.station.recordObjects().size(), 2);
}

void TstProductionFace::closingWithASilentDatabaseReturnsAtOnce() {
    // The plan's database accepts the connection and never says a byte: the run's worker sits in its
    // log-in when the window closes.
    SilentProxy server;
    QVERIFY(server.listening());
    ProductionEnv env;
    QJsonObject plan = env.station.plan();
    plan.insert(QStringLiteral("database"),
                QStringLiteral("postgresql://station@127.0.0.1:%1/records").arg(server.port()));
    ProductionFace& face = env.makeFace();
    QVERIFY(face.openPlan(env.station.writePlan(plan)));
    QVERIFY(face.startStation());
    QTRY_VERIFY(server.unanswered() > 0);
    QElapsedTimer t;
    t.start();
    env.face.reset();
    const qint64 ms = t.elapsed();
    qInfo("closing the face took %lld ms", ms);
    QVERIFY2(ms < 100, qPrintable(QString::number(ms)));
}

void TstProductionFace::recordFileLostStopsTheStation() {
    ProductionEnv env;
    env.startLine(4, 1, QString());
    ProductionFace& face = env.makeFace();
    QVERIFY(face.openPlan(env.station.writePlan(env.station.plan())));
    QVERIFY(face.startStation());
    QTRY_COMPARE_WITH_TIMEOUT(face.recordsTable()->rowCount(), 1, 60000);
    // The record file's place is taken by a folder: the next record cannot be written.
    const QString record = env.station.dir.filePath(QStringLiteral("records.jsonl"));
    QVERIFY(QFile::rename(record, record + QStringLiteral(".kept")));
    QVERIFY(QDir().mkdir(record));
    QVERIFY(waitEnded(face, 60000)); // no later unit starts: the station stops by itself
    QVERIFY2(face.message().startsWith(QStringLiteral("The record file cannot be written")),
             qPrintable(face.message()));
    QVERIFY(face.message().contains(QStringLiteral("cannot append to")));
    QCOMPARE(face.recordsTable()->rowCount(), 2); // the unit is shown, with the failure above
    QFile kept(record + QStringLiteral(".kept"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll().count('\n'), 1);
}

void TstProductionFace::labelReachesTheFieldFromEveryControl_data() {
    QTest::addColumn<QString>("control"); // what has the focus when the scanner types
    QTest::newRow("records table, a row chosen") << "table";
    QTest::newRow("stop button") << "stop";
    QTest::newRow("record dialog") << "dialog";
    QTest::newRow("the face itself") << "face";
    QTest::newRow("label field") << "label";
}

void TstProductionFace::labelReachesTheFieldFromEveryControl() {
    QFETCH(QString, control);
    ProductionEnv env;
    env.startLine(2, 1, QString());
    QJsonObject plan = env.station.plan();
    plan.insert(QStringLiteral("unit_id"), QStringLiteral("scan"));
    ProductionFace& face = env.makeFace();
    face.show();
    QVERIFY(QTest::qWaitForWindowExposed(&face));
    QVERIFY(face.openPlan(env.station.writePlan(plan)));
    QVERIFY(face.startStation());
    QTRY_COMPARE_WITH_TIMEOUT(face.tile(0).kind, TileView::Kind::WaitLabel, 30000);
    QVERIFY(face.scanLabel(QStringLiteral("FIRST")));
    QTRY_COMPARE_WITH_TIMEOUT(face.recordsTable()->rowCount(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(face.tile(0).kind, TileView::Kind::WaitLabel, 30000);

    QWidget* target = nullptr;
    if (control == QLatin1String("table")) {
        target = face.recordsTable();
        face.recordsTable()->setCurrentCell(0, 0);
    } else if (control == QLatin1String("stop")) {
        target = face.stopButton();
    } else if (control == QLatin1String("dialog")) {
        emit face.recordsTable()->cellActivated(0, 0);
        auto* dialog = face.findChild<QDialog*>(QStringLiteral("record_dialog"));
        QVERIFY(dialog);
        target = dialog->findChild<QPlainTextEdit*>();
    } else if (control == QLatin1String("face")) {
        target = &face;
    } else {
        target = face.labelEdit();
    }
    QVERIFY(target);
    target->setFocus();
    const int dialogs = face.findChildren<QDialog*>(QStringLiteral("record_dialog")).size();
    QTest::keyClicks(target, QStringLiteral("SN 2"));
    QTest::keyClick(target, Qt::Key_Return);
    // The label named the next unit; nothing else took its letters or its Enter.
    QTRY_COMPARE_WITH_TIMEOUT(face.recordsTable()->rowCount(), 2, 30000);
    QCOMPARE(env.station.recordObjects().last().value(QStringLiteral("unit")).toString(), QStringLiteral("SN 2"));
    QCOMPARE(face.findChildren<QDialog*>(QStringLiteral("record_dialog")).size(), dialogs);
    QVERIFY(face.labelEdit()->text().isEmpty());
    face.stopStation();
    QVERIFY(waitEnded(face));
}

void TstProductionFace::slowDiskHoldsNoWindow() {
    HeldDisk disk; // goes last: the journal's worker may still be at it
    ProductionEnv env;
    env.startLine(1, 1, QString());
    ProductionFace& face = env.makeFace(disk.append());
    // Opening the record file waits at the disk: the plan is ready all the same, and says it reads.
    QVERIFY(face.openPlan(env.station.writePlan(env.station.plan())));
    QVERIFY(disk.waitArrived(1));
    QVERIFY2(face.message().contains(QStringLiteral("Reading the earlier records")), qPrintable(face.message()));
    QVERIFY(face.startButton()->isEnabled());
    QVERIFY(face.startStation());
    QVERIFY(face.summaryText().contains(QStringLiteral("Yield none yet")));
    disk.release(); // opening
    // The unit's record waits at the disk while the window goes on; it is not counted before it is there.
    QTRY_COMPARE_WITH_TIMEOUT(disk.arrived(), 2, 60000);
    QCOMPARE(face.run()->recordsPending(), 1);
    QCOMPARE(face.recordsTable()->rowCount(), 0);
    QVERIFY(face.summaryText().contains(QStringLiteral("Passed 0")));
    face.stopStation();
    QCoreApplication::processEvents();
    QVERIFY(face.running()); // the run ends once its record is on the disk
    disk.release();
    QVERIFY(waitEnded(face));
    QCOMPARE(face.recordsTable()->rowCount(), 1);
    QCOMPARE(env.station.recordObjects().size(), 1);
    QVERIFY2(face.summaryText().contains(QStringLiteral("Yield 100.0%")), qPrintable(face.summaryText()));
}

void TstProductionFace::diskThatNeverAnswers_data() {
    QTest::addColumn<bool>("closing"); // the window closes (abandonThen), or Stop
    QTest::newRow("stop") << false;
    QTest::newRow("window closes") << true;
}

void TstProductionFace::diskThatNeverAnswers() {
    QFETCH(bool, closing);
    HeldDisk disk;
    ProductionEnv env;
    env.startLine(1, 1, QString());
    ProductionFace& face = env.makeFace(disk.append());
    face.setRecordWaitMs(300);
    QVERIFY(face.openPlan(env.station.writePlan(env.station.plan())));
    QVERIFY(disk.waitArrived(1));
    disk.release(); // opening
    QVERIFY(face.startStation());
    QTRY_COMPARE_WITH_TIMEOUT(disk.arrived(), 2, 60000); // the unit's record, held for good
    bool closed = false;
    if (closing)
        face.abandonThen([&closed] { closed = true; });
    else
        face.stopStation();
    // The wait is bounded, and what the disk did not take is said.
    QVERIFY(waitEnded(face));
    QVERIFY2(face.message().contains(QStringLiteral("did not take the last 1 record(s)")), qPrintable(face.message()));
    if (closing) {
        QTRY_VERIFY(closed);
        QCOMPARE(env.main.boxes().size(), 1);
        QVERIFY(env.main.boxes().front().text.contains(QStringLiteral("records.jsonl")));
    }
    // A disk that answers again still gets the record, but a new run waits for it first.
    QVERIFY(!face.startStation());
    QVERIFY2(face.message().contains(QStringLiteral("1 record(s) wait")), qPrintable(face.message()));
    disk.open();
    QTRY_COMPARE_WITH_TIMEOUT(env.station.recordObjects().size(), 1, 30000);
}

void TstProductionFace::historyReadOnceAndRetestsMarked() {
    ProductionEnv env;
    env.startLine(2, 1, QString());
    // The file knows board 0 already: its unit is a retest, board 1's is not.
    QFile earlier(env.station.dir.filePath(QStringLiteral("records.jsonl")));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write(QJsonDocument(QJsonObject{{QStringLiteral("unit"), sim::SimulatedLine::serialNumber(0)},
                                            {QStringLiteral("result"), QStringLiteral("FAIL")}})
                      .toJson(QJsonDocument::Compact) +
                  "\n");
    earlier.close();
    ProductionFace& face = env.makeFace();
    QVERIFY(face.openPlan(env.station.writePlan(env.station.plan())));
    QTRY_VERIFY2(face.message().contains(QStringLiteral("1 earlier records")), qPrintable(face.message()));
    const RecordJournal* journal = face.setup()->journal.get();
    QVERIFY(face.startStation());
    QCOMPARE(face.setup()->journal.get(), journal); // Start read the plan again, not the record file
    QTRY_COMPARE_WITH_TIMEOUT(face.recordsTable()->rowCount(), 2, 60000);
    face.stopStation();
    QVERIFY(waitEnded(face));
    const QList<QJsonObject> records = env.station.recordObjects();
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[1].value(QStringLiteral("retest")).toBool(), true);
    QCOMPARE(records[2].value(QStringLiteral("retest")).toBool(), false);
    QVERIFY(face.summaryText().contains(QStringLiteral("Retests 1")));
}

void TstProductionFace::demoPlanOffered_data() {
    QTest::addColumn<bool>("remembered"); // a plan of the line's own was opened before
    QTest::newRow("nothing remembered: the demo opens") << false;
    QTest::newRow("the line's own plan wins") << true;
}

void TstProductionFace::demoPlanOffered() {
    QFETCH(bool, remembered);
    ProductionEnv env;
    env.station.setLine(1, 1, QString());
    const QString own = env.station.writePlan(env.station.plan());
    const QString demo = env.station.dir.filePath(QStringLiteral("demo-plan.json"));
    QVERIFY(QFile::copy(own, demo));
    if (remembered)
        QVERIFY(env.makeFace().openPlan(own));
    env.face = std::make_unique<ProductionFace>(env.services(), nullptr, env.station.dir.filePath("locks"));
    ProductionFace& face = *env.face;
    face.offerDemoPlan(demo);
    face.initFaceConfig();
    face.initFaceView(true);
    face.reflashView(); // the first showing
    QCOMPARE(face.planPath(), remembered ? own : demo);
    QVERIFY(face.startButton()->isEnabled());
    // The demo is offered in the list, but its folder goes with the program: it is never remembered.
    QCOMPARE(face.recentPlans(), remembered ? QStringList{own} : QStringList());
    auto* plans = face.findChild<QComboBox*>();
    QVERIFY(plans);
    QVERIFY(plans->findData(demo) >= 0);
}

QTEST_MAIN(TstProductionFace)
#include "tst_production_face.moc"
