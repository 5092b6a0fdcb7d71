#include "face_config.h"
#include "gol.h"
#include "language_ctrl.h"
#include "main_window.h"
#include "message_box.h"
#include "update_box.h"
#include "update_face.h"
#include "version_update_dlg.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

/// How the main window wires the version update: built after the faces with the version record and
/// the current language, and the check dialog opened by checkVersion in the language then in force.
class TstMainWindowUpdate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wiring();
};

void TstMainWindowUpdate::initTestCase() {
    // The service host comes from the environment; nothing here may reach beyond this machine.
    qputenv("VEMO52X_UPDATE_HOST", "127.0.0.1");
    gol::init();
}

void TstMainWindowUpdate::wiring() {
    QTemporaryDir dir;
    const QString old_cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // The stored language is English: the controller starts with it.
    {
        QFile settings(QDir(dir.path()).filePath(QString::fromLatin1(gol::settingsFileName())));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"language": 1})");
    }

    QPointer<MainWindow> w =
        new MainWindow(&MainWindow::startupLoad, {[](const message_box::Request&) { return false; },
                                                  [](const UpdateBox& b) {
                                                      qWarning("unexpected update box %c", b.id);
                                                      return false;
                                                  }});
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setMinimumWaitTime(0);
    w->checkVersion(); // before the load: nothing to check with yet
    QVERIFY(!w->update_ctrl());
    QSignalSpy loaded(w.data(), &MainWindow::loaded);
    w->show();
    QVERIFY(loaded.wait(10000));

    QVERIFY(w->update_ctrl());
    VersionUpdateControl& ctrl = w->update_ctrl()->controller();
    QCOMPARE(ctrl.update().serverUrl(),
             QStringLiteral("http://127.0.0.1:8383/software/version.php?api=1&name=VEMO52xToolBox&ini=1"));
    QCOMPARE(ctrl.name(), QStringLiteral("vemo52xToolBox"));
    QCOMPARE(ctrl.version(), 4000);
    QCOMPARE(ctrl.language(), 1);

    gol::language->setMode(0);
    w->checkVersion();
    QCOMPARE(ctrl.language(), 0);
    auto* dlg = w->findChild<VersionUpdateDlg*>();
    QVERIFY(dlg);
    QCOMPARE(dlg->windowTitle(), QString::fromUtf8("检测版本更新"));
    QVERIFY(dlg->isModal());
    // Nothing answers on this machine's service port.
    QTRY_COMPARE_WITH_TIMEOUT(dlg->messageText(),
                              QString::fromUtf8("<font color=#C80000 size=3>检测更新时发生错误！</font>"), 15000);
    QVERIFY(!dlg->downloadButton()->isEnabled());
    w->close();
    QTRY_VERIFY(w.isNull());
    QDir::setCurrent(old_cwd);
}

QTEST_MAIN(TstMainWindowUpdate)
#include "tst_main_window_update.moc"
