#pragma once

#include "command.h"
#include "command_line.h"
#include "hid_backend.h"

#include <QString>

#include <memory>
#include <vector>

class CliOutput;

/// `vemo52x devices`: the serial ports (with USB vendor and product IDs and serial numbers where the
/// system knows them) and the USB HID devices, the boot loaders (product ID 0xC081) marked.
class DevicesCommand : public Command {
public:
    static constexpr int kBootLoaderProductId = 0xC081;

    struct SerialPort {
        QString path;
        QString description;
        int vid = -1; ///< -1 unknown
        int pid = -1;
        QString serial;
    };

    QString name() const override { return QStringLiteral("devices"); }
    QString summary() const override { return QStringLiteral("List serial ports and USB HID devices."); }
    int run(const QStringList& args, CliContext& ctx) override;

    /// The ports present now: the system's, then those that simulators registered.
    static std::vector<SerialPort> serialPorts();
    /// "1209:C081".
    static QString idText(int vid, int pid);

    /// The command takes no options of its own.
    struct Request {};
    static std::unique_ptr<CommandLine> commandLine();
    /// The options as a request, or the usage error; reads nothing else.
    static Parsed<Request> parse(const QCommandLineParser& parser);

private:
    static void reportPorts(const std::vector<SerialPort>& ports, CliOutput& out);
    static void reportHid(const std::vector<platform::HidDeviceRecord>& hid, CliOutput& out);
};
