#pragma once

#include "main_services.h"
#include "message_box.h"
#include "update_box.h"

#include <QMainWindow>
#include <QMutex>
#include <QPointer>
#include <functional>
#include <memory>
#include <utility>

class QLabel;
class QStackedWidget;
class ChildFaceControl;
class LoadWaitDlg;
class MenuControl;
class UpdateFace;

namespace Ui {
class MainWin;
}

/// The program's only top-level window: menu bar, the stack of faces and a status label. Offers the
/// thread-safe services of MainServices and writes the settings file whenever it closes.
class MainWindow : public QMainWindow, public MainServices {
    Q_OBJECT
public:
    using Loader = std::function<bool()>;
    /// The start-up load run behind the wait dialog: language table, settings file, databases.
    static bool startupLoad();

    /// Who answers the modal boxes; only tests set them, empty ones show the boxes.
    struct Boxes {
        message_box::Answerer message;
        update_box::Answerer update;
    };

    explicit MainWindow(Loader loader = &MainWindow::startupLoad, Boxes boxes = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    void show();

    void setUpdatedView() override;
    void setStatusView(const QString& text) override;
    bool setMessageBoxView(const QString& title, const QString& text, int mode = 0, int icon = 0,
                           const QString& meg = QString(), const MessageCall& call = MessageCall(),
                           QWidget* parent = nullptr) override;
    void setSelectChildFace(int idx) override;
    void setMenuRefalshView();
    /// Help > Check Update: the version check dialog in the current language. Nothing before the load.
    void checkVersion();
    /// A station plan the production face offers besides the remembered ones (the simulated demo line's);
    /// before show().
    void offerDemoPlan(const QString& path) { m_demo_plan = path; }
    const QString& demoPlan() const { return m_demo_plan; }

    /// Creates a face with the window as parent and appends it to the face stack.
    template <typename Face, typename... Args> Face* addChildFace(Args&&... args) {
        auto* face = new Face(std::forward<Args>(args)..., this);
        addFacePage(face);
        return face;
    }

    ChildFaceControl* child_ctrl() const { return m_child_ctrl.get(); }
    MenuControl* menu_ctrl() const { return m_menu_ctrl; }
    UpdateFace* update_ctrl() const { return m_update.get(); }
    QStackedWidget* faceStack() const { return m_stack; }
    QString statusText() const;
    /// The minimum time the wait dialog stays up; tests shorten it.
    void setMinimumWaitTime(double seconds) { m_min_wait = seconds; }
    double minimumWaitTime() const { return m_min_wait; }
    /// Whether the version check runs by itself once the window is loaded (on by default; a run that only
    /// takes a picture of a face has no use for it).
    void setAutomaticUpdateCheck(bool on) { m_auto_update_check = on; }
    /// Where the settings are written on close (the settings file name in the working directory).

signals:
    void updateViewRequested();
    void statusTextRequested(const QString& text);
    void messageBoxRequested(const QString& title, const QString& text, int mode, int icon, const QString& meg,
                             const MessageCall& call, QWidget* parent);
    void faceSelected(int idx);
    void menuRefreshRequested();
    /// Emitted once the start-up load has finished and the window is built (or about to close).
    void loaded(bool ok);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addFacePage(QWidget* face);
    void onUpdateView();
    bool onMessageBox(const QString& title, const QString& text, int mode, int icon, const QString& meg,
                      const MessageCall& call, QWidget* parent);
    void onLoadResult(bool ok);
    void initLoaded();
    void centre();

    std::unique_ptr<Ui::MainWin> m_ui;
    Loader m_loader;
    const Boxes m_boxes;
    QLabel* m_status = nullptr;
    QMutex m_status_mutex;
    QString m_last_status;
    bool m_loading = false;
    bool m_save_on_close = true;
    bool m_closing_anyway = false; ///< the operator agreed to abandon the work in progress
    int m_centre_count = 0;
    double m_min_wait = 0.3;
    bool m_auto_update_check = true;
    QString m_settings_path;
    QStackedWidget* m_stack = nullptr;
    std::unique_ptr<ChildFaceControl> m_child_ctrl;
    MenuControl* m_menu_ctrl = nullptr; ///< a child of the window
    std::unique_ptr<UpdateFace> m_update;
    QPointer<LoadWaitDlg> m_wait;
    QString m_demo_plan;
};
