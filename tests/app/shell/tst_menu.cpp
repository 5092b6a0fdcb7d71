/*
 * Tests the menu bar built by the main window's menu controller: its texts and shortcuts in both
 * languages, rebuilds on a language switch, saving and opening settings files, the about box and
 * the help guide. An Answers record replaces the global Function so that file dialogs return a
 * preset path and programs start on a fake launcher; it also logs each message box and answers
 * with a preset value. Before each test, init resets the shared configuration, sets language mode
 * 0, moves into a temporary directory and starts a fresh window; cleanup deletes the window and
 * restores the global function, resources and working directory.
 */
#include "about_dlg.h"
#include "child_face_ctrl.h"
#include "face_config.h"
#include "fake_launcher.h"
#include "fun.h"
#include "gol.h"
#include "language_ctrl.h"
#include "main_window.h"
#include "menu_ctrl.h"
#include "message_box.h"
#include "programs.h"
#include "res_ctrl.h"
#include "test_text.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {
/// Every box recorded and answered with `answer`; file dialogs answered with `file`.
struct Answers {
    FakeLauncher launcher; ///< the shell's programs start here, never for real
    // Every box in order of arrival, with its mode, icon, text and informative line.
    QList<message_box::Request> boxes;
    // Every file dialog request, in order, so tests can check the filter, save flag and start
    // path.
    QList<Function::FileDialogRequest> dialogs;
    // Returned for every box.
    bool answer = true;
    // Returned as the chosen path for every file dialog.
    QString file;
    // The first handler captures this, so the record must outlive the window; the second is left
    // empty.
    MainWindow::Boxes answerers() {
        return {[this](const message_box::Request& r) {
                    boxes << r;
                    return answer;
                },
                {}};
    }
    /// The shell's file dialogs ask this record, and its programs start on the record's launcher.
    void install() {
        *gol::fun = Function(launcher, [this](const Function::FileDialogRequest& r) {
            // The request is logged before the preset path is returned.
            dialogs << r;
            return file;
        });
    }
};

// Flattens the bar into text: top menus as they are, items indented two spaces, submenu items
// four; separators between items are skipped.
QStringList menuTexts(QMenuBar* bar) {
    QStringList out;
    for (QAction* top : bar->actions()) {
        out << top->text();
        if (QMenu* menu = top->menu())
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                out << QStringLiteral("  ") + a->text();
                if (QMenu* sub = a->menu())
                    for (QAction* s : sub->actions())
                        out << QStringLiteral("    ") + s->text();
            }
    }
    return out;
}

// Returns empty bytes when the file cannot be opened, so a missing file compares as empty.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menusInBothLanguages();
    void languageSwitchRenamesEveryMenu();
    void rebuildsLeaveNoOldMenus();
    void shortcutsAndFaceItems();

    void saveProposesFreeNameAndWritesFaceKeys();
    void saveExtensionRule_data();
    void saveExtensionRule();
    void saveFailureBox();

    void openFromAnotherFaceSwitchesAndReloads();
    void openFullSettingsFileAppliesEveryKey();
    void openRefusesBadFiles_data();
    void openRefusesBadFiles();

    void aboutBox_data();
    void aboutBox();

    void guidePathByMode();
    void guideShownInFileManagerWhenOpeningFails();

private:
    void startWindow();
    // Dereferences without a check; startWindow has already verified the controller exists.
    MenuControl& menus() { return *m_window->menu_ctrl(); }
    QString path(const QString& name) const { return QDir(m_dir->path()).filePath(name); }

    QTemporaryDir* m_dir = nullptr;
    QString m_old_cwd;
    Answers m_answers;
    // A guarded pointer, so cleanup skips a window already deleted.
    QPointer<MainWindow> m_window;
};

void TstMenu::initTestCase() {
    gol::init();
}

void TstMenu::init() {
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_old_cwd = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    gol::face_cfg->reset();
    gol::language->setMode(0);
    // Reassignment keeps the record's address, which the handlers installed next capture.
    m_answers = Answers();
    m_answers.install();
    // The fake function is installed before the window starts, so no real dialog or program is
    // reached.
    startWindow();
}

void TstMenu::cleanup() {
    // Deleted directly; the window is not set to delete on close here.
    if (m_window)
        delete m_window.data();
    *gol::fun = Function(*gol::launcher);
    *gol::res = ResControl();
    // Restored before the temporary directory is deleted.
    QDir::setCurrent(m_old_cwd);
    delete m_dir;
    m_dir = nullptr;
}

void TstMenu::startWindow() {
    m_window = new MainWindow(&MainWindow::startupLoad, m_answers.answerers());
    m_window->setMinimumWaitTime(0);
    QSignalSpy loaded(m_window.data(), &MainWindow::loaded);
    m_window->show();
    QVERIFY(loaded.wait(10000));
    // The loaded argument is true only for a successful load.
    QCOMPARE(loaded.first().first().toBool(), true);
    QVERIFY(m_window->menu_ctrl());
}

void TstMenu::menusInBothLanguages() {
    const QStringList cn = menuTexts(m_window->menuBar());
    // Three menus; the language submenu's title names the current language, and the face items
    // follow it.
    QCOMPARE(cn, (QStringList{QString::fromUtf8("文件"), QString::fromUtf8("  打开"), QString::fromUtf8("  保存"),
                              QString::fromUtf8("  退出"), QString::fromUtf8("显示"),
                              QString::fromUtf8("  语言 (简体中文)"), QString::fromUtf8("    简体中文"),
                              QStringLiteral("    English"), QString::fromUtf8("  RF 测试"), QStringLiteral("  DFU"),
                              QString::fromUtf8("  引出脚"), QString::fromUtf8("  RF 信号采集"),
                              QString::fromUtf8("帮助"), QString::fromUtf8("  查看帮助文档"),
                              QString::fromUtf8("  检测版本更新"), QString::fromUtf8("  关于")}));
}

void TstMenu::languageSwitchRenamesEveryMenu() {
    // The stored language key and the mode change at once.
    menus().setLanguage(1);
    QCOMPARE(gol::face_cfg->getInt("language"), 1);
    QVERIFY(gol::language->isEn());
    // The rebuild is queued through the window's update service.
    QTRY_COMPARE(m_window->menuBar()->actions().first()->text(), QStringLiteral("File"));
    const QStringList en = menuTexts(m_window->menuBar());
    QCOMPARE(en, (QStringList{"File", "  Open", "  Save", "  Exit", "View", "  Language (English)",
                              QString::fromUtf8("    简体中文"), "    English", "  RF Test", "  DFU", "  Pinout",
                              "  RF Signal Collection", "Help", "  Viewing the Help Document", "  Check Update",
                              "  About"}));
    // The chosen language carries the mark, the other the blank icon.
    QMenu* language = m_window->menuBar()->actions().at(1)->menu()->actions().first()->menu();
    // Icons are compared as 16-pixel images.
    const QImage sel = gol::res->getIcon("sel").pixmap(16).toImage();
    // Item 1, English, carries the selection mark; item 0 does not.
    QCOMPARE(language->actions().at(1)->icon().pixmap(16).toImage(), sel);
    QVERIFY(language->actions().at(0)->icon().pixmap(16).toImage() != sel);
    // No file dialog was used, so no folder is remembered.
    QVERIFY(menus().lastDir().isEmpty());
}

void TstMenu::rebuildsLeaveNoOldMenus() {
    QMenuBar* bar = m_window->menuBar();
    const auto menuCount = [bar] {
        // Menus removed by deferred deletion only go away once DeferredDelete events are sent, so
        // they are flushed before counting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return bar->findChildren<QMenu*>().size();
    };
    const int before = menuCount();
    // At least the three top menus and the language submenu.
    QVERIFY(before >= 4);
    // Each switch comes from an item of the menu being rebuilt, as a user picks it.
    for (int mode : {1, 0, 1}) {
        const QPointer<QMenu> old_file = bar->actions().first()->menu();
        QMenu* language = bar->actions().at(1)->menu()->actions().first()->menu();
        // Language item 0 is Chinese and item 1 English, so mode doubles as the index.
        language->actions().at(mode)->trigger();
        // The old File menu being deleted shows the bar was rebuilt.
        QTRY_VERIFY(!old_file);
        QCOMPARE(gol::language->getMode(), mode);
    }
    // After three rebuilds the count is back where it started.
    QCOMPARE(menuCount(), before);
}

void TstMenu::shortcutsAndFaceItems() {
    QStringList shortcuts;
    for (QAction* top : m_window->menuBar()->actions())
        for (QAction* a : top->menu()->actions()) {
            if (QMenu* sub = a->menu())
                for (QAction* s : sub->actions())
                    shortcuts << s->shortcut().toString();
            else if (!a->isSeparator())
                shortcuts << a->shortcut().toString();
        }
    // Twelve entries: the File items (Exit has no shortcut), the two language items standing in
    // for their submenu, the four face items, then the three Help items.
    QCOMPARE(shortcuts, (QStringList{"Ctrl+Alt+O", "Ctrl+Alt+S", "", "Ctrl+Alt+C", "Ctrl+Alt+E", "Ctrl+Alt+R",
                                     "Ctrl+Alt+D", "Ctrl+Alt+P", "Ctrl+Alt+I", "F1", "Ctrl+Alt+V", "Ctrl+Alt+A"}));
    // The action list includes any separators, so this index is confirmed by the text check.
    QAction* dfu = m_window->menuBar()->actions().at(1)->menu()->actions().at(3);
    QCOMPARE(dfu->text(), QStringLiteral("DFU"));
    dfu->trigger();
    // The face switch may be queued, so this waits for the page.
    QTRY_COMPARE(m_window->faceStack()->currentIndex(), 1);
    QCOMPARE(gol::face_cfg->getInt("fun_face"), 1);
}

void TstMenu::saveProposesFreeNameAndWritesFaceKeys() {
    // Face 2 is shown, so its config name and keys are used.
    m_window->child_ctrl()->setSelectChildFace(2);
    // The default name is taken, so the proposal must move to the _1 suffix.
    QFile taken(path("vemo52xToolBox_pinout_config.json"));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    m_answers.file = path("saved.json");
    menus().saveConfigFile();
    QCOMPARE(m_answers.dialogs.size(), 1);
    QVERIFY(m_answers.dialogs[0].save);
    QCOMPARE(m_answers.dialogs[0].filter, QStringLiteral("File (*.json)"));
    // No folder chosen yet: the working directory decides which name is free.
    QCOMPARE(m_answers.dialogs[0].start, QStringLiteral("vemo52xToolBox_pinout_config_1.json"));

    // ordered_json keeps the file's key order, so the check covers order as well.
    const auto saved = nlohmann::ordered_json::parse(readFile(path("saved.json")).toStdString());
    QStringList keys;
    for (const auto& item : saved.items())
        keys << QString::fromStdString(item.key());
    // Only the two shared keys and face 2's pout_ keys are written.
    QCOMPARE(keys, (QStringList{"language", "fun_face", "pout_chip", "pout_sel", "pout_param"}));
    QCOMPARE(saved["fun_face"].get<int>(), 2);

    // The success box asks whether to show the file; Yes shows it selected in the file manager.
    QCOMPARE(m_answers.boxes.size(), 1);
    // Mode 2 is the yes/no box.
    QCOMPARE(m_answers.boxes[0].mode, 2);
    QCOMPARE(htmlToText(m_answers.boxes[0].text), QString::fromUtf8("保存成功！"));
    // The folder of the saved file is remembered.
    QCOMPARE(menus().lastDir(), m_dir->path());

    // A later save starts in the folder chosen last, with the name made free there.
    m_answers.file.clear();
    // This time the dialog is answered with an empty path.
    menus().saveConfigFile();
    QCOMPARE(m_answers.dialogs[1].start, path("vemo52xToolBox_pinout_config_1.json"));
}

void TstMenu::saveExtensionRule_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // The extension check ignores case, so .JSON is kept.
    QTest::newRow("upper-case extension kept") << "abc.JSON"
                                               << "abc.JSON";
    // Any other extension gets .json appended.
    QTest::newRow("other extension") << "abc.txt"
                                     << "abc.txt.json";
    QTest::newRow("no extension") << "abc"
                                  << "abc.json";
}

void TstMenu::saveExtensionRule() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    m_answers.file = path(typed);
    menus().saveConfigFile();
    QVERIFY(QFileInfo::exists(path(written)));
    // Exactly one abc file exists, so nothing was written under the typed name as well.
    QCOMPARE(QDir(m_dir->path()).entryList({"abc*"}, QDir::Files), QStringList{written});
}

void TstMenu::saveFailureBox() {
    // The folder does not exist, so the write fails.
    m_answers.file = path("no/such/folder/x.json");
    menus().saveConfigFile();
    QCOMPARE(m_answers.boxes.size(), 1);
    // Icon 3 marks the failure box.
    QCOMPARE(m_answers.boxes[0].icon, 3);
    QCOMPARE(htmlToText(m_answers.boxes[0].text), QString::fromUtf8("保存失败！"));
}

void TstMenu::openFromAnotherFaceSwitchesAndReloads() {
    // A file saved from face 3 in English, opened while face 0 is shown in Chinese.
    FaceConfig other;
    // Settings in English on face 3, with a face 3 key changed.
    other.setConfig({{"language", 1}, {"fun_face", 3}, {"scol_baud", 921600}});
    // Saved with face 3's key prefix.
    QVERIFY(other.saveToFile(path("collection.json"), QStringLiteral("scol_")));
    QCOMPARE(m_window->faceStack()->currentIndex(), 0);
    m_answers.file = path("collection.json");
    menus().openConfigFile();
    QCOMPARE(m_answers.dialogs.size(), 1);
    QCOMPARE(m_answers.dialogs[0].filter, QStringLiteral("File (*.json)"));
    QCOMPARE(m_answers.boxes.size(), 1);
    QCOMPARE(htmlToText(m_answers.boxes[0].text), QString::fromUtf8("打开成功！"));
    // Icon 0 for the success box.
    QCOMPARE(m_answers.boxes[0].icon, 0);
    // The box's callback reloads behind the wait dialog, then shows the file's face in its language.
    QTRY_COMPARE(m_window->faceStack()->currentIndex(), 3);
    QVERIFY(gol::language->isEn());
    QCOMPARE(gol::face_cfg->getInt("scol_baud"), 921600);
    // The menus follow the file's language once the rebuild runs.
    QTRY_COMPARE(m_window->menuBar()->actions().first()->text(), QStringLiteral("File"));
}

void TstMenu::openFullSettingsFileAppliesEveryKey() {
    FaceConfig full;
    full.setConfig({{"language", 1},
                    {"fun_face", 1},
                    {"rf_port", "COM7"},
                    {"dfu_size", 2},
                    {"dfu_dld_mode", 0},
                    {"scol_min_rssi", -100}});
    // Saved without a prefix, so the file holds keys of all faces.
    QVERIFY(full.saveToFile(path("full.json")));
    m_answers.file = path("full.json");
    menus().openConfigFile();
    QTRY_COMPARE(m_window->faceStack()->currentIndex(), 1);
    QCOMPARE(gol::face_cfg->getText("rf_port"), QStringLiteral("COM7"));
    QCOMPARE(gol::face_cfg->getInt("dfu_dld_mode"), 0);
    QCOMPARE(gol::face_cfg->getInt("scol_min_rssi"), -100);
    // Face 1 was reloaded: the program area follows the file's size choice.
    QTRY_COMPARE(gol::dfu_pgs->size(), qint64(gol::dfuAreaSize()));
    // The expected size for this file is pinned here.
    QCOMPARE(qint64(gol::dfuAreaSize()), qint64(1044480));
}

void TstMenu::openRefusesBadFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    // Valid JSON with no known key is refused like the malformed rows.
    QTest::newRow("only unknown keys") << QByteArray("{\"colour\": 1, \"size\": [2]}") << true;
    QTest::newRow("not an object") << QByteArray("[1, 2, 3]") << true;
    QTest::newRow("not JSON") << QByteArray("language = 1") << true;
    // The unreadable row uses an empty content and a folder instead of a file.
    QTest::newRow("unreadable") << QByteArray() << false;
}

void TstMenu::openRefusesBadFiles() {
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    if (readable) {
        QFile f(path("bad.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    } else {
        // A folder of that name cannot be read as a file, whatever the rights the test runs with.
        QVERIFY(QDir(m_dir->path()).mkdir("bad.json"));
    }
    // A value the refused open must leave alone.
    gol::face_cfg->setConfig(QStringLiteral("rf_port"), "COM3");
    QSignalSpy updates(m_window.data(), &MainWindow::updateViewRequested);
    m_answers.file = path("bad.json");
    menus().openConfigFile();
    QCOMPARE(m_answers.boxes.size(), 1);
    QCOMPARE(m_answers.boxes[0].icon, 3);
    QCOMPARE(htmlToText(m_answers.boxes[0].text), QString::fromUtf8("打开失败！"));
    QCOMPARE(m_answers.boxes[0].meg, QString::fromUtf8("配置文件格式不对，或无配置信息！"));
    // Queued events are sent, so a queued view update would now show up in the spy.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(updates.count(), 0);
    // Configuration and language are unchanged after the refusal.
    QCOMPARE(gol::face_cfg->getText("rf_port"), QStringLiteral("COM3"));
    QCOMPARE(gol::face_cfg->getInt("language"), 0);
    QVERIFY(gol::language->isCn());
}

void TstMenu::aboutBox_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Title, text and button differ only by language.
    QTest::newRow("Chinese") << 0 << QString::fromUtf8("关于 vemo52xToolBox")
                             << QString::fromUtf8("vemo52xToolBox V0.0.004\n\n"
                                                  "版权所有 © 2024 vemo52x 工具箱团队。保留所有权利。\n\n"
                                                  "发布日期: 2024-04-02 16:43:57");
    QTest::newRow("English") << 1 << QStringLiteral("About vemo52xToolBox")
                             << QString::fromUtf8("vemo52xToolBox V0.0.004\n\n"
                                                  "Copyright © 2024 vemo52x tool box team. All rights reserved.\n\n"
                                                  "Release Date: 2024-04-02 16:43:57");
}

void TstMenu::aboutBox() {
    QFETCH(int, language);
    QFETCH(QString, title);
    QFETCH(QString, text);
    gol::language->setMode(language);
    menus().showAbout();
    // The about box is a child of the window, so findChild reaches it.
    AboutDlg* box = m_window->findChild<AboutDlg*>();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(htmlToText(box->text()), text);
    // The box has a fixed size of 480×160.
    QCOMPARE(box->size(), QSize(480, 160));
    QVERIFY(box->isModal());
    QCOMPARE(box->findChild<QPushButton*>()->text(), language == 0 ? QString::fromUtf8("确定") : QString("Ok"));
    // A new box each time; a closed one goes away.
    menus().showAbout();
    QCOMPARE(m_window->findChildren<AboutDlg*>().size(), 2);
    box->findChild<QPushButton*>()->click();
    // The clicked box is deleted later, hence the wait.
    QTRY_COMPARE(m_window->findChildren<AboutDlg*>().size(), 1);
}

void TstMenu::guidePathByMode() {
    QTemporaryDir program;
    // A separate program folder holding the guide.
    QVERIFY(QDir(program.path()).mkpath("res/file"));
    const QString name = QStringLiteral("vemo52x tool box user's guide.pdf");
    QFile guide(QDir(program.path()).filePath("res/file/" + name));
    QVERIFY(guide.open(QIODevice::WriteOnly));
    guide.write("%PDF-guide");
    guide.close();
    *gol::res = ResControl(program.path());
    gol::language->setMode(1);

    // Mode 0 gives the path relative to the working directory.
    QCOMPARE(menus().helpDocumentPath(0), "res/file/" + name);
    // Mode 2 gives the absolute path in the program folder.
    QCOMPARE(menus().helpDocumentPath(2), QDir(program.path()).filePath("res/file/" + name));
    // Mode 1 copies the guide into the working directory, replacing an older copy.
    QFile old(path(name));
    // An older copy in the working directory that mode 1 must replace.
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QCOMPARE(menus().helpDocumentPath(1), path(name));
    // The copy now holds the guide's bytes.
    QCOMPARE(readFile(path(name)), QByteArray("%PDF-guide"));

    gol::language->setMode(0);
    // The Chinese guide has its own file name.
    QCOMPARE(menus().helpDocumentPath(0), QString::fromUtf8("res/file/vemo52x 工具箱工具用户指南.pdf"));
}

void TstMenu::guideShownInFileManagerWhenOpeningFails() {
    FakeLauncher& fake = m_answers.launcher;
    // Only dbus-send can start, so the opening attempt fails and the fallback is taken.
    fake.startable = QStringList{QStringLiteral("dbus-send")}; // no program opens PDF files
    QVERIFY(QDir(m_dir->path()).mkpath("res/file"));
    const QString name = QString::fromUtf8("vemo52x 工具箱工具用户指南.pdf");
    QFile guide(path("res/file/" + name));
    QVERIFY(guide.open(QIODevice::WriteOnly));
    guide.close();
    menus().openHelpDocument(); // mode 0 in the build tree: the relative path
    QVERIFY(!fake.calls.isEmpty());
    // The first attempt opens the guide by its absolute path.
    QCOMPARE(fake.calls.first().program, QStringLiteral("xdg-open"));
    QCOMPARE(fake.calls.first().args, QStringList{path("res/file/" + name)});
    // The fallback asks the file manager, passing the guide's encoded file URL.
    QCOMPARE(fake.calls.last().program, QStringLiteral("dbus-send"));
    QVERIFY(fake.calls.last().args.join(' ').contains(
        QString::fromLatin1(QUrl::fromLocalFile(path("res/file/" + name)).toEncoded())));
}

// Provides main() with a QApplication, since the tests build widgets.
QTEST_MAIN(TstMenu)
#include "tst_menu.moc"
