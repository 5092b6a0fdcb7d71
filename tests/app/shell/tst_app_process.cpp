// Runs the real program as a child process, the way a user or a service manager would.
#include "face_config.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

class TstAppProcess : public QObject {
    Q_OBJECT
private slots:
    void signalClosesLikeExit_data();
    void signalClosesLikeExit();
    void screenshotPicturesFace_data();
    void screenshotPicturesFace();
    void screenshotRefusesBadRequest_data();
    void screenshotRefusesBadRequest();
    void quietWithoutRuntimeFolder();
};

namespace {
/// Whether process `pid` has its own handler for `sig` now, as the kernel lists it.
bool catches(qint64 pid, int sig) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const quint64 caught = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && ((caught >> (sig - 1)) & 1) != 0;
        }
    return false;
}

/// Runs the program offscreen in `dir` with `args` and waits for it to end on its own.
void runProgram(QProcess& app, const QString& dir, const QStringList& args,
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
    app.setWorkingDirectory(dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    app.setProcessEnvironment(env);
    app.start(QCoreApplication::applicationDirPath() + "/vemo52xToolBox", args);
    QVERIFY(app.waitForStarted(10000));
    QVERIFY(app.waitForFinished(90000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
}
} // namespace

void TstAppProcess::signalClosesLikeExit_data() {
    QTest::addColumn<int>("sig");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringList();
    QTest::newRow("SIGINT") << int(SIGINT) << QStringList();
    // The simulated devices run their own threads; they must not keep the process or crash it on exit.
    QTest::newRow("SIGTERM with simulated devices") << int(SIGTERM) << QStringList{"--simulate"};
}

void TstAppProcess::signalClosesLikeExit() {
    QFETCH(int, sig);
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A stored setting the program does not touch must survive the round trip.
    FaceConfig stored;
    stored.setConfig({{"language", 1}, {"fun_face", 2}});
    QVERIFY(stored.saveToFile(dir.filePath("vemo52xToolBox.temp")));

    QProcess app;
    app.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The version check at start may only reach this machine, where nothing answers.
    env.insert("VEMO52X_UPDATE_HOST", "127.0.0.1");
    app.setProcessEnvironment(env);
    app.start(QCoreApplication::applicationDirPath() + "/vemo52xToolBox", args);
    QVERIFY(app.waitForStarted(10000));
    // The signal comes once the program catches it, however long its start takes.
    QTRY_VERIFY_WITH_TIMEOUT(catches(app.processId(), sig), 60000);
    QCOMPARE(app.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(app.processId()), sig);
    QVERIFY(app.waitForFinished(60000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    FaceConfig back;
    QVERIFY(back.loadFromFile(dir.filePath("vemo52xToolBox.temp")));
    QCOMPARE(back.getInt("language"), 1);
    QCOMPARE(back.getInt("fun_face"), 2);
}

void TstAppProcess::screenshotPicturesFace_data() {
    QTest::addColumn<int>("face");
    QTest::addColumn<int>("language");
    QTest::newRow("RF test, English") << 0 << 1;
    QTest::newRow("download, Chinese") << 1 << 0;
}

void TstAppProcess::screenshotPicturesFace() {
    QFETCH(int, face);
    QFETCH(int, language);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The build prepares a settings file with the language only; the run must leave it as it was.
    FaceConfig stored;
    stored.setConfig({{"language", language}, {"fun_face", 2}});
    const QString settings = dir.filePath("vemo52xToolBox.temp");
    QVERIFY(stored.saveToFile(settings));
    QFile before(settings);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray original = before.readAll();
    before.close();

    QProcess app;
    const QString png = dir.filePath("face.png");
    runProgram(app, dir.path(), {"--screenshot", QString::number(face), png});
    QCOMPARE(app.exitCode(), 0);

    const QImage picture(png);
    QVERIFY2(!picture.isNull(), qPrintable(png));
    QVERIFY2(picture.width() >= 960 && picture.height() >= 660,
             qPrintable(QString("%1 x %2").arg(picture.width()).arg(picture.height())));
    // A window, not an empty canvas: more than a handful of colours.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7)
            colours.insert(picture.pixel(x, y));
    QVERIFY2(colours.size() > 8, qPrintable(QString::number(colours.size())));

    QFile after(settings);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), original);
}

void TstAppProcess::screenshotRefusesBadRequest_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("face out of range") << QStringList{"--screenshot", "5", "x.png"} << 2 << "face must be";
    QTest::newRow("face not a number") << QStringList{"--screenshot", "rf", "x.png"} << 2 << "face must be";
    QTest::newRow("no file") << QStringList{"--screenshot", "0"} << 2 << "needs a face number";
    QTest::newRow("option for a file") << QStringList{"--screenshot", "0", "--simulate"} << 2 << "missing file";
    QTest::newRow("unwritable file") << QStringList{"--screenshot", "0", "/nonexistent/dir/x.png"} << 1
                                     << "cannot write";
}

void TstAppProcess::screenshotRefusesBadRequest() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess app;
    runProgram(app, dir.path(), args);
    QCOMPARE(app.exitCode(), code);
    const QString err = QString::fromLocal8Bit(app.readAllStandardError());
    QVERIFY2(err.contains(says), qPrintable(err));
    QVERIFY(!QFile::exists(dir.filePath("x.png")));
}

void TstAppProcess::quietWithoutRuntimeFolder() {
    // Started by root or a service (no XDG_RUNTIME_DIR), the window builds its faces, the RF test's USB link
    // with its device lock folder included, without Qt's warning on stderr.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("tmp"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", dir.filePath("tmp"));
    QProcess app;
    runProgram(app, dir.path(), {"--screenshot", "0", dir.filePath("face.png")}, env);
    const QString err = QString::fromLocal8Bit(app.readAllStandardError());
    QCOMPARE(app.exitCode(), 0);
    QVERIFY2(!err.contains("QStandardPaths"), qPrintable(err));
}

QTEST_GUILESS_MAIN(TstAppProcess)
#include "tst_app_process.moc"
