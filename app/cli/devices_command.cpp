/*
 * Lists the serial ports and USB HID devices present at that moment. In text mode each appears as
 * an indented line; in JSON mode each is one object with a "kind" field. `run` accepts only the
 * shared options, then reports the serial ports: the system's first, then those registered through
 * `SerialPortFind`. After them come the platform backend's HID records. HID records whose product
 * ID equals `kBootLoaderProductId` are marked as boot loaders in both forms.
 */
#include "devices_command.h"

#include "cli_context.h"
#include "cli_output.h"
#include "command_line.h"
#include "exit_status.h"
#include "hid_backend.h"
#include "serial_port_find.h"

#include <QJsonObject>
#include <QSerialPortInfo>

// `vid` and `pid` stay -1 when the system does not report them. Registered ports come after the
// system's and never carry IDs or a serial number.
std::vector<DevicesCommand::SerialPort> DevicesCommand::serialPorts() {
    std::vector<SerialPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPort p;
        p.path = info.systemLocation();
        p.description = info.description();
        if (info.hasVendorIdentifier())
            p.vid = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            p.pid = info.productIdentifier();
        p.serial = info.serialNumber();
        ports.push_back(p);
    }
    for (const auto& [device, description] : SerialPortFind::registeredPorts())
        ports.push_back({device, description, -1, -1, QString()});
    return ports;
}

// Gives nothing when either ID is unknown. Otherwise each ID becomes four zero-padded hex digits
// in upper case: vid 0x403 and pid 0x6001 give "0403:6001".
QString DevicesCommand::idText(int vid, int pid) {
    if (vid < 0 || pid < 0)
        return QString();
    return QStringLiteral("%1:%2").arg(vid, 4, 16, QLatin1Char('0')).arg(pid, 4, 16, QLatin1Char('0')).toUpper();
}

std::unique_ptr<CommandLine> DevicesCommand::commandLine() {
    return std::make_unique<CommandLine>(
        QStringLiteral("devices [options]"),
        QStringLiteral("List the serial ports and the USB HID devices present now. Boot loaders "
                       "(product ID 0xC081) are marked: their paths are what 'flash --device' takes; "
                       "serial port paths are what 'rf --port' takes, HID paths what 'rf --usb' takes."));
}

// Any positional word is refused: "devices foo" gives "unexpected argument 'foo'".
Parsed<DevicesCommand::Request> DevicesCommand::parse(const QCommandLineParser& p) {
    if (!p.positionalArguments().isEmpty())
        return Parsed<Request>::refused(
            QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    return Parsed<Request>::of(Request{});
}

int DevicesCommand::run(const QStringList& args, CliContext& ctx) {
    int status = 0;
    // When nothing comes back, `readRequest` has already shown the help or reported the usage
    // error, and `status` holds the exit status.
    auto parsed = readRequest<DevicesCommand>(args, ctx, status);
    if (!parsed)
        return status;
    reportPorts(serialPorts(), ctx.out);
    reportHid(platform::hidBackend()->enumerate(), ctx.out);
    return ExitOk;
}

// Each entry goes to both `line` and `object`, and each of them does nothing in the other mode, so
// exactly one form is written. The heading and "(none)" appear only as text.
void DevicesCommand::reportPorts(const std::vector<SerialPort>& ports, CliOutput& out) {
    out.line(QStringLiteral("Serial ports:"));
    if (ports.empty())
        out.line(QStringLiteral("  (none)"));
    for (const SerialPort& p : ports) {
        QStringList cols{p.path};
        if (!p.description.isEmpty())
            cols << p.description;
        if (p.vid >= 0)
            cols << idText(p.vid, p.pid);
        if (!p.serial.isEmpty())
            cols << QStringLiteral("serial ") + p.serial;
        // Columns are joined by two spaces; a missing description or serial drops its column
        // entirely.
        out.line(QStringLiteral("  ") + cols.join(QStringLiteral("  ")));
        QJsonObject o{{QStringLiteral("kind"), QStringLiteral("serial")},
                      {QStringLiteral("path"), p.path},
                      {QStringLiteral("description"), p.description}};
        // In JSON the IDs are zero-padded lower-case hex without the colon, such as "0403", unlike
        // the upper-case text column. They are left out when the vendor ID is unknown.
        if (p.vid >= 0) {
            o.insert(QStringLiteral("vid"), QStringLiteral("%1").arg(p.vid, 4, 16, QLatin1Char('0')));
            o.insert(QStringLiteral("pid"), QStringLiteral("%1").arg(p.pid, 4, 16, QLatin1Char('0')));
        }
        if (!p.serial.isEmpty())
            o.insert(QStringLiteral("serial"), p.serial);
        out.object(o);
    }
}

// Manufacturer and product are joined by a space and trimmed, so a missing one leaves no stray
// space, and when both are missing the column disappears.
void DevicesCommand::reportHid(const std::vector<platform::HidDeviceRecord>& hid, CliOutput& out) {
    out.line(QStringLiteral("USB HID devices:"));
    if (hid.empty())
        out.line(QStringLiteral("  (none)"));
    for (const auto& r : hid) {
        const bool boot_loader = r.product_id == kBootLoaderProductId;
        const QString path = QString::fromUtf8(r.path);
        QStringList cols{path, idText(r.vendor_id, r.product_id)};
        const QString product = QStringList{r.manufacturer_string, r.product_string}.join(QLatin1Char(' ')).trimmed();
        if (!product.isEmpty())
            cols << product;
        if (!r.serial_number.isEmpty())
            cols << QStringLiteral("serial ") + r.serial_number;
        if (boot_loader)
            cols << QStringLiteral("[boot loader]");
        out.line(QStringLiteral("  ") + cols.join(QStringLiteral("  ")));
        // Unlike the serial objects, every field is present here, even when it is an empty string.
        out.object({{QStringLiteral("kind"), QStringLiteral("hid")},
                    {QStringLiteral("path"), path},
                    {QStringLiteral("vid"), QStringLiteral("%1").arg(r.vendor_id, 4, 16, QLatin1Char('0'))},
                    {QStringLiteral("pid"), QStringLiteral("%1").arg(r.product_id, 4, 16, QLatin1Char('0'))},
                    {QStringLiteral("interface"), r.interface_number},
                    {QStringLiteral("manufacturer"), r.manufacturer_string},
                    {QStringLiteral("product"), r.product_string},
                    {QStringLiteral("serial"), r.serial_number},
                    {QStringLiteral("boot_loader"), boot_loader}});
    }
}
