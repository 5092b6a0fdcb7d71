// The RF test face in a window of its own, against the simulated device under test on a pseudo-terminal
// and as a virtual USB device.

#include "rf_test_dlg.h"
#include "ui_rf_test_widget.h"

#include "dut_simulators.h"
#include "face_config.h"
#include "face_services.h"
#include "fun.h"
#include "language_ctrl.h"
#include "main_services.h"
#include "message_box.h"
#include "res_ctrl.h"
#include "serial_port_find.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

namespace {

// Serves the face as its MainServices. Status text goes to a status-bar label and boxes to
// message_box::exec; update and child-face requests are ignored.
class DemoWindow : public QMainWindow, public MainServices {
public:
    DemoWindow() {
        status_ = new QLabel(this);
        statusBar()->addWidget(status_);
    }
    void setUpdatedView() override {}
    void setStatusView(const QString& text) override {
        // Queued, so a worker thread may set the status while the label is only touched on its own
        // thread.
        QMetaObject::invokeMethod(
            status_, [l = status_, text] { l->setText(text); }, Qt::QueuedConnection);
    }
    bool setMessageBoxView(const QString& title, const QString& text, int mode, int icon, const QString& meg,
                           const MessageCall& call, QWidget* parent) override {
        // Callable from any thread: a box asked for by a worker is shown later, on the window's thread.
        if (QThread::currentThread() != thread()) {
            // Re-posted with a null parent, so on the window's thread the box is parented to the
            // window. The worker gets false at once; the user's real answer reaches only
            // `call.callback`, when the box is shown later.
            QMetaObject::invokeMethod(
                this, [=] { setMessageBoxView(title, text, mode, icon, meg, call, nullptr); }, Qt::QueuedConnection);
            return false;
        }
        const bool ok = message_box::exec({title, text, mode, icon, meg}, parent ? parent : this);
        // The callback runs on the window's thread with the user's answer and the caller's
        // `extra`.
        if (call.callback)
            call.callback(ok, call.extra);
        return ok;
    }
    void setSelectChildFace(int) override {}

private:
    QLabel* status_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Options: --cn selects language mode 0, otherwise mode 1. --usb, --tran and --rx switch to
    // the second settings, log and mode tab. --run presses Open and then Start.
    const QStringList args = app.arguments();
    shell::QtProcessLauncher launcher;
    Function fun(launcher);
    ResControl res;
    LanguageControl language;
    FaceConfig cfg;
    SerialPortFind ports;
    language.load();
    language.setMode(args.contains(QStringLiteral("--cn")) ? 0 : 1);
    const auto sims = sim::startDutSimulators();
    // When the simulators provide a serial port, it is registered with SerialPortFind and stored
    // as "rf_port", so the face lists it and selects it.
    if (!sims->serialPortPath().isEmpty()) {
        SerialPortFind::registerPort(sims->serialPortPath(), QStringLiteral("vemo52x simulated device"));
        cfg.setConfig(QStringLiteral("rf_port"), sims->serialPortPath().toStdString());
    }

    DemoWindow window;
    // Parented to the window, which also takes it as central widget, so the window's lifetime
    // bounds the face.
    auto* face = new RfTestDlg(FaceServices{window, cfg, language, fun, res}, ports, &window);
    window.setCentralWidget(face);
    window.resize(1000, 640);
    // The face is set up in this order: its configuration, then the view from it, then the texts.
    face->initFaceConfig();
    face->initFaceView(true);
    face->reflashFaceView();
    window.show();
    if (args.contains(QStringLiteral("--usb")))
        face->ui()->set_tab->setCurrentIndex(1);
    if (args.contains(QStringLiteral("--tran")))
        face->ui()->log_tab->setCurrentIndex(1);
    if (args.contains(QStringLiteral("--rx")))
        face->ui()->mode_tab->setCurrentIndex(1);
    if (args.contains(QStringLiteral("--run"))) {
        // Delayed until the event loop runs and the window is shown, so the clicks act on a live
        // face.
        QTimer::singleShot(300, face, [face] {
            face->ui()->open_btn->click();
            face->ui()->start_btn->click();
        });
    }
    return app.exec();
}
