#include "screenshot.h"
#include "child_face_ctrl.h"
#include "face_config.h"
#include "gol.h"
#include "main_window.h"
#include "production_face.h"
#include "rf_sweep_results.h"
#include "rf_test_dlg.h"
#include "ui_rf_test_widget.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {
// Faces fill their device lists and status text through queued calls once shown; this is ample for them.
constexpr int kSettleMs = 600;
// A run that hangs (a modal box nobody answers) must not hang the build.
constexpr int kGiveUpMs = 60000;

void fail(const QString& text) {
    std::fprintf(stderr, "vemo52xToolBox --screenshot: %s\n", qPrintable(text));
    QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
}
} // namespace

std::optional<Screenshot::Request> Screenshot::parse(const QStringList& arguments, QString* error) {
    const int at = arguments.indexOf(QStringLiteral("--screenshot"));
    if (at < 0)
        return std::nullopt;
    const auto bad = [error](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (at + 2 >= arguments.size())
        return bad(QStringLiteral("--screenshot needs a face number (0-4) and a file name"));
    bool ok = false;
    const int face = arguments[at + 1].toInt(&ok);
    if (!ok || face < 0 || face >= ChildFaceControl::kFaces)
        return bad(QStringLiteral("--screenshot: face must be 0, 1, 2, 3 or 4, not \"%1\"").arg(arguments[at + 1]));
    if (arguments[at + 2].isEmpty() || arguments[at + 2].startsWith(QLatin1String("--")))
        return bad(QStringLiteral("--screenshot: missing file name"));
    Request r;
    r.face = face;
    r.file = arguments[at + 2];
    r.sweep = arguments.contains(QStringLiteral("--sweep"));
    if (r.sweep && face != 0)
        return bad(QStringLiteral("--screenshot: --sweep pictures face 0 only"));
    return r;
}

namespace {
/// Writes the window's picture and ends the run.
void snap(QWidget& window, const QString& file) {
    QImage image = window.grab().toImage();
    // State the picture's resolution, so that a picture of a doubled screen is shown at its size
    // on screen rather than twice that.
    const double dpm = 96.0 * image.devicePixelRatio() / 0.0254;
    image.setDotsPerMeterX(qRound(dpm));
    image.setDotsPerMeterY(qRound(dpm));
    if (!image.save(file, "PNG")) {
        fail(QStringLiteral("cannot write ") + QFileInfo(file).absoluteFilePath());
        return;
    }
    QCoreApplication::exit(0);
}

/// The production face at work: its plan started, the picture taken once enough units were recorded.
void snapProduction(MainWindow& window, const Screenshot::Request& request) {
    auto* face = qobject_cast<ProductionFace*>(window.child_ctrl()->face(4));
    if (!face || !face->openPlan(request.plan) || !face->startStation()) {
        fail(QStringLiteral("the production face did not start its plan: ") + (face ? face->message() : QString()));
        return;
    }
    auto shown = std::make_shared<int>(0);
    QObject::connect(face, &ProductionFace::recordShown, &window, [&window, face, request, shown](int) {
        if (++*shown != request.records)
            return;
        QTimer::singleShot(kSettleMs / 4, &window, [&window, face, request] {
            snap(window, request.file);
            face->abandonThen(nullptr);
        });
    });
}
} // namespace

/// The RF test face after a receiver sweep over the simulated device: link opened, sweep run, results shown.
void snapSweep(MainWindow& window, const Screenshot::Request& request) {
    auto* face = qobject_cast<RfTestDlg*>(window.child_ctrl()->face(0));
    if (!face) {
        fail(QStringLiteral("no RF test face"));
        return;
    }
    face->ui()->open_btn->click();
    if (!face->isOpen()) {
        fail(QStringLiteral("the simulated device's port did not open"));
        return;
    }
    face->ui()->start_btn->click();
    if (!face->isSweeping()) {
        fail(QStringLiteral("the sweep did not start"));
        return;
    }
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, face, poll, request] {
        if (face->isStart())
            return;
        poll->stop();
        QTimer::singleShot(kSettleMs / 4, &window, [&window, request] { snap(window, request.file); });
    });
    poll->start(50);
}

int Screenshot::run(const Request& request) {
    for (const auto& [key, value] : request.settings)
        gol::face_cfg->setConfig(key, value.toStdString());
    if (!request.plan.isEmpty())
        gol::face_cfg->setConfig(QStringLiteral("prod_plans"), FaceConfig::json::array());
    if (request.sweep) {
        // The whole band, a short dwell per channel: the picture waits for the sweep's end.
        gol::face_cfg->setConfig(QStringLiteral("rf_test_mode"), 1);
        gol::face_cfg->setConfig(QStringLiteral("rf_dev_intf"), 0);
        gol::face_cfg->setConfig(QStringLiteral("rf_sweep"), true);
        gol::face_cfg->setConfig(QStringLiteral("rf_sweep_dwell"), 0.05);
        gol::face_cfg->setConfig(QStringLiteral("rf_sweep_expected"), 80);
        gol::face_cfg->setConfig(QStringLiteral("rf_sweep_per_max"), 30.0);
        gol::face_cfg->setConfig(QStringLiteral("rf_sweep_rssi_min"), -60.0);
    }
    MainWindow window;
    window.setMinimumWaitTime(0);
    window.setAutomaticUpdateCheck(false);

    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { fail(QStringLiteral("no picture after 60 s")); });
    giveUp.start(kGiveUpMs);

    QObject::connect(&window, &MainWindow::loaded, &window, [&window, request](bool ok) {
        if (!ok) {
            fail(QStringLiteral("the start-up load failed"));
            return;
        }
        window.child_ctrl()->setSelectChildFace(request.face);
        window.resize(kWindowSize);
        if (request.face == 4 && !request.plan.isEmpty()) {
            snapProduction(window, request);
            return;
        }
        if (request.sweep) {
            QTimer::singleShot(kSettleMs / 4, &window, [&window, request] { snapSweep(window, request); });
            return;
        }
        QTimer::singleShot(kSettleMs, &window, [&window, request] { snap(window, request.file); });
    });
    window.show();
    return QApplication::exec();
}
