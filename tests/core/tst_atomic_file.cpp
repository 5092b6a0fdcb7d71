// The writer of every file the program writes for the user: a file is replaced whole or left as it was.
#include "atomic_file.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

/// A tiny file system of its own (a tmpfs of `kilobytes`), where the machine allows mounting one.
struct TinyDisk {
    QTemporaryDir dir;
    bool mounted = false;
    explicit TinyDisk(int kilobytes) {
        const QString mount = QStandardPaths::findExecutable(QStringLiteral("mount"));
        if (!dir.isValid() || mount.isEmpty())
            return;
        QProcess p;
        p.start(mount, {"-t", "tmpfs", "-o", QStringLiteral("size=%1k").arg(kilobytes), "tmpfs", dir.path()});
        mounted = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    ~TinyDisk() {
        if (mounted)
            QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("umount")), {dir.path()});
    }
};
} // namespace

class TstAtomicFile : public QObject {
    Q_OBJECT
private slots:
    void replacesWhole_data();
    void replacesWhole();
    void missingFolder();
    void fullDiskKeepsTheFile();
};

void TstAtomicFile::replacesWhole_data() {
    QTest::addColumn<QByteArray>("before"); // empty: no file yet
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("new file") << QByteArray() << QByteArray("line\r\n");
    QTest::newRow("longer than before") << QByteArray("old") << QByteArray(300000, 'x');
    QTest::newRow("shorter than before") << QByteArray(300000, 'y') << QByteArray("new");
    QTest::newRow("empty") << QByteArray("old") << QByteArray();
}

void TstAtomicFile::replacesWhole() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.bin");
    if (!before.isEmpty())
        QVERIFY(put(path, before));
    QString error;
    QVERIFY2(atomic_file::write(path, data, &error), qPrintable(error));
    QCOMPARE(readAll(path), data);
    QCOMPARE(QFileInfo(path).size(), qint64(data.size()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.bin"});
}

void TstAtomicFile::missingFolder() {
    QTemporaryDir dir;
    QString error;
    QVERIFY(!atomic_file::write(dir.filePath("none/out.bin"), "data", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

void TstAtomicFile::fullDiskKeepsTheFile() {
    TinyDisk disk(64);
    if (!disk.mounted)
        QSKIP("mounting a tiny tmpfs needs root and a machine that allows it");
    const QString path = QDir(disk.dir.path()).filePath("report.pdf");
    const QByteArray before(30000, 'k');
    QVERIFY(put(path, before));
    QString error;
    QVERIFY(!atomic_file::write(path, QByteArray(200000, 'n'), &error));
    // The reason names the full disk, not just a failure.
    QVERIFY2(error.contains("space", Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(readAll(path), before);
    QCOMPARE(QDir(disk.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
}

QTEST_GUILESS_MAIN(TstAtomicFile)
#include "tst_atomic_file.moc"
