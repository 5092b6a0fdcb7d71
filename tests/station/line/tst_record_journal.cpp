// The station's record file written on a worker of its own: in order, each record on the disk before it is
// said written, retests marked from the file's history, and an owner that never waits on the disk.
#include "held_disk.h"
#include "record_journal.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

station::UnitRecord unit(const QString& id, int fixture = 0) {
    station::UnitRecord r;
    r.time = QDateTime::fromString(QStringLiteral("2026-12-01T08:00:00.000Z"), Qt::ISODateWithMs);
    r.unit = id;
    r.fixture = fixture;
    return r;
}

QStringList unitsIn(const QString& path) {
    QFile f(path);
    QStringList units;
    if (!f.open(QIODevice::ReadOnly))
        return units;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            units << QJsonDocument::fromJson(line).object().value(QStringLiteral("unit")).toString() +
                         (QJsonDocument::fromJson(line).object().value(QStringLiteral("retest")).toBool()
                              ? QStringLiteral("*")
                              : QString());
    return units;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

class TstRecordJournal : public QObject {
    Q_OBJECT
private slots:
    void retestsMarkedFromTheHistory_data();
    void retestsMarkedFromTheHistory();
    void tornLineClosedOffBeforeNewRecords();
    void fileThatCannotBeWritten();
    void ownerNeverWaitsOnTheDisk();
    void recordsGivenBeforeTheOwnerWentAreWritten();
};

void TstRecordJournal::retestsMarkedFromTheHistory_data() {
    QTest::addColumn<QByteArray>("earlier"); // the file before
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("expected"); // the units after, '*' a retest
    QTest::newRow("no file") << QByteArray() << QStringList{"A", "B", "A"} << QStringList{"A", "B", "A*"};
    QTest::newRow("units recorded before") << QByteArray(R"({"unit":"A","result":"PASS"})"
                                                         "\n"
                                                         R"({"unit":"B","result":"FAIL"})"
                                                         "\n")
                                           << QStringList{"B", "C", "A"} << QStringList{"A", "B", "B*", "C", "A*"};
    QTest::newRow("unreadable lines and units without an id")
        << QByteArray("not json\n"
                      R"({"unit":"","result":"FAIL"})"
                      "\n\n")
        << QStringList{"", "", "X"} << QStringList{"", "", "", "X"};
}

void TstRecordJournal::retestsMarkedFromTheHistory() {
    QFETCH(QByteArray, earlier);
    QFETCH(QStringList, given);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.jsonl"));
    if (!earlier.isEmpty())
        QVERIFY(writeFile(path, earlier));
    RecordJournal journal(path);
    QSignalSpy written(&journal, &RecordJournal::written);
    // Given at once, before the history can have been read: each waits for it.
    for (const QString& id : given)
        journal.append(unit(id));
    QCOMPARE(journal.pending(), given.size());
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), given.size(), 30000);
    QCOMPARE(journal.pending(), 0);
    QStringList said;
    for (const QList<QVariant>& w : written) {
        const auto r = w.at(0).value<station::UnitRecord>();
        QCOMPARE(w.at(1).toString(), QString());
        said << r.unit + (r.retest ? QStringLiteral("*") : QString());
    }
    QCOMPARE(said, expected.mid(expected.size() - given.size()));
    QStringList on_disk = unitsIn(path);
    on_disk.removeAll(QString()); // the unreadable line reads as no unit
    expected.removeAll(QString());
    QCOMPARE(on_disk, expected);
    QVERIFY(journal.history());
}

void TstRecordJournal::tornLineClosedOffBeforeNewRecords() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.jsonl"));
    const QByteArray before = R"({"unit":"A"})"
                              "\n"
                              R"({"unit":"B","res)";
    QVERIFY(writeFile(path, before));
    RecordJournal journal(path);
    QSignalSpy written(&journal, &RecordJournal::written);
    journal.append(unit(QStringLiteral("C")));
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 30000);
    QCOMPARE(journal.opened()->torn_bytes, 16);
    QCOMPARE(journal.history()->previous, 1);
    QCOMPARE(journal.history()->unreadable, 1);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    QVERIFY(after.startsWith(before + "\n{")); // the earlier bytes stay; the new record on a line of its own
    QVERIFY(after.endsWith("}\n"));
}

void TstRecordJournal::fileThatCannotBeWritten() {
    QTemporaryDir dir;
    // A folder where the file should be: opening fails, and every record given says why.
    const QString path = dir.filePath(QStringLiteral("records.jsonl"));
    QVERIFY(QDir().mkdir(path));
    RecordJournal journal(path);
    QSignalSpy opened(&journal, &RecordJournal::openDone);
    QVERIFY(opened.wait(30000) || opened.size() == 1);
    QVERIFY(journal.opened());
    QVERIFY(!journal.opened()->error.isEmpty());
    QSignalSpy written(&journal, &RecordJournal::written);
    journal.append(unit(QStringLiteral("A")));
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 30000);
    QCOMPARE(written.at(0).at(1).toString(), journal.opened()->error);
}

void TstRecordJournal::ownerNeverWaitsOnTheDisk() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.jsonl"));
    HeldDisk disk;
    RecordJournal journal(path, disk.append());
    QSignalSpy written(&journal, &RecordJournal::written);
    // Opening's own write is held: the owner goes on, and the history waits for it.
    QVERIFY(disk.waitArrived(1));
    journal.append(unit(QStringLiteral("A")));
    journal.append(unit(QStringLiteral("B")));
    QCoreApplication::processEvents();
    QVERIFY(!journal.opened());
    QCOMPARE(written.size(), 0);
    disk.release();               // opening
    QVERIFY(disk.waitArrived(2)); // A at the disk, B behind it
    QTRY_VERIFY(journal.history().has_value());
    QCOMPARE(written.size(), 0);
    QCOMPARE(journal.pending(), 2);
    disk.release(); // A
    QTRY_COMPARE(written.size(), 1);
    QCOMPARE(written.at(0).at(0).value<station::UnitRecord>().unit, QStringLiteral("A"));
    QCOMPARE(unitsIn(path), QStringList{QStringLiteral("A")}); // on the disk when said so, B not yet
    disk.release();                                            // B
    QTRY_COMPARE(written.size(), 2);
    QCOMPARE(unitsIn(path), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

void TstRecordJournal::recordsGivenBeforeTheOwnerWentAreWritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.jsonl"));
    HeldDisk disk;
    {
        RecordJournal journal(path, disk.append());
        disk.release(); // opening
        journal.append(unit(QStringLiteral("A")));
        QVERIFY(disk.waitArrived(2));
        // Held at the disk: going does not wait for it (a join here would never return).
    }
    disk.open();
    QTRY_COMPARE_WITH_TIMEOUT(unitsIn(path), QStringList{QStringLiteral("A")}, 30000);
}

QTEST_GUILESS_MAIN(TstRecordJournal)
#include "tst_record_journal.moc"
