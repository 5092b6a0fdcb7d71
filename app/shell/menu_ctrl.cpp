/*
 * Builds the File, View and Help menus of the main window and runs their actions. reflashView
 * tears down and rebuilds every menu with texts in the current language, and the window's refresh
 * signal calls it after a language change. File > Open either hands over to the shown face or
 * loads a settings file, then reloads that face's data behind a wait dialog and reinitialises it.
 * File > Save writes the settings under the shown face's name and head. Help opens a document
 * located by install mode, checks for updates or shows the About box.
 */
#include "menu_ctrl.h"

#include "about_dlg.h"
#include "child_face_ctrl.h"
#include "face_config.h"
#include "fun.h"
#include "gol.h"
#include "language_ctrl.h"
#include "load_wait.h"
#include "log_sink.h"
#include "main_window.h"
#include "res_ctrl.h"
#include "version.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <iterator>

namespace {
// Indexes passed to Function::getStandardIcon for the Check Update and About items.
constexpr int kCheckUpdateIcon = 59;
constexpr int kAboutIcon = 9;

// Shorthand for the current-language text of a key; gol::language must already exist.
QString str(const char* key) {
    return gol::language->str(key);
}
} // namespace

// Parented to the window, so it is destroyed together with it.
MenuControl::MenuControl(QMenuBar* bar, MainWindow* window) : QObject(window), m_bar(bar), m_window(window) {}

// A null shortcut leaves the item without one.
QAction* MenuControl::addItem(QMenu* menu, const QString& text, const QIcon& icon, const char* shortcut) {
    QAction* action = menu->addAction(icon, text);
    if (shortcut)
        action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    return action;
}

void MenuControl::reflashView() {
    // clear() only detaches the menus, which addMenu made children of the bar; m_menus keeps them
    // so each can be deleted below.
    m_bar->clear();
    // Later, not now: a rebuild may run inside a signal of one of these menus' actions.
    for (const QPointer<QMenu>& menu : qAsConst(m_menus))
        if (menu)
            menu->deleteLater();
    m_menus.clear();
    m_language_items.clear();
    const ResControl& res = *gol::res;
    const auto icon = [&res](const char* key) { return res.getIcon(QString::fromLatin1(key)); };

    QMenu* file = m_bar->addMenu(str("file"));
    m_menus << file;
    connect(addItem(file, str("open"), icon("load"), "Ctrl+Alt+O"), &QAction::triggered, this,
            &MenuControl::openConfigFile);
    connect(addItem(file, str("save"), icon("save_cfg"), "Ctrl+Alt+S"), &QAction::triggered, this,
            &MenuControl::saveConfigFile);
    file->addSeparator();
    connect(addItem(file, str("exit"), QIcon(), nullptr), &QAction::triggered, m_window, &QWidget::close);

    QMenu* view = m_bar->addMenu(str("view"));
    m_menus << view;
    const bool cn = gol::language->isCn();
    QMenu* language = view->addMenu(
        icon("language"), str("language") + (cn ? QString::fromUtf8(" (简体中文)") : QStringLiteral(" (English)")));
    // Item position is the language mode: item 0 is Chinese and item 1 English, and the loop below
    // connects each item to its own index.
    m_language_items << addItem(language, QString::fromUtf8("简体中文"), icon(cn ? "sel" : "blank"), "Ctrl+Alt+C")
                     << addItem(language, QStringLiteral("English"), icon(cn ? "blank" : "sel"), "Ctrl+Alt+E");
    for (int mode = 0; mode < m_language_items.size(); ++mode)
        connect(m_language_items[mode], &QAction::triggered, this, [this, mode] { setLanguage(mode); });
    view->addSeparator();
    struct FaceItem {
        QString text;
        const char* icon;
        const char* shortcut;
    };
    // The order must match ChildFaceControl's face indexes, since each item selects face idx.
    const FaceItem faces[] = {{str("rf_test"), "rf_test", "Ctrl+Alt+R"},
                              {QStringLiteral("DFU"), "dfu", "Ctrl+Alt+D"},
                              {str("pinout"), "chip", "Ctrl+Alt+P"},
                              {str("rf_rssi"), "rssi", "Ctrl+Alt+I"},
                              {str("production"), "production", "Ctrl+Alt+L"}};
    for (int idx = 0; idx < static_cast<int>(std::size(faces)); ++idx)
        connect(addItem(view, faces[idx].text, icon(faces[idx].icon), faces[idx].shortcut), &QAction::triggered, this,
                [this, idx] { m_window->child_ctrl()->setSelectChildFace(idx); });

    QMenu* help = m_bar->addMenu(str("help"));
    m_menus << help;
    connect(addItem(help, str("help_doc"), icon("help"), "F1"), &QAction::triggered, this,
            &MenuControl::openHelpDocument);
    help->addSeparator();
    connect(addItem(help, str("ck_update"), gol::fun->getStandardIcon(kCheckUpdateIcon), "Ctrl+Alt+V"),
            &QAction::triggered, m_window, &MainWindow::checkVersion);
    help->addSeparator();
    connect(addItem(help, str("about"), gol::fun->getStandardIcon(kAboutIcon), "Ctrl+Alt+A"), &QAction::triggered, this,
            &MenuControl::showAbout);
}

void MenuControl::setLanguage(int mode) {
    // A refused mode changes nothing: no setting is written and no refresh happens.
    if (!gol::language->setMode(mode))
        return;
    gol::face_cfg->setConfig(QStringLiteral("language"), mode);
    // On the window's thread this runs at once and rebuilds the menus through the refresh signal,
    // so m_language_items below already holds the new items.
    m_window->setUpdatedView();
    // The rebuilt menus mark the language already; this keeps the items of a menu still open right.
    const ResControl& res = *gol::res;
    for (int i = 0; i < m_language_items.size(); ++i)
        m_language_items[i]->setIcon(res.getIcon(QString::fromLatin1(i == mode ? "sel" : "blank")));
}

void MenuControl::openConfigFile() {
    // A face that opens files of its own (the production face's station plans) takes File > Open.
    if (m_window->child_ctrl() && m_window->child_ctrl()->openOnFace())
        return;
    // The dialog starts in the last folder used, which is kept in m_dir after each pick.
    const QString path = gol::fun->getOpenFileName(str("open"), {QStringLiteral("*.json")}, m_dir, m_window);
    if (path.isEmpty())
        return;
    m_dir = QFileInfo(path).absolutePath();
    // A file that fails to load shows an error box and skips the reload.
    if (!gol::face_cfg->loadFromFile(path)) {
        m_window->setMessageBoxView(str("open"), Function::getHtmlStr(str("open_fail"), palette::kFailure, 4, true), 0,
                                    3, str("cfg_err"));
        return;
    }
    // The reload runs from the box's callback, once the success box has been answered.
    const MessageCall call{[this](bool, const QVariantList&) { reloadAfterOpen(); }, {}};
    m_window->setMessageBoxView(str("open"), Function::getHtmlStr(str("open_success"), palette::kSuccess, 4, true), 0,
                                0, QString(), call);
}

void MenuControl::reloadAfterOpen() {
    const FaceConfig& cfg = *gol::face_cfg;
    if (const auto mode = cfg.value(QStringLiteral("language")); mode.is_number_integer())
        gol::language->setMode(QVariant::fromValue(mode.get<long long>()));
    // The opened file may name another face and language, so both are read again here.
    m_face = cfg.getInt(QStringLiteral("fun_face"));

    auto* wait = new LoadWaitDlg(m_window);
    wait->setAttribute(Qt::WA_DeleteOnClose);
    LoadWaitParams p;
    p.txt = QStringLiteral("Loading");
    // The face is copied into the lambdas by value. Only the DFU face (1) reloads its program list
    // and the pinout face (2) its stored pinout configuration; other faces report success without
    // loading.
    const int face = m_face;
    p.fun = [face] {
        if (face == 1)
            return gol::loadDfuPgs();
        if (face == 2)
            return gol::loadPinoutCfg();
        return true;
    };
    // The window may close while the load runs; the QPointer then turns the callback into a no-op.
    QPointer<MainWindow> window(m_window);
    p.call = [window, face](bool) {
        if (!window)
            return;
        // Reinitialises only the face named by the opened file, not every face.
        window->child_ctrl()->setInit(false, face);
        window->setUpdatedView();
    };
    p.wait = m_window->minimumWaitTime();
    wait->show(p);
}

void MenuControl::saveConfigFile() {
    ChildFaceControl& faces = *m_window->child_ctrl();
    // The proposed name is the version name, then the face's config name, then ".json"; for
    // example, face 2 gives the name followed by "_pinout_config.json".
    const QString proposed =
        gol::fun->getFileName(m_dir, gol::version->name + faces.getChildConfigName() + QStringLiteral(".json"));
    QString path = gol::fun->getSaveFileName(str("save"), {QStringLiteral("*.json")}, m_dir, proposed, m_window);
    if (path.isEmpty())
        return;
    m_dir = QFileInfo(path).absolutePath();
    // ".json" is added when the chosen name has another suffix or none; "a.JSON" is kept as it is,
    // because the check ignores case.
    if (QFileInfo(path).suffix().toLower() != QLatin1String("json"))
        path += QStringLiteral(".json");
    // The shown face's head is passed to the save along with the path.
    if (!gol::face_cfg->saveToFile(path, faces.getChildConfigHead())) {
        m_window->setMessageBoxView(str("save"), Function::getHtmlStr(str("save_fail"), palette::kFailure, 4, true), 0,
                                    3);
        return;
    }
    // path is captured by value, so the callback still has it after this method returns; answering
    // yes shows the saved file in the file browser.
    const MessageCall call{[path](bool yes, const QVariantList&) {
                               if (yes)
                                   gol::fun->explorerViewFile(path);
                           },
                           {}};
    m_window->setMessageBoxView(str("save"), Function::getHtmlStr(str("save_success"), palette::kSuccess, 4, true), 2,
                                0, Function::getHtmlStr(str("open_save_ask"), palette::kWarning, 3, true), call);
}

// Mode 2 gives the installed copy, mode 1 a copy in the working directory refreshed on each call,
// and any other value the path relative to the working directory.
QString MenuControl::helpDocumentPath(int mode) const {
    const QString name = gol::res->getFileName(QString::fromLatin1(gol::language->isCn() ? "cn_doc" : "en_doc"));
    const QString relative = QStringLiteral("res/file/") + name;
    const QString installed = QDir(gol::res->programDir()).filePath(relative);
    if (mode == 2)
        return installed;
    if (mode == 1) {
        // The program's own folder goes away with it: the copy in the working directory outlives it.
        const QString copy = QDir::current().absoluteFilePath(name);
        // When the working directory is the install folder, both paths name one file, and removing
        // the copy would delete the document itself.
        if (QFileInfo(copy) != QFileInfo(installed)) {
            QFile::remove(copy);
            QFile::copy(installed, copy);
        }
        return copy;
    }
    return relative;
}

void MenuControl::openHelpDocument() {
    const QString path = helpDocumentPath(gol::fun->checkSelfMode());
    // If the document cannot be opened with a program, its location is shown instead.
    if (!gol::fun->openAndRun(path))
        gol::fun->explorerViewFile(path);
}

// AboutDlg deletes itself on close, so no pointer is kept here.
void MenuControl::showAbout() {
    (new AboutDlg(m_window))->show();
}
