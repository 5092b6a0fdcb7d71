#include "boot_loader_usb.h"
#include "dut_simulators.h"
#include "gol.h"
#include "main_window.h"
#include "production_demo.h"
#include "quit_on_signal.h"
#include "rssi_board_serial.h"
#include "runtime_dir.h"
#include "screenshot.h"
#include "serial_port_find.h"
#include "worker_kit.h"

#include <QApplication>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    // Chosen before Qt looks for it, as the command line does: unset (root, a service), Qt warns on stderr.
    platform::useRuntimeDir();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);

    gol::init(&app);

    QString shot_error;
    auto shot = Screenshot::parse(app.arguments(), &shot_error);
    if (!shot_error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(shot_error));
        return 2;
    }

    // --simulate brings up the built-in simulated devices next to real ones; they outlive the window.
    // A screenshot shows them too, so that the device lists in the user guides are not empty.
    std::unique_ptr<sim::DutSimulators> dut_sim;
    std::unique_ptr<sim::BootLoaderUsb> boot_loader;
    std::unique_ptr<sim::RssiBoardSerial> rssi_board;
    if (app.arguments().contains(QStringLiteral("--simulate")) || shot) {
        dut_sim = sim::startDutSimulators();
        if (dut_sim && !dut_sim->serialPortPath().isEmpty())
            SerialPortFind::registerPort(dut_sim->serialPortPath(), QStringLiteral("Simulated device under test"));
        // The production line's first fixture is where this boot loader would sit.
        if (!shot || shot->face != 4)
            boot_loader = sim::startBootLoaderSimulator();
        rssi_board = sim::startRssiBoardSimulator();
        if (rssi_board)
            SerialPortFind::registerPort(rssi_board->portPath(), QStringLiteral("Simulated RSSI receiver board"));
    }

    // The production face is pictured at work, on a simulated line of its own.
    std::unique_ptr<ProductionDemo> demo;
    if (shot && shot->face == 4) {
        demo = ProductionDemo::start();
        if (!demo) {
            std::fprintf(stderr, "vemo52xToolBox --screenshot: the simulated production line did not start\n");
            return 1;
        }
        shot->plan = demo->planPath();
        qputenv("XDG_RUNTIME_DIR", demo->lockRoot().toUtf8());
    }
    if (shot && shot->sweep && dut_sim && dut_sim->serial)
        // A receiver with a shape: two weak channels and a deaf one.
        dut_sim->serial->engine().setChannelReceivers(
            {{7, {0.45, std::nullopt}}, {12, {0.2, -72.0}}, {30, {1.0, std::nullopt}}});
    if (shot) {
        if (dut_sim && !dut_sim->serialPortPath().isEmpty())
            shot->settings.emplace_back(QStringLiteral("rf_port"), dut_sim->serialPortPath());
        if (rssi_board)
            shot->settings.emplace_back(QStringLiteral("scol_port"), rssi_board->portPath());
        return Screenshot::run(*shot);
    }

    // The production face's demo line: four simulated fixtures beside the download face's boot loader.
    if (app.arguments().contains(QStringLiteral("--simulate"))) {
        demo = ProductionDemo::start(1);
        if (!demo)
            std::fprintf(stderr, "vemo52xToolBox --simulate: the simulated production line did not start\n");
    }

    MainWindow window;
    if (demo)
        window.offerDemoPlan(demo->planPath());
    QuitOnSignal quit;
    QObject::connect(&quit, &QuitOnSignal::quitRequested, &window, [&window](int) { window.close(); });
    window.show();
    const int status = app.exec();
    // A worker left in a call with a limit of its own (a database, a disk) gets a moment to end before the
    // process's globals go.
    work::waitDetached(work::kExitGrace);
    return status;
}
