/*
 * Tests the main window end to end: message boxes raised on the window's thread and from worker
 * threads, status text caching, start-up load success and failure, stored and damaged settings
 * files, language refresh, key and placement handling, the load-wait dialog and the signal
 * watcher. Before each test, init moves into a fresh temporary working directory, resets the
 * shared face configuration and sets language mode 0, so a settings file written by one test never
 * reaches another. Boxes go through a BoxRecorder that logs each request and returns a preset
 * answer, so titles, modes, icons and owners can be checked without a blocking dialog. startWindow
 * shows a window and returns only after its loaded signal.
 */
#include "box_probe.h"
#include "child_face_ctrl.h"
#include "face_config.h"
#include "gol.h"
#include "language_ctrl.h"
#include "load_wait.h"
#include "main_window.h"
#include "message_box.h"
#include "quit_on_signal.h"
#include "res_ctrl.h"

#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <thread>

namespace {
/// Records every box and answers with a preset value, so no box blocks the run.
struct BoxRecorder {
    // Every request in arrival order; tests read index 0 to check the first box raised.
    QList<message_box::Request> boxes;
    // Returned for every box; a test sets it before the call to choose between accepting and
    // refusing.
    bool answer = true;
    // The first handler captures this, so the recorder must outlive every window built from it;
    // the second handler is left empty.
    MainWindow::Boxes answerers() {
        return {[this](const message_box::Request& r) {
                    boxes << r;
                    return answer;
                },
                {}};
    }
};
} // namespace

class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void messageBoxOnWindowThread_data();
    void messageBoxOnWindowThread();
    void messageBoxFromWorker();
    void messageBoxOwnerFromWorker_data();
    void messageBoxOwnerFromWorker();
    void realBoxButtonsAndAnswer_data();
    void realBoxButtonsAndAnswer();
    void failingCallbackIgnored();
    void statusDeduplicated();
    void statusFromWorkers();

    void startupFailure();
    void closeDuringLoadKeepsSettingsFile();
    void storedFaceAndLanguage();
    void brokenDataFileNamed();
    void badSettingsFiles_data();
    void badSettingsFiles();
    void faceOutsideRangeKeepsPage();
    void languageSwitchRefreshesShownFace();
    void escapeIgnored();
    void centredOnScreen();

    void waitDialogMinimumTime();
    void waitDialogLoaderThrows();
    void signalBurstNeverBlocks();

private:
    // The default loader is the real start-up load; tests pass a lambda to force failure or to
    // hold the load open.
    MainWindow* startWindow(MainWindow::Loader loader = &MainWindow::startupLoad);
    void writeSettings(const QByteArray& bytes);

    // Created in init and deleted in cleanup, so every test gets its own empty directory.
    QTemporaryDir* m_dir = nullptr;
    QString m_old_cwd;
    // init resets this by assignment, which keeps its address, so handlers captured from it stay
    // valid.
    BoxRecorder m_boxes;
};

void TstMainWindow::initTestCase() {
    // The version check at start may only reach this machine, where nothing answers.
    qputenv("VEMO52X_UPDATE_HOST", "127.0.0.1");
    // Runs once for the whole test case, before any window is built.
    gol::init();
}

void TstMainWindow::init() {
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_old_cwd = QDir::currentPath();
    // The window resolves the settings file name against the working directory, so this sends
    // reads and writes into the temporary directory.
    QDir::setCurrent(m_dir->path());
    // Shared state survives between tests, so it is reset here.
    gol::face_cfg->reset();
    gol::language->setMode(0);
    m_boxes = BoxRecorder();
}

void TstMainWindow::cleanup() {
    // The old directory is restored before the temporary one is deleted, so the process is not
    // left inside a removed directory.
    QDir::setCurrent(m_old_cwd);
    delete m_dir;
    m_dir = nullptr;
}

MainWindow* TstMainWindow::startWindow(MainWindow::Loader loader) {
    // A closed window deletes itself, so tests detect the close with a QPointer turning null.
    auto* w = new MainWindow(std::move(loader), m_boxes.answerers());
    w->setAttribute(Qt::WA_DeleteOnClose);
    // A zero minimum wait keeps the load-wait dialog from holding the start-up open.
    w->setMinimumWaitTime(0);
    // The spy is attached before show(), so a load that finishes at once is not missed.
    QSignalSpy loaded(w, &MainWindow::loaded);
    w->show();
    // On timeout this only warns and still returns the window; the calling test then fails on its
    // own checks.
    if (!loaded.wait(10000))
        qWarning("start-up load did not finish");
    return w;
}

void TstMainWindow::writeSettings(const QByteArray& bytes) {
    // Because the working directory is m_dir, this is the same file the window reads by its
    // relative name.
    QFile f(QDir(m_dir->path()).filePath(gol::settingsFileName()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void TstMainWindow::messageBoxOnWindowThread_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QVariantList>("extra");
    QTest::newRow("accepted, no extra") << true << QVariantList();
    QTest::newRow("refused, one path") << false << QVariantList{QStringLiteral("/tmp/a.json")};
    QTest::newRow("accepted, two values") << true << QVariantList{1, QStringLiteral("x")};
}

void TstMainWindow::messageBoxOnWindowThread() {
    QFETCH(bool, answer);
    QFETCH(QVariantList, extra);
    MainWindow w(&MainWindow::startupLoad, m_boxes.answerers());
    m_boxes.answer = answer;
    bool called = false;
    // Starting got at the opposite of answer, and got_extra at a sentinel, proves the callback
    // wrote both.
    bool got = !answer;
    QVariantList got_extra{QStringLiteral("untouched")};
    MessageCall call{[&](bool accepted, const QVariantList& e) {
                         called = true;
                         got = accepted;
                         got_extra = e;
                     },
                     extra};
    // On the window's thread the call returns after the box closed and the callback ran.
    const bool result = w.setMessageBoxView("T", "<b>text</b>", 2, 4, "", call);
    QVERIFY(called);
    QCOMPARE(result, answer);
    QCOMPARE(got, answer);
    QCOMPARE(got_extra, extra);
    // The request's title, mode 2 and icon 4 reach the recorder unchanged.
    QCOMPARE(m_boxes.boxes.size(), 1);
    QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("T"));
    QCOMPARE(m_boxes.boxes[0].mode, 2);
    QCOMPARE(m_boxes.boxes[0].icon, 4);
}

void TstMainWindow::messageBoxFromWorker() {
    MainWindow w(&MainWindow::startupLoad, m_boxes.answerers());
    std::atomic<bool> on_ui_thread{false};
    std::atomic<int> calls{0};
    QVariantList got_extra;
    MessageCall call{[&](bool accepted, const QVariantList& e) {
                         on_ui_thread = QThread::currentThread() == qApp->thread();
                         got_extra = e;
                         QVERIFY(accepted);
                         ++calls;
                     },
                     {QStringLiteral("path")}};
    // Starting at true proves the worker's call really returned false.
    bool worker_result = true;
    std::thread worker([&] { worker_result = w.setMessageBoxView("From worker", "text", 1, 1, "meg", call); });
    worker.join();
    // From a worker the call returns false at once instead of waiting for the answer.
    QVERIFY(!worker_result);
    // No events have been processed since the worker joined, so a callback queued to the window's
    // thread cannot have run yet; QTRY_COMPARE then spins the event loop until it does.
    QCOMPARE(calls.load(), 0);
    QTRY_COMPARE(calls.load(), 1);
    // The callback ran on the application thread, not on the worker.
    QVERIFY(on_ui_thread);
    QCOMPARE(got_extra, QVariantList{QStringLiteral("path")});
    QCOMPARE(m_boxes.boxes.size(), 1);
    QCOMPARE(m_boxes.boxes[0].meg, QStringLiteral("meg"));
    // With no owner given, the window is the box's parent.
    QCOMPARE(m_boxes.boxes[0].parent, &w);
}

void TstMainWindow::messageBoxOwnerFromWorker_data() {
    QTest::addColumn<bool>("owner_gone");
    QTest::newRow("owner still there") << false;
    QTest::newRow("owner gone before the box comes up") << true;
}

void TstMainWindow::messageBoxOwnerFromWorker() {
    QFETCH(bool, owner_gone);
    MainWindow w(&MainWindow::startupLoad, m_boxes.answerers());
    auto* owner = new QWidget;
    bool answered = false;
    MessageCall call{[&](bool, const QVariantList&) { answered = true; }, {}};
    // The owner is passed from a worker, so the box comes up later on the window's thread.
    std::thread worker([&] { w.setMessageBoxView("T", "text", 0, 1, "", call, owner); });
    worker.join();
    // Deleting here, after the worker returned but before events run, removes the owner before the
    // box is shown.
    if (owner_gone)
        delete owner;
    QTRY_VERIFY(answered);
    QCOMPARE(m_boxes.boxes.size(), 1);
    // A box never gets a deleted owner; the window stands in for it.
    QCOMPARE(m_boxes.boxes[0].parent, owner_gone ? static_cast<QWidget*>(&w) : owner);
    // In the row where the owner survived, it is freed here.
    if (!owner_gone)
        delete owner;
}

void TstMainWindow::realBoxButtonsAndAnswer_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("press"); // index into buttons, -1 closes the box
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("meg");
    // Language 0 or 1 picks the button texts; mode 0 gives one button, 1 two, 2 a yes/no pair, and
    // row 7 shows an unknown mode falls back to one button.
    QTest::newRow("ok only, chinese") << 0 << 0 << QStringList{QString::fromUtf8("确定")} << 0 << true << "";
    QTest::newRow("ok cancel, english, cancel") << 1 << 1 << QStringList{"OK", "Cancel"} << 1 << false << "info";
    QTest::newRow("yes no, chinese, yes")
        << 0 << 2 << QStringList{QString::fromUtf8("是"), QString::fromUtf8("否")} << 0 << true << "";
    QTest::newRow("yes no, english, no") << 1 << 2 << QStringList{"Yes", "No"} << 1 << false << "";
    QTest::newRow("yes no closed by window") << 1 << 2 << QStringList{"Yes", "No"} << -1 << false << "";
    QTest::newRow("unknown mode is ok only") << 1 << 7 << QStringList{"OK"} << 0 << true << "";
}

void TstMainWindow::realBoxButtonsAndAnswer() {
    QFETCH(int, language);
    QFETCH(int, mode);
    QFETCH(QStringList, buttons);
    QFETCH(int, press);
    QFETCH(bool, accepted);
    QFETCH(QString, meg);
    gol::language->setMode(language);
    MainWindow w; // shows real boxes
    ShownBox shown;
    // Armed before the call, because with real boxes setMessageBoxView blocks until the box
    // closes; an empty button text closes the box by the window instead.
    answerNextBox(shown, press < 0 ? QString() : buttons[press]);
    QCOMPARE(w.setMessageBoxView("Title", "Text", mode, 2, meg), accepted);
    QVERIFY(shown.seen);
    // The expected texts are sorted before comparing with shown.buttons, so the check covers which
    // buttons appear rather than their layout order.
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(shown.buttons, buttons);
    QCOMPARE(shown.informative, meg);
    // Icon value 2 passed to the call is shown as QMessageBox::Warning.
    QCOMPARE(shown.icon, int(QMessageBox::Warning));
}

void TstMainWindow::failingCallbackIgnored() {
    MainWindow w(&MainWindow::startupLoad, m_boxes.answerers());
    MessageCall call{[](bool, const QVariantList&) { throw std::runtime_error("broken callback"); }, {}};
    // A throwing callback does not escape; the call still returns the recorded answer, true.
    QVERIFY(w.setMessageBoxView("T", "x", 0, 0, "", call));
}

void TstMainWindow::statusDeduplicated() {
    MainWindow w(&MainWindow::startupLoad, m_boxes.answerers());
    QSignalSpy spy(&w, &MainWindow::statusTextRequested);
    w.setStatusView("a");
    w.setStatusView("a");
    w.setStatusView("b");
    w.setStatusView("a");
    // For "a", "a", "b", "a" only the repeated "a" is dropped, giving 3 emissions: the cache holds
    // just the last text, so "a" after "b" is sent again.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("a"));
    QCOMPARE(w.statusText(), QStringLiteral("a"));
}

void TstMainWindow::statusFromWorkers() {
    // Workers report progress concurrently; the remembered text must survive them (a race here frees it twice).
    MainWindow w(&MainWindow::startupLoad, m_boxes.answerers());
    // 4 threads of 20000 calls each; each thread alternates two texts, so every call differs from
    // that thread's previous one.
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&w, t] {
            const QString mine[2] = {QStringLiteral("worker %1 step even").arg(t),
                                     QStringLiteral("worker %1 step odd").arg(t)};
            for (int i = 0; i < kRounds; ++i)
                w.setStatusView(mine[i % 2]);
        });
    for (auto& t : workers)
        t.join();
    // Worker updates may still be queued, so this waits until the remembered text is one of
    // theirs.
    QTRY_VERIFY(w.statusText().startsWith(QStringLiteral("worker ")));
    // The cache still works: the text shown now is not sent again.
    QSignalSpy spy(&w, &MainWindow::statusTextRequested);
    // Pending queued work is flushed so the text read next is the settled one.
    QCoreApplication::processEvents();
    const QString shown = w.statusText();
    w.setStatusView(QStringLiteral("done"));
    w.setStatusView(QStringLiteral("done"));
    // Two identical "done" calls emit once.
    QCOMPARE(spy.count(), 1);
    QVERIFY(shown != w.statusText());
}

void TstMainWindow::startupFailure() {
    // A key set before the load, to prove it is written even though the load fails.
    gol::face_cfg->setConfig("rf_port", "COM5");
    // A loader returning false stands for a failed start-up load.
    QPointer<MainWindow> w = startWindow([] { return false; });
    QCOMPARE(m_boxes.boxes.size(), 1);
    const auto& box = m_boxes.boxes[0];
    QCOMPARE(box.title, QStringLiteral("Loading"));
    QCOMPARE(box.text, QStringLiteral("Error"));
    // Icon 3 marks the failure box.
    QCOMPARE(box.icon, 3);
    QCOMPARE(box.meg, QStringLiteral("Load init datas error!"));
    // After the failure box the window closes itself, and the global main window pointer is
    // cleared.
    QTRY_VERIFY(w.isNull());
    QVERIFY(gol::main_dlg == nullptr);
    // Settings are written on every close, also after a failed load.
    FaceConfig saved;
    QVERIFY(saved.loadFromFile(gol::settingsFileName()));
    QCOMPARE(saved.getText("rf_port"), QStringLiteral("COM5"));
}

void TstMainWindow::closeDuringLoadKeepsSettingsFile() {
    // A signal may close the window before the loader has read the settings file: writing the defaults
    // then would wipe the user's settings.
    const QByteArray stored = R"({"language": 1, "rf_port": "COM9"})";
    writeSettings(stored);
    // The flags are shared with the loader, which runs on the window's thread, so they stay valid
    // whichever side finishes last.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto* w = new MainWindow(
        [release, finished] {
            // The loader polls every 5 ms until released, so close() lands in the middle of the
            // load.
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            finished->store(true);
            return true;
        },
        m_boxes.answerers());
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setMinimumWaitTime(0);
    QPointer<MainWindow> guard(w);
    w->show();
    // close() succeeds while the load is still running.
    QVERIFY(w->close());
    // The window owns the loader's thread and joins it when it goes: let the loader end.
    release->store(true);
    QTRY_VERIFY(guard.isNull());
    // The window was destroyed only after the loader finished.
    QVERIFY(finished->load());
    QFile f(gol::settingsFileName());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The stored bytes are unchanged, so nothing was written over them.
    QCOMPARE(f.readAll(), stored);
    QVERIFY(m_boxes.boxes.isEmpty());
}

void TstMainWindow::storedFaceAndLanguage() {
    // English, face 3, and a key belonging to face 3 with a non-default value.
    writeSettings(R"({"language": 1, "fun_face": 3, "scol_max_n": 17})");
    QPointer<MainWindow> w = startWindow();
    QVERIFY(m_boxes.boxes.isEmpty());
    QVERIFY(gol::main_dlg == w.data());
    QVERIFY(gol::language->isEn());
    // Five pages, indices 0 to 4.
    QCOMPARE(w->faceStack()->count(), 5);
    QCOMPARE(w->faceStack()->currentIndex(), 3);
    // Face 3's keys share the "scol_" prefix.
    QCOMPARE(w->child_ctrl()->getChildConfigHead(), QStringLiteral("scol_"));
    QCOMPARE(w->windowTitle(), QStringLiteral("vemo52xToolBox V0.0.004"));

    // Changing the face updates the page, the stored fun_face and the child config name.
    w->child_ctrl()->setSelectChildFace(1);
    QCOMPARE(w->faceStack()->currentIndex(), 1);
    QCOMPARE(gol::face_cfg->getInt("fun_face"), 1);
    QCOMPARE(w->child_ctrl()->getChildConfigName(), QStringLiteral("_dfu_config"));
    w->close();
    QTRY_VERIFY(w.isNull());
    FaceConfig saved;
    QVERIFY(saved.loadFromFile(gol::settingsFileName()));
    // fun_face is saved as 1, and face 3's scol_max_n still holds 17, so a save keeps the keys of
    // faces not shown.
    QCOMPARE(saved.getInt("fun_face"), 1);
    QCOMPARE(saved.getInt("scol_max_n"), 17);
}

void TstMainWindow::brokenDataFileNamed() {
    // A pin-define file that lost its keys stops the start-up with a box naming the file.
    QTemporaryDir install;
    QVERIFY(install.isValid());
    // A separate install tree holds the resource folder, so the shipped files stay untouched.
    QVERIFY(QDir().mkpath(install.filePath("res/file")));
    const QString shipped = QCoreApplication::applicationDirPath() + "/res/file/";
    // The two other data files are copied from the build, so only the pin-define file is broken.
    for (const char* name : {"vemo52x_pack.json", "vemo52x_list.json"})
        QVERIFY(QFile::copy(shipped + name, install.filePath(QString("res/file/") + name)));
    QFile broken(install.filePath("res/file/vemo52x_pin_define.json"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // "{}" is valid JSON but holds none of the keys the loader needs.
    broken.write("{}");
    broken.close();
    *gol::res = ResControl(install.path());
    QPointer<MainWindow> w = startWindow();
    *gol::res = ResControl();
    // Resources are restored right after start so later tests use the shipped files; the message
    // is the generic load error, a newline, then the file name.
    QCOMPARE(m_boxes.boxes.size(), 1);
    QVERIFY(m_boxes.boxes[0].meg.startsWith("Load init datas error!\n"));
    QVERIFY2(m_boxes.boxes[0].meg.contains("vemo52x_pin_define.json"), qPrintable(m_boxes.boxes[0].meg));
    QTRY_VERIFY(w.isNull());
}

void TstMainWindow::badSettingsFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Every row must start with defaults, Chinese and face 0, with no box.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not json") << QByteArray("\x01\x02garbage{{{");
    QTest::newRow("list") << QByteArray("[1, 2, 3]");
    QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF{\"fun_face\": 2}");
    // Ten bytes past the size limit.
    QTest::newRow("huge") << QByteArray(FaceConfig::kMaxFileSize + 10, ' ');
    // 300000 nested brackets, far deeper than any real settings file.
    QTest::newRow("deeply nested") << QByteArray("{\"fun_face\": 2, \"dfu_pgs\": " + QByteArray(300000, '[') +
                                                 QByteArray(300000, ']') + "}");
    // Each key present but with the wrong JSON type, including null.
    QTest::newRow("wrong types") << QByteArray(
        R"({"language": "1", "fun_face": [3], "dfu_size": "2", "dfu_pgs": 5, "rf_port": 7, "rf_port_stop": "x",
            "rf_auto_open": "yes", "pout_chip": 1, "pout_sel": "a", "scol_max_n": -1.5, "dfu_dev": null})");
}

void TstMainWindow::badSettingsFiles() {
    QFETCH(QByteArray, bytes);
    writeSettings(bytes);
    QPointer<MainWindow> w = startWindow();
    QVERIFY(m_boxes.boxes.isEmpty());
    QVERIFY(gol::language->isCn());
    // Even the row with a byte-order mark and fun_face 2 lands on face 0, so that file is treated
    // as invalid as a whole.
    QCOMPARE(w->faceStack()->currentIndex(), 0);
    w->close();
    QTRY_VERIFY(w.isNull());
    // The file is replaced by a valid one holding every key.
    QFile f(gol::settingsFileName());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Parsing with exceptions off yields a non-object on bad input, which the next check catches.
    const auto saved = FaceConfig::json::parse(f.readAll().toStdString(), nullptr, false);
    QVERIFY(saved.is_object());
    // The rewritten file holds all 57 keys.
    QCOMPARE(int(saved.size()), 57);
}

void TstMainWindow::faceOutsideRangeKeepsPage() {
    // Face 7 is past the last page, index 4.
    writeSettings(R"({"fun_face": 7})");
    QPointer<MainWindow> w = startWindow();
    QCOMPARE(w->faceStack()->currentIndex(), 0);
    // With no valid face, the plain config name is used and no key prefix is set.
    QCOMPARE(w->child_ctrl()->getChildConfigName(), QStringLiteral("_config"));
    QCOMPARE(w->child_ctrl()->getChildConfigHead(), QString());
    // A refresh with the out-of-range face stored must still run.
    w->child_ctrl()->reflashView();
    w->close();
}

namespace {
// findChildren searches all descendants, so nested group boxes count.
bool hasGroupTitled(QWidget* face, const QString& title) {
    for (auto* g : face->findChildren<QGroupBox*>())
        if (g->title() == title)
            return true;
    return false;
}
// Same recursive search over every tab of every tab widget.
bool hasTabTitled(QWidget* face, const QString& title) {
    for (auto* t : face->findChildren<QTabWidget*>())
        for (int i = 0; i < t->count(); ++i)
            if (t->tabText(i) == title)
                return true;
    return false;
}
} // namespace

void TstMainWindow::languageSwitchRefreshesShownFace() {
    writeSettings(R"({"language": 0, "fun_face": 1})");
    QPointer<MainWindow> w = startWindow();
    // Face 0 stays hidden while face 1 is shown.
    QWidget* rf = w->child_ctrl()->face(0);
    QWidget* dfu = w->child_ctrl()->face(1);
    QVERIFY(hasGroupTitled(dfu, QString::fromUtf8("设备设置")));

    // The language menu sets the mode and asks for a refresh: only the shown face follows at once.
    gol::language->setMode(1);
    w->setUpdatedView();
    QVERIFY(hasGroupTitled(dfu, QStringLiteral("Device setup")));
    // The hidden face still shows the old texts.
    QVERIFY(!hasTabTitled(rf, QStringLiteral("Serial port settings")));

    // The other face takes the new texts when it is next shown.
    w->child_ctrl()->setSelectChildFace(0);
    QVERIFY(hasTabTitled(rf, QStringLiteral("Serial port settings")));
    w->close();
}

void TstMainWindow::escapeIgnored() {
    QPointer<MainWindow> w = startWindow();
    QVERIFY(w->isVisible());
    // Escape does not close the main window.
    QTest::keyClick(w.data(), Qt::Key_Escape);
    QVERIFY(w->isVisible());

    // A wait dialog with no parent and empty parameters.
    LoadWaitDlg dlg(nullptr, {});
    // The base QDialog::show shows the dialog without starting a load; the class's own show() with
    // no load function shows nothing.
    dlg.QDialog::show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    w->close();
}

void TstMainWindow::centredOnScreen() {
    QPointer<MainWindow> w = startWindow();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The window takes 60% of the primary screen each way; a 1920×1080 screen gives 1152×648 at
    // (384, 216).
    const int cw = int(screen.width() * 0.6), ch = int(screen.height() * 0.6);
    QCOMPARE(w->geometry().size(), QSize(cw, ch));
    QCOMPARE(w->geometry().topLeft(),
             QPoint(screen.left() + (screen.width() - cw) / 2, screen.top() + (screen.height() - ch) / 2));
    // After the first placements, resizing never moves the window again.
    const QPoint pos = w->geometry().topLeft();
    // Halving the size keeps the top-left corner where it was.
    w->resize(cw / 2, ch / 2);
    QCOMPARE(w->geometry().topLeft(), pos);
    QCOMPARE(w->geometry().size(), QSize(cw / 2, ch / 2));
    w->close();
}

void TstMainWindow::waitDialogMinimumTime() {
    QElapsedTimer timer;
    std::atomic<bool> ran_on_worker{false};
    bool result = false;
    bool called = false;
    auto* dlg = new LoadWaitDlg(nullptr, {});
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<LoadWaitDlg> guard(dlg);
    LoadWaitParams p;
    p.txt = QStringLiteral("Loading");
    p.fun = [&] {
        // Records whether the load function ran away from the application thread.
        ran_on_worker = QThread::currentThread() != qApp->thread();
        return true;
    };
    p.call = [&](bool ok) {
        called = true;
        result = ok;
    };
    // The dialog stays up at least 0.3 s even though the function returns at once.
    p.wait = 0.3;
    timer.start();
    dlg->show(p);
    QCOMPARE(dlg->labelText(), QStringLiteral("Loading"));
    QVERIFY(dlg->isModal() || dlg->windowModality() == Qt::ApplicationModal);
    QTRY_VERIFY_WITH_TIMEOUT(called, 5000);
    // 290 ms rather than 300 allows for timer granularity.
    QVERIFY(timer.elapsed() >= 290);
    QVERIFY(result);
    QVERIFY(ran_on_worker);
    // After the callback the dialog closes and deletes itself.
    QTRY_VERIFY(guard.isNull());
}

void TstMainWindow::waitDialogLoaderThrows() {
    bool called = false;
    bool result = true;
    LoadWaitDlg dlg(nullptr, {});
    LoadWaitParams p;
    // An exception from the load function is reported to the callback as failure.
    p.fun = []() -> bool { throw std::runtime_error("bad settings shape"); };
    p.call = [&](bool ok) {
        called = true;
        result = ok;
    };
    p.wait = 0.0;
    dlg.show(p);
    QTRY_VERIFY(called);
    QVERIFY(!result);

    // Without a load function nothing is shown.
    LoadWaitDlg idle(nullptr, {});
    // show() with no load function.
    idle.show();
    QVERIFY(!idle.isVisible());
}

void TstMainWindow::signalBurstNeverBlocks() {
    // Far more signals than the notification pipe holds: the handler must drop the surplus, not block.
    auto* older = new QuitOnSignal;
    QuitOnSignal quit;
    // An older watcher going away must leave the newer one's pipe and handlers alone.
    delete older;
    QSignalSpy spy(&quit, &QuitOnSignal::quitRequested);
    // 200000 SIGTERMs raised on this thread.
    for (int i = 0; i < 200000; ++i)
        ::raise(SIGTERM);
    // At least one request arrives; the count is not exact because surplus signals are dropped.
    QTRY_VERIFY(spy.count() >= 1);
    // The signal number is the request's argument.
    QCOMPARE(spy.at(0).at(0).toInt(), int(SIGTERM));
}

// Provides main() with a QApplication, since the tests build widgets.
QTEST_MAIN(TstMainWindow)
#include "tst_main_window.moc"
