#include "cli_app.h"
#include "cli_output.h"
#include "runtime_dir.h"
#include "serial_port_find.h"
#include "simulated_devices.h"
#include "usb_hid.h"
#include "worker_kit.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcessEnvironment>

#include <cstring>
#include <memory>

namespace {
/// The command word: the first argument that is not an option of the program.
const char* commandWord(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            return argv[i];
    return "";
}
} // namespace

int main(int argc, char* argv[]) {
    // Chosen before Qt looks for it, so that stderr carries only the program's own messages.
    platform::useRuntimeDir();
    // The pinout export and the report draw and set text, which needs fonts and images; they never show
    // anything, so they draw offscreen and work without a display. The other commands stay free of the
    // graphics set-up.
    std::unique_ptr<QCoreApplication> app_holder;
    const char* command = commandWord(argc, argv);
    if (std::strcmp(command, "pinout") == 0 || std::strcmp(command, "report") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_holder = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app_holder = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *app_holder;
    QCoreApplication::setApplicationName(QString::fromLatin1(CliOutput::programName()));

    // --simulate brings up the simulated devices next to real ones, shaped by the VEMO52X_SIM_* variables;
    // they go (and dump their flash, when asked to) after the command has ended.
    std::unique_ptr<sim::SimulatedDevices> sims;
    CliOutput out;
    // The user's own lock folder, shared with the window: its runtime folder follows XDG_RUNTIME_DIR, which
    // is how a test gives a command line process a folder of its own.
    CliApp cli(
        out,
        [&sims](QString* error) {
            if (sims)
                return true;
            const auto options =
                sim::SimulatedDevices::fromEnvironment(QProcessEnvironment::systemEnvironment(), error);
            if (!options)
                return false;
            sims = sim::SimulatedDevices::start(*options);
            if (!sims->serialPortPath().isEmpty())
                SerialPortFind::registerPort(sims->serialPortPath(), QStringLiteral("Simulated device under test"));
            if (!sims->boardPortPath().isEmpty())
                SerialPortFind::registerPort(sims->boardPortPath(), QStringLiteral("Simulated RSSI receiver board"));
            return true;
        },
        HidDevice::defaultLockDir());
    cli.addStandardCommands();
    const int status = cli.exec(app.arguments());
    sims.reset();
    // A worker left in a call with a limit of its own (a database, a disk) gets a moment to end before the
    // process's globals go.
    work::waitDetached(work::kExitGrace);
    return status;
}
