#include "station_run.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

/// Every command that takes a plan reads it through StationSetup::readPlan and words a refusal with
/// StationSetup::message: the file as given, then where (the key, or the line and column of a file that
/// is not JSON), then why.
class TstPlanReader : public QObject {
    Q_OBJECT
private slots:
    void refusals_data();
    void refusals();
    void goodPlanRead();
};

namespace {

const QByteArray kGood = "{\n"
                         "  \"program\": {\"images\": [{\"file\": \"fw.bin\", \"address\": \"0x0\"}]},\n"
                         "  \"fixtures\": [{\"boot_loader\": \"BL0\"}],\n"
                         "  \"record\": \"records.jsonl\"\n"
                         "}\n";

} // namespace

void TstPlanReader::refusals_data() {
    QTest::addColumn<QByteArray>("content"); // the plan file's bytes; empty: no file at all
    QTest::addColumn<QString>("said");       // after "<plan>: "
    QTest::newRow("no such file") << QByteArray() << "cannot read the plan: No such file or directory";
    QTest::newRow("empty file") << QByteArray("\n") << "line 2, column 1: not valid JSON: illegal value";
    QTest::newRow("a comma too many")
        << QByteArray("{\n  \"record\": \"r.jsonl\",\n  \"fixtures\": [,]\n}\n")
        << "line 3, column 17: not valid JSON: illegal value"; // Qt counts the bad character read
    QTest::newRow("cut short") << QByteArray("{\n  \"record\": \"r.jsonl\",\n")
                               << "line 3, column 1: not valid JSON: unterminated object";
    QTest::newRow("not an object") << QByteArray("[1]") << "expected a JSON object";
    QTest::newRow("a key missing")
        << QByteArray(kGood).replace("  \"record\": \"records.jsonl\"\n", "").replace("}],\n", "}]\n")
        << "record: missing";
    QTest::newRow("a key unknown") << QByteArray(kGood).replace("{\n", "{\n  \"recrod\": 1,\n")
                                   << "recrod: unknown key";
    QTest::newRow("a nested value") << QByteArray(kGood).replace("\"BL0\"", "7")
                                    << "fixtures[0].boot_loader: expected a non-empty text";
}

void TstPlanReader::refusals() {
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plan.json"));
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), qint64(content.size()));
    }
    const station::PlanResult read = StationSetup::readPlan(path);
    QVERIFY(!read.plan);
    QCOMPARE(StationSetup::message(path, read.error), path + QStringLiteral(": ") + said);
}

void TstPlanReader::goodPlanRead() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plan.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(kGood), qint64(kGood.size()));
    f.close();
    const station::PlanResult read = StationSetup::readPlan(path);
    QVERIFY2(read.plan, qPrintable(StationSetup::message(path, read.error)));
    // Names in the plan are taken against the plan's folder.
    QCOMPARE(read.plan->record, dir.filePath(QStringLiteral("records.jsonl")));
}

QTEST_GUILESS_MAIN(TstPlanReader)
#include "tst_plan_reader.moc"
