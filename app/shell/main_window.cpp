#include "main_window.h"
#include "child_face_ctrl.h"
#include "face_config.h"
#include "fun.h"
#include "gol.h"
#include "language_ctrl.h"
#include "load_wait.h"
#include "log_sink.h"
#include "menu_ctrl.h"
#include "message_box.h"
#include "res_ctrl.h"
#include "ui_main_win.h"
#include "update_face.h"
#include "version.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMutexLocker>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QThread>

bool MainWindow::startupLoad() {
    if (!gol::language->load())
        return false;
    gol::face_cfg->loadFromFile(QString::fromLatin1(gol::settingsFileName()));
    return gol::loadDatas();
}

MainWindow::MainWindow(Loader loader, Boxes boxes, QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::MainWin>()), m_loader(std::move(loader)),
      m_boxes(std::move(boxes)), m_settings_path(QString::fromLatin1(gol::settingsFileName())) {
    qRegisterMetaType<MessageCall>();
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("MainWindow"));
    resize(800, 600);
    setFont(QFont(QStringLiteral("Times New Roman"), 10));
    setWindowTitle(gol::version->tool_name);
    setWindowIcon(gol::res->getIcon(QStringLiteral("logo")));

    m_status = new QLabel(this);
    m_status->setAlignment(Qt::AlignBottom | Qt::AlignLeft);
    m_status->setFont(QFont(QStringLiteral("Times New Roman"), 10));
    m_ui->statusbar->addWidget(m_status);

    // Requests made on this thread run at once; requests from workers are queued to it.
    connect(this, &MainWindow::updateViewRequested, this, &MainWindow::onUpdateView);
    connect(this, &MainWindow::statusTextRequested, m_status, &QLabel::setText);
    connect(this, &MainWindow::messageBoxRequested, this, &MainWindow::onMessageBox);
    installEventFilter(this);
}

MainWindow::~MainWindow() {
    // Faces end their workers when destroyed, and those workers may still call the window's services:
    // take the faces down while the window is whole, and only then let gol::main_dlg go.
    m_update.reset();
    m_child_ctrl.reset();
    delete m_stack;
    m_stack = nullptr;
    if (gol::main_dlg == this)
        gol::main_dlg = nullptr;
}

QString MainWindow::statusText() const {
    return m_status->text();
}

void MainWindow::show() {
    QMainWindow::show();
    centre();
    m_loading = true;
    m_wait = new LoadWaitDlg(this);
    m_wait->setAttribute(Qt::WA_DeleteOnClose);
    LoadWaitParams p;
    p.txt = QStringLiteral("Loading");
    p.fun = m_loader;
    p.call = [this](bool ok) { onLoadResult(ok); };
    p.wait = m_min_wait;
    m_wait->show(p);
}

void MainWindow::setUpdatedView() {
    emit updateViewRequested();
}

void MainWindow::setStatusView(const QString& text) {
    // Workers call this too: two threads swapping the cached text unguarded would free it under each other.
    {
        QMutexLocker lock(&m_status_mutex);
        if (text == m_last_status)
            return;
        m_last_status = text;
    }
    emit statusTextRequested(text);
}

bool MainWindow::setMessageBoxView(const QString& title, const QString& text, int mode, int icon, const QString& meg,
                                   const MessageCall& call, QWidget* parent) {
    if (QThread::currentThread() == thread())
        return onMessageBox(title, text, mode, icon, meg, call, parent);
    // The owner may be gone by the time the box comes up; the window then owns the box instead.
    const QPointer<QWidget> owner(parent);
    QMetaObject::invokeMethod(
        this, [=]() { emit messageBoxRequested(title, text, mode, icon, meg, call, owner.data()); },
        Qt::QueuedConnection);
    return false;
}

void MainWindow::setSelectChildFace(int idx) {
    emit faceSelected(idx);
}

void MainWindow::setMenuRefalshView() {
    emit menuRefreshRequested();
}

void MainWindow::addFacePage(QWidget* face) {
    if (m_stack)
        m_stack->addWidget(face);
}

void MainWindow::onUpdateView() {
    emit menuRefreshRequested();
    if (m_child_ctrl)
        m_child_ctrl->reflashView();
}

bool MainWindow::onMessageBox(const QString& title, const QString& text, int mode, int icon, const QString& meg,
                              const MessageCall& call, QWidget* parent) {
    message_box::Request r{title, text, mode, icon, meg};
    const bool accepted = message_box::exec(r, parent ? parent : this, gol::language->isCn(), m_boxes.message);
    if (call.callback) {
        try {
            call.callback(accepted, call.extra);
        } catch (...) {
        }
    }
    return accepted;
}

void MainWindow::onLoadResult(bool ok) {
    m_loading = false;
    if (ok) {
        gol::main_dlg = this;
        initLoaded();
        emit loaded(true);
        return;
    }
    emit loaded(false);
    // The fixed text comes first; the file and key at fault follow so the user can mend the file.
    QString meg = QStringLiteral("Load init datas error!");
    if (const QString detail = gol::loadErrorText(); !detail.isEmpty())
        meg += QStringLiteral("\n") + detail;
    message_box::Request r{QStringLiteral("Loading"), QStringLiteral("Error"), 0, 3, meg};
    message_box::exec(r, this, gol::language->isCn(), m_boxes.message);
    close();
}

void MainWindow::initLoaded() {
    m_stack = new QStackedWidget(this);
    static_cast<QBoxLayout*>(m_ui->centralwidget->layout())->insertWidget(0, m_stack);
    connect(this, &MainWindow::faceSelected, this, [this](int idx) {
        if (idx >= 0 && idx < m_stack->count())
            m_stack->setCurrentIndex(idx);
    });
    m_menu_ctrl = new MenuControl(m_ui->menubar, this);
    m_menu_ctrl->reflashView();
    connect(this, &MainWindow::menuRefreshRequested, m_menu_ctrl, &MenuControl::reflashView);
    m_child_ctrl = std::make_unique<ChildFaceControl>(this);
    m_child_ctrl->setInit();
    m_child_ctrl->reflashView();

    // The check runs on a worker and speaks only when a newer version exists.
    UpdateFace::Setup setup;
    setup.params = {gol::language->getMode(), gol::version->name, gol::version->version, gol::version->update_http_url};
    setup.self = {gol::fun->checkSelfMode(), QCoreApplication::applicationFilePath(), gol::fun->checkPackageManaged(),
                  Function::installMarkerName()};
    setup.save_settings = [this](const QString& folder) {
        return gol::face_cfg->saveToFile(QDir(folder).filePath(QFileInfo(m_settings_path).fileName()));
    };
    setup.answer_box = m_boxes.update;
    m_update = std::make_unique<UpdateFace>(*this, *gol::launcher, setup);
    if (m_auto_update_check)
        m_update->startCheckVersion();
}

void MainWindow::checkVersion() {
    if (m_update)
        m_update->checkVersion(gol::language->getMode());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    const auto closeOnceEnded = [self = QPointer<MainWindow>(this)] {
        if (!self)
            return;
        self->m_closing_anyway = true;
        self->close();
    };
    // Units on the production line are not cut short without the operator's word.
    if (const int busy = m_child_ctrl ? m_child_ctrl->busyFace() : -1; busy >= 0 && !m_closing_anyway) {
        event->ignore();
        const QString& question = gol::language->str("prod_close_ask");
        const MessageCall call{[this, busy, closeOnceEnded](bool yes, const QVariantList&) {
                                   if (yes)
                                       m_child_ctrl->abandonThen(busy, closeOnceEnded);
                               },
                               {}};
        setMessageBoxView(windowTitle(), Function::getHtmlStr(question, palette::kWarning, 3, true), 2, 4, QString(),
                          call);
        return;
    }
    // A station that runs ends first, so that every record it has is on the disk (a bounded wait).
    if (const int running = m_child_ctrl ? m_child_ctrl->runningFace() : -1; running >= 0 && !m_closing_anyway) {
        event->ignore();
        m_child_ctrl->abandonThen(running, closeOnceEnded);
        return;
    }
    // A close while the start-up load still runs (a signal) must not replace the file it has not read yet.
    if (m_save_on_close && !m_loading)
        gol::face_cfg->saveToFile(m_settings_path);
    QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* obj, QEvent* event) {
    if (obj == this && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return QMainWindow::eventFilter(obj, event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    centre();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    centre();
}

void MainWindow::centre() {
    if (m_centre_count >= 2)
        return;
    ++m_centre_count;
    // With the cursor on no screen, centre on the primary one.
    std::optional<QRect> rect = gol::fun->getCurrentScreenRect();
    if (!rect) {
        if (QScreen* primary = QGuiApplication::primaryScreen())
            rect = primary->geometry();
        else
            return;
    }
    const QRect g = *rect;
    int w = static_cast<int>(g.width() * 0.6);
    int h = static_cast<int>(g.height() * 0.6);
    if (m_centre_count == 2) {
        w = std::max(w, width());
        h = std::max(h, height());
    }
    setGeometry(g.left() + (g.width() - w) / 2, g.top() + (g.height() - h) / 2, w, h);
}
