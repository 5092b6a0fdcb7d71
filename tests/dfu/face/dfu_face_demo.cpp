// Shows the download face against the simulated boot loader for people and screenshots: two images,
// a download and verify started by a press on the start button, then (with --dialog) the program file
// dialog with its data table. Not a test; run it under a display (or Xvfb).
#include "boot_loader_usb.h"
#include "byte_pattern.h"
#include "dfu_dlg.h"
#include "face_config.h"
#include "fun.h"
#include "hex_text.h"
#include "language_ctrl.h"
#include "main_services.h"
#include "message_box.h"
#include "programs.h"
#include "res_ctrl.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {
/// The main window's services for the demo: a status line and real message boxes.
class DemoMain : public MainServices {
public:
    explicit DemoMain(QLabel* status) : m_status(status) {}
    void setUpdatedView() override {}
    void setStatusView(const QString& text) override { m_status->setText(text); }
    bool setMessageBoxView(const QString& title, const QString& text, int mode, int icon, const QString& meg,
                           const MessageCall& call, QWidget* parent) override {
        const bool ok = message_box::exec({title, text, mode, icon, meg}, parent);
        if (call.callback)
            call.callback(ok, call.extra);
        return ok;
    }
    void setSelectChildFace(int) override {}

private:
    QLabel* m_status;
};
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const bool dialog = app.arguments().contains(QStringLiteral("--dialog"));
    auto boot_loader = sim::startBootLoaderSimulator();

    LanguageControl language;
    language.load();
    language.setMode(1);
    FaceConfig cfg;
    shell::QtProcessLauncher launcher;
    Function fun(launcher);
    ResControl res;
    Programs pgs(0, 0x7F000);

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    hex_text::writeFile(dir.filePath("app.bin"), bytePattern(0x9000, 1));
    hex_text::writeFile(dir.filePath("data.bin"), bytePattern(0x800, 2));
    for (const auto& [addr, file] : {std::pair<qint64, const char*>{0xA000, "app.bin"}, {0x43000, "data.bin"}}) {
        Program pg;
        pg.loadProgramFile(dir.filePath(file), addr);
        pg.setParam("name", dir.filePath(file));
        pg.resetProgramCrc();
        pgs.addProgram(pg);
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("vemo52xToolBox - download face"));
    auto* layout = new QVBoxLayout(&window);
    auto* status = new QLabel(&window);
    DemoMain services(status);
    auto* face = new DfuDialog(FaceServices{services, cfg, language, fun, res}, pgs, &window);
    layout->addWidget(face);
    layout->addWidget(status);
    face->initConfig();
    face->initFaceView(true);
    face->reflashView();
    window.resize(900, 640);
    window.show();

    QTimer::singleShot(800, face, [face] {
        QPushButton* btn = face->startButton();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(btn, &press);
    });
    if (dialog) {
        QObject::connect(face, &DfuDialog::resultRequested, face, [face](int, int) {
            QTimer::singleShot(300, face, [face] {
                if (DownloadFileDlg* dlg = face->openProgramDialog(0))
                    dlg->setDataView(true);
            });
        });
    }
    return app.exec();
}
