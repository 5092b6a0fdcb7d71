#include "cli_app.h"
#include "cli_output.h"
#include "serial_port_find.h"
#include "simulated_devices.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <memory>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(CliOutput::programName()));

    // --simulate brings up the simulated devices next to real ones, shaped by the VEMO52X_SIM_* variables;
    // they go (and dump their flash, when asked to) after the command has ended.
    std::unique_ptr<sim::SimulatedDevices> sims;
    CliOutput out;
    CliApp cli(out, [&sims](QString* error) {
        if (sims)
            return true;
        const auto options = sim::SimulatedDevices::fromEnvironment(QProcessEnvironment::systemEnvironment(), error);
        if (!options)
            return false;
        sims = sim::SimulatedDevices::start(*options);
        if (!sims->serialPortPath().isEmpty())
            SerialPortFind::registerPort(sims->serialPortPath(), QStringLiteral("Simulated device under test"));
        if (!sims->boardPortPath().isEmpty())
            SerialPortFind::registerPort(sims->boardPortPath(), QStringLiteral("Simulated RSSI receiver board"));
        return true;
    });
    cli.addStandardCommands();
    const int status = cli.exec(app.arguments());
    sims.reset();
    return status;
}
