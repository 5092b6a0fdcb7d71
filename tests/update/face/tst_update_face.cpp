#include "box_probe.h"
#include "fake_launcher.h"
#include "http_test_server.h"
#include "self_update.h"
#include "update_box.h"
#include "update_face.h"
#include "update_fixture.h"
#include "update_progress.h"
#include "version_update_dlg.h"
#include "wait_clock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
using update_fixture::entries;
using update_fixture::readAll;
using update_fixture::tree;
using update_fixture::writeFile;

const QString kProgram = QStringLiteral("vemo52xToolBox");

/// The system another package would be signed for.
QString otherOs() {
    return self_update::osName() == QLatin1String("windows") ? QStringLiteral("linux") : QStringLiteral("windows");
}

/// Answers every update box from a table (Yes/OK unless told) and records what was asked.
struct Boxes {
    QString asked; ///< box ids in order
    QList<UpdateBox> all;
    QMap<char, bool> answers;
    update_box::Answerer answerer() {
        return [this](const UpdateBox& b) {
            asked += QLatin1Char(b.id);
            all << b;
            return answers.value(b.id, true);
        };
    }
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
    void realBoxes_data();
    void realBoxes();

    void updateByMode_data();
    void updateByMode();
    void settingsThatCannotMoveKeepTheOldVersion();
    void newVersionInsideOldFolderKept();
    void noProgramForThisSystem_data();
    void noProgramForThisSystem();
    void refusedPackages_data();
    void refusedPackages();
    void downloadTimeLimit_data();
    void downloadTimeLimit();
    void notAZip_data();
    void notAZip();
    void endToEndInstallationFolder();

    void downloadOnly_data();
    void downloadOnly();
    void packageManagedLeavesFilesAlone();

    void progressShownAndClosingMidDownload();
    void progressDialogRules();

private:
    /// The package the service offers: `version` in the reply, the archive signed as `signed_version`
    /// for system `os` (empty: this one).
    void serve(int version, const QByteArray& zip, int signed_version, const update_fixture::Key* key = nullptr,
               const QString& os = QString());
    void makeFace(int mode, int running = 4000, bool package_managed = false,
                  const QString& program = QStringLiteral("vemo52xToolBox-old"));
    /// Waits until the update or download in progress has reported its result.
    bool waitFinished();

    QTemporaryDir m_keys;
    update_fixture::Key m_key;
    update_fixture::Key m_other;
    QByteArray m_zip;
    QByteArray m_signature; ///< what serve() served last as the package's signature

    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_work; ///< where packages land in modes 0 and 2
    QString m_app;  ///< the working folder, holding the running program
    QString m_old_cwd;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<UpdateFace> m_face;
    std::unique_ptr<Boxes> m_boxes;
    std::unique_ptr<FakeLauncher> m_launcher;
    QStringList m_settings_saved; ///< folders the settings file was written into
    bool m_settings_writable = true;
    std::unique_ptr<WaitClock> m_clock; ///< what the next face's limits run on; none: the steady clock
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
    m_launcher->startable << QStringLiteral("/bin/sh") << m_work + "/" + kProgram << m_app + "/" + kProgram
                          << m_work + "/vemo52xToolBox V0.0.004.001/" + kProgram;
    m_settings_saved.clear();
    m_settings_writable = true;
}

void TstUpdateFace::cleanup() {
    m_face.reset();
    m_clock.reset();
    m_window.reset();
    m_launcher.reset();
    m_boxes.reset();
    QDir::setCurrent(m_old_cwd);
    m_dir.reset();
    m_server.reset();
}

void TstUpdateFace::serve(int version, const QByteArray& zip, int signed_version, const update_fixture::Key* key,
                          const QString& os) {
    m_server->route("/software/version.php",
                    HttpTestServer::ok("version=" + QByteArray::number(version) + "\nfileurl=/files/pkg.zip\n"));
    m_server->route("/files/pkg.zip", HttpTestServer::ok(zip, "application/zip"));
    const QByteArray sig = update_fixture::sign(key ? *key : m_key, zip,
                                                QStringLiteral("vemo52xToolBox version=%1 os=%2")
                                                    .arg(signed_version)
                                                    .arg(os.isEmpty() ? self_update::osName() : os));
    QVERIFY(!sig.isEmpty());
    m_signature = sig;
    m_server->route("/files/pkg.zip.minisig", HttpTestServer::ok(sig));
}

void TstUpdateFace::makeFace(int mode, int running, bool package_managed, const QString& program) {
    UpdateFace::Setup setup;
    setup.params = {1, kProgram, running, m_server->url("/software/version.php?api=1&name=VEMO52xToolBox&ini=1")};
    setup.self = {mode, m_app + "/" + program, package_managed, QStringLiteral("vemo52xToolBox.install")};
    setup.public_key = m_key.public_line;
    setup.save_settings = [this](const QString& folder) {
        m_settings_saved << folder;
        return m_settings_writable && writeFile(QDir(folder).filePath("vemo52xToolBox.temp"), "carried settings");
    };
    setup.answer_box = m_boxes->answerer();
    if (m_clock)
        setup.clock = m_clock->clock();
    m_face = std::make_unique<UpdateFace>(*m_window, *m_launcher, setup);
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
    // The check's late answer (its time limit is 300 ms) finds no dialog and does no harm. The client
    // closing the stalled exchange is that answer; the controller's end joins the worker delivering it.
    QTRY_VERIFY(m_server->closedByClient() >= 1);
    m_face.reset();
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_boxes->asked.isEmpty());
}

void TstUpdateFace::realBoxes_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("yes_no");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("press"); // index into buttons, -1 closes the box
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("shown_icon");
    QTest::newRow("ok, chinese") << 0 << false << 0 << QStringList{QString::fromUtf8("确定")} << 0 << true
                                 << int(QMessageBox::NoIcon);
    QTest::newRow("ok, english") << 1 << false << 0 << QStringList{"Ok"} << 0 << true << int(QMessageBox::NoIcon);
    QTest::newRow("yes no, chinese, yes")
        << 0 << true << 4 << QStringList{QString::fromUtf8("是(Y)"), QString::fromUtf8("否(N)")} << 0 << true
        << int(QMessageBox::Question);
    QTest::newRow("yes no, english, no") << 1 << true << 4 << QStringList{"Yes", "No"} << 1 << false
                                         << int(QMessageBox::Question);
    QTest::newRow("yes no closed by window")
        << 1 << true << 4 << QStringList{"Yes", "No"} << -1 << false << int(QMessageBox::Question);
    QTest::newRow("other icons show none")
        << 1 << false << 3 << QStringList{"Ok"} << 0 << true << int(QMessageBox::NoIcon);
}

// The boxes as a person sees them: exact button texts, roles and icon, through the program's box runner.
void TstUpdateFace::realBoxes() {
    QFETCH(int, language);
    QFETCH(bool, yes_no);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    QFETCH(int, press);
    QFETCH(bool, accepted);
    QFETCH(int, shown_icon);
    UpdateBox box{'B', language, QStringLiteral("Title"), QStringLiteral("<b>Text</b>"), icon, yes_no};
    ShownBox shown;
    answerNextBox(shown, press < 0 ? QString() : buttons[press]);
    QCOMPARE(update_box::exec(box, m_window.get()), accepted);
    QVERIFY(shown.seen);
    QCOMPARE(shown.title, QStringLiteral("Title"));
    QCOMPARE(shown.icon, shown_icon);
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(shown.buttons, buttons);
    const QList<QMessageBox::ButtonRole> roles =
        yes_no ? QList<QMessageBox::ButtonRole>{QMessageBox::YesRole, QMessageBox::NoRole}
               : QList<QMessageBox::ButtonRole>{QMessageBox::AcceptRole};
    QCOMPARE(shown.roles, roles);
}

void TstUpdateFace::updateByMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("boxes");
    QTest::addColumn<QString>("into");    ///< where the package unpacks, below the temporary folder
    QTest::addColumn<QString>("removed"); ///< what the removal script removes, empty: no script
    QTest::addColumn<bool>("carried");    ///< the settings went to the new program's folder, which it starts in
    QTest::addColumn<QString>("cwd");     ///< the working folder, when not the program's
    const QString successor = QStringLiteral("work/vemo52xToolBox V0.0.004.001");
    QTest::newRow("development run") << 0 << true << "AC"
                                     << "work" << QString() << false << QString();
    QTest::newRow("single executable, remove") << 1 << true << "AD"
                                               << "work/app"
                                               << "app/vemo52xToolBox-old" << false << QString();
    // The working folder is the installation folder: it goes, so the settings go to the successor.
    QTest::newRow("installation folder, remove") << 2 << true << "AD" << successor << "app" << true << QString();
    QTest::newRow("installation folder, keep") << 2 << false << "AD" << successor << QString() << false << QString();
    // Started from the desktop menu: the working folder is the user's configuration folder, which stays.
    QTest::newRow("installation folder started from the menu")
        << 2 << true << "AD" << successor << "app" << false << "config/vemo52xToolBox";
}

void TstUpdateFace::updateByMode() {
    QFETCH(int, mode);
    QFETCH(bool, remove);
    QFETCH(QString, into);
    QFETCH(QString, removed);
    QFETCH(bool, carried);
    QFETCH(QString, cwd);
    if (!cwd.isEmpty()) {
        QVERIFY(QDir().mkpath(m_dir->filePath(cwd)));
        QVERIFY(QDir::setCurrent(m_dir->filePath(cwd)));
    }
    // A user's file under the package's name in the download folder.
    const QString download_dir = mode == 1 ? m_app : m_work;
    QVERIFY(writeFile(download_dir + "/pkg.zip", "the user's own"));
    serve(4001, m_zip, 4001);
    m_boxes->answers['D'] = remove;
    makeFace(mode);
    m_face->startCheckVersion();
    QVERIFY(waitFinished());
    QTEST(m_boxes->asked, "boxes");
    const QString folder = m_dir->filePath(into);
    QCOMPARE(readAll(folder + "/res/a.txt"), QByteArray("resource"));
    QVERIFY(QFileInfo(folder + "/" + kProgram).isExecutable());
    QCOMPARE(readAll(download_dir + "/pkg.zip"), QByteArray("the user's own"));
    // Nothing hidden is left behind: the package was written under a name of its own and deleted.
    for (const QString& name : entries(download_dir))
        QVERIFY2(!name.startsWith('.'), qPrintable(name));
    QCOMPARE(m_server->requests().mid(1), (QList<QByteArray>{"/files/pkg.zip", "/files/pkg.zip.minisig"}));
    // An installation's successor is an installation folder too.
    QCOMPARE(QFileInfo::exists(folder + "/vemo52xToolBox.install"), mode == 2);

    QList<Call> starts;
    Call script;
    for (const Call& c : m_launcher->calls) {
        if (c.program == QLatin1String("/bin/sh"))
            script = c;
        else
            starts << c;
    }
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts[0].program, folder + "/" + kProgram);
    QVERIFY(starts[0].args.isEmpty());
    QCOMPARE(starts[0].working_dir, carried ? folder : QString());
    QCOMPARE(m_settings_saved, carried ? QStringList{folder} : QStringList());
    if (carried)
        QCOMPARE(readAll(folder + "/vemo52xToolBox.temp"), QByteArray("carried settings"));
    if (removed.isEmpty()) {
        QVERIFY(script.program.isEmpty());
    } else {
        const QString target = m_work + "/" + removed;
        const QString script_path = script.args.value(0);
        // The script works beside what it removes, never inside it.
        QCOMPARE(QFileInfo(script_path).absolutePath(), QFileInfo(target).absolutePath());
        QCOMPARE(script.working_dir, QFileInfo(target).absolutePath());
        const QString text = QString::fromUtf8(readAll(script_path));
        QVERIFY(text.contains(QStringLiteral("target='%1'\n").arg(target)));
        QVERIFY(text.contains(mode == 2 ? QStringLiteral("rm -rf -- \"$target\"")
                                        : QStringLiteral("rm -f -- \"$target\"")));
        QVERIFY(text.contains(QStringLiteral("pid=%1\n").arg(QCoreApplication::applicationPid())));
    }
    QVERIFY(!m_window->isVisible());
}

void TstUpdateFace::settingsThatCannotMoveKeepTheOldVersion() {
    serve(4001, m_zip, 4001);
    m_settings_writable = false;
    makeFace(2);
    m_face->startCheckVersion();
    QVERIFY(waitFinished());
    QCOMPARE(m_boxes->asked, QStringLiteral("AD"));
    const QString successor = m_work + "/vemo52xToolBox V0.0.004.001";
    QCOMPARE(m_settings_saved, QStringList{successor});
    // The new program starts where the settings are; the old version and its settings stay.
    QCOMPARE(m_launcher->calls.size(), 1);
    QCOMPARE(m_launcher->calls[0].program, successor + "/" + kProgram);
    QCOMPARE(m_launcher->calls[0].working_dir, QString());
    QVERIFY(QDir(m_app).entryList({QStringLiteral("tmp*")}).isEmpty());
}

void TstUpdateFace::newVersionInsideOldFolderKept() {
    // A single executable updated in its own folder by a package whose program has the old one's name:
    // removing the old program would remove the new one.
    QVERIFY(writeFile(m_app + "/" + kProgram, "old program"));
    serve(4001, m_zip, 4001);
    makeFace(1, 4000, false, kProgram);
    m_face->startCheckVersion();
    QVERIFY(waitFinished());
    QCOMPARE(m_boxes->asked, QStringLiteral("AD"));
    QVERIFY(QFileInfo(m_app + "/" + kProgram).isExecutable());
    QCOMPARE(m_launcher->calls.size(), 1);
    QCOMPARE(m_launcher->calls[0].program, m_app + "/" + kProgram);
    QVERIFY(QDir(m_app).entryList({QStringLiteral("tmp*")}).isEmpty());
}

void TstUpdateFace::noProgramForThisSystem_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("into");
    QTest::newRow("only the other system's program")
        << 2 << (self_update::hostOs() == self_update::Os::Windows ? kProgram : kProgram + ".exe")
        << "work/vemo52xToolBox V0.0.004.001";
    QTest::newRow("program inside a folder") << 1 << "vemo52xToolBox V0.0.4.1/vemo52xToolBox"
                                             << "work/app";
    QTest::newRow("development run") << 0 << "vemo52xToolBox V0.0.4.1/vemo52xToolBox"
                                     << "work";
}

void TstUpdateFace::noProgramForThisSystem() {
    QFETCH(int, mode);
    QFETCH(QString, entry);
    QFETCH(QString, into);
    // Genuinely signed for this system, yet nothing in it would run here.
    serve(4001, update_fixture::zipBytes({{entry, "#!/bin/sh\n", 0100755}}), 4001);
    makeFace(mode);
    m_face->startCheckVersion();
    QVERIFY(waitFinished());
    QCOMPARE(m_boxes->asked, QStringLiteral("AF"));
    QVERIFY(m_boxes->all.last().text.contains(QStringLiteral("no program for this system")));
    QVERIFY(QFileInfo::exists(m_dir->filePath(into) + "/" + entry));
    // Nothing started, nothing removed, the window stays.
    QVERIFY(m_launcher->calls.isEmpty());
    QVERIFY(QFileInfo::exists(m_app + "/vemo52xToolBox-old"));
    QVERIFY(m_window->isVisible());
    QVERIFY(m_face->controller().getExePath().isEmpty());
}

void TstUpdateFace::refusedPackages_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("flipped byte") << "flip";
    QTest::newRow("another key") << "key";
    QTest::newRow("signed version differs") << "version";
    QTest::newRow("not newer than the program") << "older";
    QTest::newRow("signed for another system") << "os";
    QTest::newRow("no signature") << "nosig";
    QTest::newRow("package missing") << "nopkg";
    QTest::newRow("package cut short") << "drop";
    QTest::newRow("package cut at 100 bytes") << "drop100";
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
    } else if (fault == "os") {
        serve(4001, m_zip, 4001, nullptr, otherOs());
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
    } else if (fault.startsWith("drop")) {
        HttpTestServer::Response cut = HttpTestServer::ok(m_zip);
        cut.drop_after = fault == "drop100" ? 100 : m_zip.size() / 2;
        m_server->route("/files/pkg.zip", cut);
    }
    // A file of the user's under the package's name.
    QVERIFY(writeFile(m_work + "/pkg.zip", "the user's own"));
    makeFace(0, running);
    QVERIFY(m_face->controller().update().getServerVersion());
    m_face->controller()._setStartDownload(true);
    QVERIFY(waitFinished());
    QCOMPARE(m_boxes->asked, QStringLiteral("F"));
    // Nothing of it stays, nothing was unpacked, nothing started, the user's file is untouched; the
    // window stays open.
    QCOMPARE(entries(m_work), (QStringList{QStringLiteral("app"), QStringLiteral("pkg.zip")}));
    QCOMPARE(readAll(m_work + "/pkg.zip"), QByteArray("the user's own"));
    QCOMPARE(entries(m_app), QStringList{QStringLiteral("vemo52xToolBox-old")});
    QVERIFY(m_launcher->calls.isEmpty());
    QVERIFY(m_window->isVisible());
}

void TstUpdateFace::downloadTimeLimit_data() {
    // On the face's clock, an overall limit of 10 s: the package comes in 4 pieces, the signature in 8,
    // each piece after the step of its row, never near the idle limit of 7 s.
    QTest::addColumn<int>("package_step_ms");
    QTest::addColumn<int>("signature_step_ms");
    QTest::addColumn<int>("package_out"); ///< pieces that went out before the limit ran out
    QTest::addColumn<int>("signature_out");
    QTest::newRow("in the package") << 3000 << 3000 << 3 << 0;
    // 8 s of the package leave the signature 2 s.
    QTest::newRow("in the signature") << 2000 << 1500 << 4 << 1;
}

void TstUpdateFace::downloadTimeLimit() {
    QFETCH(int, package_step_ms);
    QFETCH(int, signature_step_ms);
    serve(4001, m_zip, 4001);
    update_fixture::holdDownload(*m_server, "/files/pkg.zip", m_zip, m_signature);
    m_clock = std::make_unique<WaitClock>();
    makeFace(0);
    m_face->controller().update().setDownloadLimit(10000, qint64(1) << 40);
    m_face->controller().update().setTimeLimit(7000);
    QVERIFY(m_face->controller().update().getServerVersion());
    QSignalSpy finished(&m_face->controller(), &VersionUpdateControl::updateFinished);
    m_face->controller()._setStartDownload(true);
    const auto over = [&] { return !finished.isEmpty(); };
    QTEST(
        update_fixture::trickle(*m_server, *m_clock, "/files/pkg.zip", 4, m_zip.size() / 4 + 1, package_step_ms, over),
        "package_out");
    QTEST(update_fixture::trickle(*m_server, *m_clock, "/files/pkg.zip.minisig", 8, m_signature.size() / 8 + 1,
                                  signature_step_ms, over),
          "signature_out");
    QTRY_VERIFY_WITH_TIMEOUT(over(), 10000);
    // The same failure and box wherever in the download the limit ran out.
    QCOMPARE(m_boxes->asked, QStringLiteral("F"));
    QVERIFY2(m_boxes->all.last().text.contains(QStringLiteral("longer than its limit of 10 s")),
             qPrintable(m_boxes->all.last().text));
    QCOMPARE(entries(m_work), QStringList{QStringLiteral("app")});
    QVERIFY(m_window->isVisible());
}

void TstUpdateFace::notAZip_data() {
    QTest::addColumn<bool>("users_file");
    QTest::addColumn<QString>("kept");
    QTest::newRow("the name is free") << false << "pkg.zip";
    QTest::newRow("the name is the user's") << true << "pkg (1).zip";
}

void TstUpdateFace::notAZip() {
    QFETCH(bool, users_file);
    QFETCH(QString, kept);
    if (users_file)
        QVERIFY(writeFile(m_work + "/pkg.zip", "the user's own"));
    serve(4001, "no archive here", 4001);
    makeFace(0);
    m_boxes->answers['G'] = true;
    QVERIFY(m_face->controller().update().getServerVersion());
    m_face->controller()._setStartDownload(true);
    QVERIFY(waitFinished());
    QCOMPARE(m_boxes->asked, QStringLiteral("EG"));
    // The archive stays for the user, who asked to see it, beside any file of the user's.
    QCOMPARE(readAll(m_work + "/" + kept), QByteArray("no archive here"));
    QCOMPARE(m_face->controller().update().getDownloadFile(), m_work + "/" + kept);
    if (users_file)
        QCOMPARE(readAll(m_work + "/pkg.zip"), QByteArray("the user's own"));
    QVERIFY(!m_launcher->calls.isEmpty());
    QVERIFY(m_window->isVisible());
}

void TstUpdateFace::endToEndInstallationFolder() {
    // An installation as a user has it: the program in its own marked folder, started there, its
    // settings beside it, a file of the user's next to the folder. A separate process plays the old
    // program, with the real launcher and removal script.
    QTemporaryDir root_dir;
    QTemporaryDir out_dir;
    const QString root = root_dir.path();
    const QString install = root + "/vemo52xToolBox";
    QVERIFY(QDir().mkpath(install + "/res"));
    QVERIFY(writeFile(install + "/vemo52xToolBox", "old program"));
    QVERIFY(writeFile(install + "/vemo52xToolBox.install", ""));
    QVERIFY(writeFile(install + "/res/old.txt", "old resource"));
    QVERIFY(writeFile(install + "/vemo52xToolBox.temp", "the user's settings"));
    QVERIFY(writeFile(root + "/pkg.zip", "the user's own"));
    // The new program says where it started and which settings it found there.
    const QString out = out_dir.filePath("started");
    const QByteArray zip = update_fixture::zipBytes(
        {{kProgram, "#!/bin/sh\n{ pwd; cat vemo52xToolBox.temp; } > \"$VEMO_UPDATE_E2E_OUT\"\n", 0100755},
         {QStringLiteral("res/"), QByteArray(), 040755},
         {QStringLiteral("res/a.txt"), "resource"}});
    serve(4001, zip, 4001);
    const QStringList before = tree(root);

    QProcess old;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VEMO_UPDATE_E2E_OUT", out);
    old.setProcessEnvironment(env);
    old.setWorkingDirectory(install);
    old.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    old.start(QStringLiteral(VEMO_UPDATE_E2E_OLD),
              {m_server->url("/software/version.php"), m_key.public_line, install + "/vemo52xToolBox"});
    QVERIFY(old.waitForStarted());
    QVERIFY(old.waitForFinished(120000));
    QCOMPARE(old.exitCode(), 0);
    QCOMPARE(old.readAllStandardOutput().trimmed(), QByteArray("AD"));

    const QString successor = root + "/vemo52xToolBox V0.0.004.001";
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(out) && readAll(out).endsWith("settings"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(install), 30000);
    // It started in its own folder, with the settings the old program held.
    QCOMPARE(readAll(out), successor.toUtf8() + "\ncarried: the user's settings");
    QCOMPARE(tree(successor),
             (QStringList{"res", "res/a.txt", "vemo52xToolBox", "vemo52xToolBox.install", "vemo52xToolBox.temp"}));
    // Outside the old installation, only the successor is new; the removal script removed itself.
    QStringList expected;
    for (const QString& p : before)
        if (p != QLatin1String("vemo52xToolBox") && !p.startsWith(QLatin1String("vemo52xToolBox/")))
            expected << p;
    for (const QString& p : tree(successor))
        expected << QStringLiteral("vemo52xToolBox V0.0.004.001/") + p;
    expected << QStringLiteral("vemo52xToolBox V0.0.004.001");
    expected.sort();
    QTRY_COMPARE_WITH_TIMEOUT(tree(root), expected, 10000);
    QCOMPARE(readAll(root + "/pkg.zip"), QByteArray("the user's own"));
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
    // The older download is the user's: the new one takes the next free name beside it.
    QString free_name = name;
    free_name.replace(QStringLiteral("V0.0.004."), QStringLiteral("V0.0.004 (1)."));
    QCOMPARE(readAll(dir + "/" + name), QByteArray("an older download"));
    QCOMPARE(readAll(dir + "/" + free_name), m_zip);
    QCOMPARE(m_face->controller().update().getDownloadFile(), dir + "/" + free_name);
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
    QCOMPARE(readAll(dir + "/" + name), QByteArray("an older download"));
    QCOMPARE(readAll(dir + "/" + free_name), m_zip);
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
