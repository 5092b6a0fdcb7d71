#include "fake_launcher.h"
#include "http_test_server.h"
#include "update_box.h"
#include "update_face.h"
#include "update_fixture.h"
#include "update_progress.h"
#include "version_update_dlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
const QString kProgram = QStringLiteral("vemo52xToolBox");

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

/// Answers every update box from a table (Yes/OK unless told) and records what was asked.
struct Boxes {
    QString asked; ///< box ids in order
    QList<UpdateBox> all;
    QMap<char, bool> answers;
    Boxes() {
        update_box::setAnswerer([this](const UpdateBox& b) {
            asked += QLatin1Char(b.id);
            all << b;
            return answers.value(b.id, true);
        });
    }
    ~Boxes() { update_box::setAnswerer({}); }
};
} // namespace

class TstUpdateFace : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void automaticCheck_data();
    void automaticCheck();
    void automaticCheckNeverBlocks();
    void checkDialog_data();
    void checkDialog();
    void checkDialogClosedEarly();

    void updateByMode_data();
    void updateByMode();
    void newVersionInsideOldFolderKept();
    void programInFolderStartsNothing();
    void refusedPackages_data();
    void refusedPackages();
    void notAZip();

    void downloadOnly_data();
    void downloadOnly();
    void packageManagedLeavesFilesAlone();

    void progressShownAndClosingMidDownload();
    void progressDialogRules();

private:
    /// The package the service offers: `version` in the reply, the archive signed as `signed_version`.
    void serve(int version, const QByteArray& zip, int signed_version, const update_fixture::Key* key = nullptr);
    void makeFace(int mode, int running = 4000, bool package_managed = false);
    /// Waits until the update or download in progress has reported its result.
    bool waitFinished();

    QTemporaryDir m_keys;
    update_fixture::Key m_key;
    update_fixture::Key m_other;
    QByteArray m_zip;

    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_work; ///< where packages land in modes 0 and 2
    QString m_app;  ///< the working folder, holding the running program
    QString m_old_cwd;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<UpdateFace> m_face;
    std::unique_ptr<Boxes> m_boxes;
    std::unique_ptr<FakeLauncher> m_launcher;
    std::unique_ptr<LauncherScope> m_launcher_scope;
};

void TstUpdateFace::initTestCase() {
    QVERIFY2(update_fixture::haveMinisign(), "minisign is missing: scripts/setup.sh installs it");
    m_key = update_fixture::makeKey(m_keys.path(), QStringLiteral("test"));
    m_other = update_fixture::makeKey(m_keys.path(), QStringLiteral("other"));
    QVERIFY(m_key.valid() && m_other.valid());
    m_zip = update_fixture::zipBytes({{kProgram, "#!/bin/sh\nexit 0\n", 0100755},
                                      {QStringLiteral("res/"), QByteArray(), 040755},
                                      {QStringLiteral("res/a.txt"), "resource"}});
    QVERIFY(!m_zip.isEmpty());
}

void TstUpdateFace::init() {
    m_server = std::make_unique<HttpTestServer>();
    m_dir = std::make_unique<QTemporaryDir>();
    m_work = m_dir->filePath("work");
    m_app = m_work + "/app";
    QVERIFY(QDir().mkpath(m_app));
    QVERIFY(writeFile(m_app + "/vemo52xToolBox-old", "old program"));
    m_old_cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_app));
    m_window = std::make_unique<QWidget>();
    m_window->show();
    m_boxes = std::make_unique<Boxes>();
    m_launcher = std::make_unique<FakeLauncher>();
    m_launcher->startable << QStringLiteral("/bin/sh") << m_work + "/" + kProgram << m_app + "/" + kProgram;
    m_launcher_scope = std::make_unique<LauncherScope>(m_launcher.get());
}

void TstUpdateFace::cleanup() {
    m_face.reset();
    m_window.reset();
    m_launcher_scope.reset();
    m_launcher.reset();
    m_boxes.reset();
    QDir::setCurrent(m_old_cwd);
    m_dir.reset();
    m_server.reset();
}

void TstUpdateFace::serve(int version, const QByteArray& zip, int signed_version, const update_fixture::Key* key) {
    m_server->route("/software/version.php",
                    HttpTestServer::ok("version=" + QByteArray::number(version) + "\nfileurl=/files/pkg.zip\n"));
    m_server->route("/files/pkg.zip", HttpTestServer::ok(zip, "application/zip"));
    const QByteArray sig =
        update_fixture::sign(key ? *key : m_key, zip, QStringLiteral("vemo52xToolBox version=%1").arg(signed_version));
    QVERIFY(!sig.isEmpty());
    m_server->route("/files/pkg.zip.minisig", HttpTestServer::ok(sig));
}

void TstUpdateFace::makeFace(int mode, int running, bool package_managed) {
    UpdateFace::Setup setup;
    setup.params = {1, kProgram, running, m_server->url("/software/version.php?api=1&name=VEMO52xToolBox&ini=1")};
    setup.self = {mode, m_app + "/vemo52xToolBox-old", package_managed};
    setup.public_key = m_key.public_line;
    m_face = std::make_unique<UpdateFace>(*m_window, setup);
    m_face->controller().update().setTimeLimit(5000);
}

bool TstUpdateFace::waitFinished() {
    QSignalSpy update(&m_face->controller(), &VersionUpdateControl::updateFinished);
    QSignalSpy download(&m_face->controller(), &VersionUpdateControl::downloadFinished);
    for (int i = 0; i < 300 && update.isEmpty() && download.isEmpty(); ++i)
        QTest::qWait(100);
    return !update.isEmpty() || !download.isEmpty();
}

void TstUpdateFace::automaticCheck_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("boxes");
    QTest::newRow("newer") << 200 << 4001 << "A";
    QTest::newRow("equal") << 200 << 4000 << "";
    QTest::newRow("older") << 200 << 3999 << "";
    QTest::newRow("service fails") << 404 << 4001 << "";
}

void TstUpdateFace::automaticCheck() {
    QFETCH(int, status);
    QFETCH(int, version);
    serve(version, m_zip, version);
    if (status != 200)
        m_server->route("/software/version.php", HttpTestServer::status(status));
    m_boxes->answers['A'] = false;
    makeFace(0);
    QSignalSpy result(&m_face->controller(), &VersionUpdateControl::checkResult);
    m_face->startCheckVersion();
    QVERIFY(result.wait(10000));
    QTEST(m_boxes->asked, "boxes");
    if (!m_boxes->all.isEmpty())
        QVERIFY(m_boxes->all.first().text.contains(QStringLiteral("0.0.004.001")));
    // No answers Yes: nothing is downloaded.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_server->requests().size(), 1);
    QVERIFY(!m_face->progressDialog());
}

void TstUpdateFace::automaticCheckNeverBlocks() {
    HttpTestServer::Response silent;
    silent.silent = true;
    m_server->route("/software/version.php", silent);
    makeFace(0);
    // Far beyond any test's run: only the shutdown can end the exchange.
    m_face->controller().update().setTimeLimit(600000);
    bool ticked = false;
    m_face->startCheckVersion();
    QTimer::singleShot(0, [&] { ticked = true; });
    QTRY_VERIFY(ticked);
    QTRY_COMPARE(m_server->requests().size(), 1);
    // Closing with the check still waiting ends it at once instead of after its time limit.
    m_face.reset();
    QVERIFY(m_boxes->asked.isEmpty());
}

void TstUpdateFace::checkDialog_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("update");
    QTest::newRow("equal") << 200 << 4000 << true << false;
    QTest::newRow("newer") << 200 << 4001 << true << true;
    QTest::newRow("failing") << 500 << 4001 << false << false;
}

void TstUpdateFace::checkDialog() {
    QFETCH(int, status);
    QFETCH(int, version);
    serve(version, m_zip, version);
    if (status != 200)
        m_server->route("/software/version.php", HttpTestServer::status(status));
    makeFace(0);
    // The dialog speaks the language in force when it is opened.
    m_face->checkVersion(0);
    auto* dlg = m_window->findChild<VersionUpdateDlg*>();
    QVERIFY(dlg);
    QCOMPARE(dlg->windowTitle(), QString::fromUtf8("检测版本更新"));
    QCOMPARE(dlg->size(), QSize(400, 120));
    QVERIFY(!dlg->downloadButton()->isEnabled());
    QVERIFY(!dlg->updateButton()->isEnabled());
    QCOMPARE(dlg->messageText(), QString::fromUtf8("<font color=#FF6400 size=3>正在检测是否有版本更新 ...</font>"));
    QCOMPARE(dlg->versionText(),
             QString::fromUtf8("当前版本: <font color=#000000 size=4>vemo52xToolBox V0.0.004</font>"));
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->messageText().contains(QString::fromUtf8("正在")), 10000);
    QTEST(dlg->downloadButton()->isEnabled(), "download");
    QTEST(dlg->updateButton()->isEnabled(), "update");
    if (status == 200) {
        QVERIFY(dlg->messageText().isEmpty());
        QVERIFY(dlg->versionText().endsWith(QStringLiteral("<font color=#FF6400 size=4>vemo52xToolBox V%1</font>")
                                                .arg(m_face->controller().update().getVersionStr(version))));
    } else {
        QCOMPARE(dlg->messageText(), QString::fromUtf8("<font color=#C80000 size=3>检测更新时发生错误！</font>"));
    }
    QVERIFY(m_boxes->asked.isEmpty());
    dlg->cancelButton()->click();
    QTRY_VERIFY(!m_window->findChild<VersionUpdateDlg*>());
}

void TstUpdateFace::checkDialogClosedEarly() {
    HttpTestServer::Response slow = HttpTestServer::ok("version=4001\nfileurl=/files/pkg.zip\n");
    slow.stall_after = 5;
    m_server->route("/software/version.php", slow);
    makeFace(0);
    m_face->controller().update().setTimeLimit(300);
    m_face->checkVersion(1);
    auto* dlg = m_window->findChild<VersionUpdateDlg*>();
    QVERIFY(dlg);
    dlg->cancelButton()->click();
    QTRY_VERIFY(!m_window->findChild<VersionUpdateDlg*>());
    // The check's late answer (its time limit is 300 ms) finds no dialog and does no harm.
    QTest::qWait(600);
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_boxes->asked.isEmpty());
}

void TstUpdateFace::updateByMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("boxes");
    QTest::addColumn<QString>("removed"); ///< what the removal script removes, empty: no script
    QTest::newRow("development run") << 0 << true << "AC" << QString();
    QTest::newRow("single executable, remove") << 1 << true << "AD"
                                               << "app/vemo52xToolBox-old";
    QTest::newRow("installation folder, remove") << 2 << true << "AD"
                                                 << "app";
    QTest::newRow("installation folder, keep") << 2 << false << "AD" << QString();
}

void TstUpdateFace::updateByMode() {
    QFETCH(int, mode);
    QFETCH(bool, remove);
    QFETCH(QString, removed);
    serve(4001, m_zip, 4001);
    m_boxes->answers['D'] = remove;
    makeFace(mode);
    m_face->startCheckVersion();
    QVERIFY(waitFinished());
    QTEST(m_boxes->asked, "boxes");
    // Single executable: beside the program; otherwise beside its folder.
    const QString into = mode == 1 ? m_app : m_work;
    QCOMPARE(readAll(into + "/res/a.txt"), QByteArray("resource"));
    QVERIFY(QFileInfo(into + "/" + kProgram).isExecutable());
    QVERIFY(!QFileInfo::exists(into + "/pkg.zip"));
    QCOMPARE(m_server->requests().mid(1), (QList<QByteArray>{"/files/pkg.zip", "/files/pkg.zip.minisig"}));

    QList<Call> starts;
    QString script;
    for (const Call& c : m_launcher->calls) {
        if (c.program == QLatin1String("/bin/sh"))
            script = c.args.value(0);
        else
            starts << c;
    }
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts[0].program, into + "/" + kProgram);
    QVERIFY(starts[0].args.isEmpty());
    if (removed.isEmpty()) {
        QVERIFY(script.isEmpty());
    } else {
        const QString target = m_work + "/" + removed;
        QCOMPARE(QFileInfo(script).absolutePath(), QFileInfo(target).absolutePath());
        const QString text = QString::fromUtf8(readAll(script));
        QVERIFY(text.contains(QStringLiteral("target='%1'\n").arg(target)));
        QVERIFY(text.contains(mode == 2 ? QStringLiteral("rm -rf -- \"$target\"")
                                        : QStringLiteral("rm -f -- \"$target\"")));
        QVERIFY(text.contains(QStringLiteral("pid=%1\n").arg(QCoreApplication::applicationPid())));
    }
    QVERIFY(!m_window->isVisible());
}

void TstUpdateFace::newVersionInsideOldFolderKept() {
    // Started from a sub-folder, the installation's parent is the installation folder itself: the
    // package unpacks inside what removing the old version would delete, so nothing is removed.
    QVERIFY(QDir().mkpath(m_app + "/sub"));
    QVERIFY(QDir::setCurrent(m_app + "/sub"));
    serve(4001, m_zip, 4001);
    makeFace(2);
    m_face->startCheckVersion();
    QVERIFY(waitFinished());
    QCOMPARE(m_boxes->asked, QStringLiteral("AD"));
    QVERIFY(QFileInfo::exists(m_app + "/" + kProgram));
    for (const Call& c : m_launcher->calls)
        QVERIFY(c.program != QLatin1String("/bin/sh"));
    QVERIFY(QDir(m_app).entryList({QStringLiteral("tmp*")}).isEmpty());
}

void TstUpdateFace::programInFolderStartsNothing() {
    const QByteArray zip =
        update_fixture::zipBytes({{QStringLiteral("vemo52xToolBox V0.0.4.1/vemo52xToolBox"), "#!/bin/sh\n", 0100755}});
    serve(4001, zip, 4001);
    makeFace(0);
    m_face->startCheckVersion();
    QVERIFY(waitFinished());
    QCOMPARE(m_boxes->asked, QStringLiteral("AC"));
    QVERIFY(QFileInfo::exists(m_work + "/vemo52xToolBox V0.0.4.1/vemo52xToolBox"));
    QVERIFY(m_launcher->calls.isEmpty());
    QVERIFY(!m_window->isVisible());
}

void TstUpdateFace::refusedPackages_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("flipped byte") << "flip";
    QTest::newRow("another key") << "key";
    QTest::newRow("signed version differs") << "version";
    QTest::newRow("not newer than the program") << "older";
    QTest::newRow("no signature") << "nosig";
    QTest::newRow("package missing") << "nopkg";
    QTest::newRow("package cut short") << "drop";
}

void TstUpdateFace::refusedPackages() {
    QFETCH(QString, fault);
    int running = 4000;
    if (fault == "key") {
        serve(4001, m_zip, 4001, &m_other);
    } else if (fault == "version") {
        serve(4001, m_zip, 4002);
    } else if (fault == "older") {
        // Genuinely signed, but what the program runs already: a replay must not downgrade or repeat.
        serve(4001, m_zip, 4001);
        running = 4001;
    } else {
        serve(4001, m_zip, 4001);
    }
    if (fault == "flip") {
        QByteArray bad = m_zip;
        bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 0x40);
        m_server->route("/files/pkg.zip", HttpTestServer::ok(bad));
    } else if (fault == "nosig") {
        m_server->route("/files/pkg.zip.minisig", HttpTestServer::status(404));
    } else if (fault == "nopkg") {
        m_server->route("/files/pkg.zip", HttpTestServer::status(404));
    } else if (fault == "drop") {
        HttpTestServer::Response cut = HttpTestServer::ok(m_zip);
        cut.drop_after = m_zip.size() / 2;
        m_server->route("/files/pkg.zip", cut);
    }
    makeFace(0, running);
    QVERIFY(m_face->controller().update().getServerVersion());
    m_face->controller()._setStartDownload(true);
    QVERIFY(waitFinished());
    QCOMPARE(m_boxes->asked, QStringLiteral("F"));
    // Nothing of it stays, nothing was unpacked, nothing started; the window stays open.
    QCOMPARE(QDir(m_work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("app")});
    QCOMPARE(QDir(m_app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("vemo52xToolBox-old")});
    QVERIFY(m_launcher->calls.isEmpty());
    QVERIFY(m_window->isVisible());
}

void TstUpdateFace::notAZip() {
    serve(4001, "no archive here", 4001);
    makeFace(0);
    m_boxes->answers['G'] = true;
    QVERIFY(m_face->controller().update().getServerVersion());
    m_face->controller()._setStartDownload(true);
    QVERIFY(waitFinished());
    QCOMPARE(m_boxes->asked, QStringLiteral("EG"));
    // The archive stays for the user, who asked to see it.
    QVERIFY(QFileInfo::exists(m_work + "/pkg.zip"));
    QVERIFY(!m_launcher->calls.isEmpty());
    QVERIFY(m_window->isVisible());
}

void TstUpdateFace::downloadOnly_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("installation folder") << 2 << "work"
                                         << "vemo52xToolBox V0.0.004.pack.zip";
    QTest::newRow("development run") << 0 << "work"
                                     << "vemo52xToolBox V0.0.004.zip";
    QTest::newRow("single executable") << 1 << "work/app"
                                       << "vemo52xToolBox V0.0.004.zip";
}

void TstUpdateFace::downloadOnly() {
    QFETCH(int, mode);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const QString dir = m_dir->filePath(folder);
    QVERIFY(writeFile(dir + "/" + name, "an older download"));
    // Equal versions may be downloaded, not installed.
    serve(4000, m_zip, 4000);
    m_boxes->answers['G'] = false;
    makeFace(mode);
    m_face->checkVersion(1);
    auto* dlg = m_window->findChild<VersionUpdateDlg*>();
    QVERIFY(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(dlg->downloadButton()->isEnabled(), 10000);
    QVERIFY(!dlg->updateButton()->isEnabled());
    dlg->downloadButton()->click();
    QVERIFY(waitFinished());
    QCOMPARE(m_boxes->asked, QStringLiteral("BG"));
    QCOMPARE(m_boxes->all.first().title, QStringLiteral("Download"));
    QCOMPARE(readAll(dir + "/" + name), m_zip);
    QVERIFY(!QFileInfo::exists(dir + "/pkg.zip"));
    QVERIFY(!QFileInfo::exists(dir + "/" + kProgram));
    QVERIFY(m_launcher->calls.isEmpty());
    QVERIFY(m_window->isVisible());

    // A later download that fails deletes what it wrote, never the file kept before.
    m_server->route("/files/pkg.zip", HttpTestServer::status(404));
    m_boxes->asked.clear();
    dlg->downloadButton()->click();
    QVERIFY(waitFinished());
    QCOMPARE(m_boxes->asked, QStringLiteral("F"));
    QCOMPARE(readAll(dir + "/" + name), m_zip);
}

void TstUpdateFace::packageManagedLeavesFilesAlone() {
    // A newer version exists, but the package manager owns the installation folder.
    serve(4001, m_zip, 4001);
    makeFace(2, 4000, true);
    QSignalSpy result(&m_face->controller(), &VersionUpdateControl::checkResult);
    m_face->startCheckVersion();
    QVERIFY(result.wait(10000));
    QCOMPARE(result.first().value(1).toInt(), 1);
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_boxes->asked.isEmpty());

    // The manual check names both versions and where updates come from, and offers no download.
    m_face->checkVersion(1);
    auto* dlg = m_window->findChild<VersionUpdateDlg*>();
    QVERIFY(dlg);
    QTRY_VERIFY_WITH_TIMEOUT(dlg->messageText().contains(QStringLiteral("Updates come with the package")), 10000);
    QVERIFY(dlg->versionText().contains(QStringLiteral("vemo52xToolBox V0.0.004.001")));
    QVERIFY(!dlg->downloadButton()->isEnabled());
    QVERIFY(!dlg->updateButton()->isEnabled());

    // Even asked directly, nothing is downloaded, unpacked, started or removed.
    m_face->controller()._setStartDownload(true);
    m_face->controller().startDownload(false);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!m_face->controller().isDownloading());
    QVERIFY(!m_face->progressDialog());
    for (const QByteArray& request : m_server->requests())
        QVERIFY2(request.startsWith("/software/version.php"), request.constData());
    QVERIFY(!QFileInfo::exists(m_work + "/pkg.zip"));
    QVERIFY(!QFileInfo::exists(m_work + "/" + kProgram));
    QVERIFY(m_launcher->calls.isEmpty());
    QVERIFY(m_boxes->asked.isEmpty());
    QVERIFY(m_window->isVisible());
}

void TstUpdateFace::progressShownAndClosingMidDownload() {
    serve(4001, m_zip, 4001);
    const QByteArray big(300 * 1024, 'z');
    HttpTestServer::Response stall = HttpTestServer::ok(big);
    stall.stall_after = 150 * 1024;
    m_server->route("/files/pkg.zip", stall);
    makeFace(0);
    // Far beyond any test's run: only the shutdown can end the exchange.
    m_face->controller().update().setTimeLimit(600000);
    QVERIFY(m_face->controller().update().getServerVersion());
    m_face->controller()._setStartDownload(true);
    UpdateProgressDlg* progress = m_face->progressDialog();
    QVERIFY(progress);
    QCOMPARE(progress->leftText(), QStringLiteral("Download updates"));
    QVERIFY(progress->isModal());
    QTRY_COMPARE(progress->rightText(), QStringLiteral("150 KB"));
    QCOMPARE(progress->value(), 50);
    // A second request while one runs is ignored.
    m_face->controller()._setStartDownload(false);
    QCOMPARE(m_face->progressDialog(), progress);
    // Closing the window mid-download ends the exchange at once and leaves no box behind.
    m_face.reset();
    QVERIFY(m_boxes->asked.isEmpty());
}

void TstUpdateFace::progressDialogRules() {
    UpdateProgressDlg dlg(m_window.get());
    QSignalSpy values(&dlg, &UpdateProgressDlg::valueChanged);
    dlg.show(QStringLiteral("Download"), QString(), 0);
    QVERIFY(dlg.testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(dlg.size(), QSize(400, 60));
    std::thread worker([&] {
        dlg.setProgressView(1000, 0);
        dlg.setProgressView(1000, 5);
        dlg.setProgressView(1000, 10);
        dlg.setProgressView(1000, 19);
        dlg.setProgressView(0, 3);
        dlg.setRightMegView(QStringLiteral("3 KB"));
    });
    worker.join();
    QTRY_COMPARE(dlg.rightText(), QStringLiteral("3 KB"));
    QCOMPARE(dlg.value(), 100);
    // Only changes reach the bar: 0 (unchanged), 1, 100.
    QCOMPARE(values.size(), 2);
    // No key and no close request ends it; only setExit does.
    dlg.close();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    dlg.setExit();
    QTRY_VERIFY(!dlg.isVisible());
}

QTEST_MAIN(TstUpdateFace)
#include "tst_update_face.moc"
