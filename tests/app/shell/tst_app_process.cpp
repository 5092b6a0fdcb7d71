// Runs the real program as a child process, the way a user or a service manager would.
#include "face_config.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

class TstAppProcess : public QObject {
    Q_OBJECT
private slots:
    void signalClosesLikeExit_data();
    void signalClosesLikeExit();
};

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
    QTest::qWait(1500);
    QCOMPARE(app.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(app.processId()), sig);
    QVERIFY(app.waitForFinished(10000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    FaceConfig back;
    QVERIFY(back.loadFromFile(dir.filePath("vemo52xToolBox.temp")));
    QCOMPARE(back.getInt("language"), 1);
    QCOMPARE(back.getInt("fun_face"), 2);
}

QTEST_GUILESS_MAIN(TstAppProcess)
#include "tst_app_process.moc"
