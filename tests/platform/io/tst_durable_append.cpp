/*
 * Tests platform::DurableAppend against files in a temporary folder. append adds bytes after
 * whatever a file already holds. closeTornLine looks for an unterminated last line and reports its
 * length before the next append. The data-driven case covers a missing file, an empty one, a clean
 * end and several torn ends, including one longer than the block searched from the end. After
 * each, it appends a record and checks that the old bytes survive and the new record starts on a
 * line of its own. A last case checks that append fails with an error text when the folder does
 * not exist.
 */
#include "durable_append.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstDurableAppend : public QObject {
    Q_OBJECT
private slots:
    void appendsAfterWhatIsThere();
    void closesTornLine_data();
    void closesTornLine();
    void reportsUnwritableFile();
};

namespace {

// Reads a whole file, or returns an empty array when it cannot be opened, so a missing file
// compares like an empty one.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TstDurableAppend::appendsAfterWhatIsThere() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.jsonl"));
    QString error;
    QVERIFY(platform::DurableAppend::append(path, "one\n", &error));
    QVERIFY(platform::DurableAppend::append(path, "two\n", &error));
    // An empty append still succeeds, and the final comparison shows it leaves the file unchanged.
    QVERIFY(platform::DurableAppend::append(path, QByteArray(), &error));
    QCOMPARE(contentOf(path), QByteArray("one\ntwo\n"));
}

void TstDurableAppend::closesTornLine_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    // Byte count of the unterminated tail that closeTornLine is expected to report; zero when the
    // file is missing, empty or ends in a newline.
    QTest::addColumn<qint64>("torn");
    QTest::newRow("no file") << false << QByteArray() << qint64(0);
    QTest::newRow("empty") << true << QByteArray() << qint64(0);
    QTest::newRow("clean end") << true << QByteArray("{\"a\":1}\n{\"a\":2}\n") << qint64(0);
    // The tail after the last newline, {"a":, is 5 bytes, so 5 is expected.
    QTest::newRow("torn last line") << true << QByteArray("{\"a\":1}\n{\"a\":") << qint64(5);
    QTest::newRow("only a torn line") << true << QByteArray("{\"a\"") << qint64(4);
    // The torn line is longer than the block the end is searched in.
    QTest::newRow("long torn line") << true << QByteArray("{\"a\":1}\n") + QByteArray(10000, 'x') << qint64(10000);
}

void TstDurableAppend::closesTornLine() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(qint64, torn);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.jsonl"));
    if (exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    // Starts at -1 so the comparison proves closeTornLine wrote a count even for the no-file row,
    // where 0 is expected.
    qint64 found = -1;
    QString error;
    QVERIFY2(platform::DurableAppend::closeTornLine(path, &found, &error), qPrintable(error));
    QCOMPARE(found, torn);
    // Closing a torn line must not create a file that was missing, nor remove one that was there.
    QCOMPARE(QFile::exists(path), exists);
    QVERIFY(platform::DurableAppend::append(path, "{\"new\":1}\n", &error));
    const QByteArray after = contentOf(path);
    // What was there stays byte for byte; the new line is a line of its own.
    QVERIFY(after.startsWith(before));
    QVERIFY(after.endsWith(before.isEmpty() || before.endsWith('\n') ? QByteArray("{\"new\":1}\n")
                                                                     : QByteArray("\n{\"new\":1}\n")));
    // Old bytes, plus one newline only when a torn line had to be closed, plus the 10 bytes of
    // {"new":1} and its newline; for the torn-last-line row that is 13 + 1 + 10 = 24.
    QCOMPARE(after.size(), before.size() + (torn > 0 ? 1 : 0) + 10);
}

void TstDurableAppend::reportsUnwritableFile() {
    QTemporaryDir dir;
    QString error;
    // The nested folders do not exist inside the fresh temporary folder, so the file cannot be
    // created and append must fail and fill error.
    QVERIFY(!platform::DurableAppend::append(dir.filePath(QStringLiteral("no/such/folder/j.jsonl")), "x\n", &error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TstDurableAppend)
#include "tst_durable_append.moc"
