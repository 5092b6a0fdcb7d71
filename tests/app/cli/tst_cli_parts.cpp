// The parts of the command line that decide without a device: image arguments, the choice of boot
// loaders, the progress over several images.
#include "deadline_timer.h"
#include "device_download.h"
#include "devices_command.h"
#include "flash_command.h"
#include "image_args.h"
#include "pinout_command.h"
#include "rf_command.h"
#include "rssi_command.h"
#include "station_command.h"

#include <QtTest>

// Checks, with no device attached, the command-line parse steps of the rf, rssi, devices, flash,
// pinout and station commands, and also the image-argument split, the boot-loader choice, the
// progress percentage over several phases and the arming of the deadline timer. Most checks are
// pairs: a _data slot adds QTest rows, and a slot of the same name fetches each row and compares.
// The parse tests all go through `parsed`, so a word the command's reader refuses and a refusal by
// the parse step itself arrive as the same `error` string. The rf rows flatten a request into
// "key=value" text, so each row checks only the fields it names.
class TstCliParts : public QObject {
    Q_OBJECT
private slots:
    void rfParse_data();
    void rfParse();
    void rssiParse_data();
    void rssiParse();
    void commandParse_data();
    void commandParse();
    void imageArgument_data();
    void imageArgument();
    void chooseBootLoaders_data();
    void chooseBootLoaders();
    void progressOverPhases_data();
    void progressOverPhases();
    void deadlineArmsShort_data();
    void deadlineArmsShort();
    void deadlineReachedByTheClock();
};

namespace {
/// What a parse step made of the options: "key=value" for each field the row names.
using Fields = QMap<QString, QString>;

// Gives the number, or "-" when unset; the rows use "-" for an option that was not given.
QString shown(const std::optional<qint64>& v) {
    return v ? QString::number(*v) : QStringLiteral("-");
}
QString shown(const std::optional<double>& v) {
    return v ? QString::number(*v) : QStringLiteral("-");
}
// A bool goes through QString::number as an int, so a set flag reads "1" and a cleared one "0"
// (for example no_reply=1).
QString shown(const std::optional<bool>& v) {
    return v ? QString::number(*v) : QStringLiteral("-");
}

// Flattens a request into the key names the rf rows use. The line settings baud, parity and data
// bits are widened to qint64 so that one `shown` overload formats them all; parity appears as its
// stored number, which is why "--parity even" is checked as parity=2.
Fields fieldsOf(const RfCommand::Request& r) {
    const RfTestRequest& t = r.test;
    return {{"mode", RfTestRequest::modeName(t.mode)},
            {"usb", r.over_usb ? QString::fromUtf8(r.usb_path) : QStringLiteral("-")},
            {"port", r.port.isEmpty() ? QStringLiteral("-") : r.port},
            {"baud", shown(r.line.baud ? std::optional<qint64>(*r.line.baud) : std::nullopt)},
            {"parity", shown(r.line.parity ? std::optional<qint64>(*r.line.parity) : std::nullopt)},
            {"data", shown(r.line.dbit ? std::optional<qint64>(*r.line.dbit) : std::nullopt)},
            {"stop", shown(r.line.stop)},
            {"freq", shown(t.freq)},
            {"power", shown(t.power)},
            {"length", shown(t.length)},
            {"payload", shown(t.payload)},
            {"phy", shown(t.phy)},
            {"modi", shown(t.modulation_index)},
            {"packets", shown(t.packets)},
            {"repeat", shown(t.repeat)},
            {"no_reply", shown(t.no_reply)},
            {"seconds", shown(t.seconds)},
            {"rssi", shown(t.rssi)},
            {"expected", shown(t.expected)},
            {"per_max", shown(t.per_max)},
            {"rssi_min", shown(t.rssi_min)},
            {"verbose", QString::number(r.verbose)},
            {"sweep", r.sweep ? QStringLiteral("%1..%2/%3").arg(r.sweep->from).arg(r.sweep->to).arg(r.sweep->step)
                              : QStringLiteral("-")},
            {"csv", QString::number(r.csv)}};
}

/// The command's parse step over `args`; a word its parser refuses is the usage error too.
template <typename C> Parsed<typename C::Request> parsed(const QStringList& args) {
    // Each call builds a fresh command line, so the rows share no parser state.
    const auto cl = C::commandLine();
    // A refusal by the reader, such as an unknown option, comes back as the parser's own error
    // text; the "Unknown option 'usb'." row depends on this path.
    if (!cl->read(args))
        return Parsed<typename C::Request>::refused(cl->parser().errorText());
    return C::parse(cl->parser());
}

// Splits on spaces and skips empty pieces. The key is the text before the first '=' and the value
// is everything after it, so "sweep=2410..2420/4" stays whole. A repeated key keeps its last
// value, because QMap::insert replaces.
Fields fields(const QString& pairs) {
    Fields f;
    for (const QString& pair : pairs.split(' ', Qt::SkipEmptyParts))
        f.insert(pair.section('=', 0, 0), pair.section('=', 1));
    return f;
}
} // namespace

// The rf command's options as a request, or the usage error, without a device or a process.
void TstCliParts::rfParse_data() {
    QTest::addColumn<QStringList>("args");
    // An ok row leaves this column empty, and a bad row leaves the fields column empty.
    QTest::addColumn<QString>("error");  // empty: accepted
    QTest::addColumn<QString>("fields"); // "key=value ...", "-" unset
    const auto ok = [](const char* name, const QStringList& args, const char* fields) {
        QTest::newRow(name) << args << QString() << QString(fields);
    };
    const auto bad = [](const char* name, const QStringList& args, const char* error) {
        QTest::newRow(name) << args << QString(error) << QString();
    };
    // An option that was not given must stay unset ("-") rather than take a default, except for
    // verbose, which is a count and reads 0.
    ok("tx over a port, defaults", {"tx", "--port", "/dev/ttyUSB0"},
       "mode=tx port=/dev/ttyUSB0 usb=- baud=- parity=- freq=- power=- packets=- seconds=- verbose=0");
    // Both the stop bits (1.5) and the parity name get through to the request: the stop value as a
    // number, the parity as its stored number 2.
    ok("counted tx with its line",
       {"tx", "--port", "p", "--baud", "921600", "--parity", "even", "--data-bits", "7", "--stop-bits", "1.5", "--freq",
        "2440", "--packets", "1000", "--repeat", "3", "--no-reply", "--verbose"},
       "baud=921600 parity=2 data=7 stop=1.5 freq=2440 packets=1000 repeat=3 no_reply=1 verbose=1");
    ok("rx over USB with limits",
       {"rx", "--usb", "/dev/hidraw3", "--freq", "2402", "--seconds", "2", "--expected", "3200", "--per-max", "30.8",
        "--rssi-min", "-70", "--phy", "3", "--modulation-index", "1"},
       "mode=rx usb=/dev/hidraw3 port=- seconds=2 expected=3200 per_max=30.8 rssi_min=-70 rssi=- phy=3 modi=1");
    // A negative power is read as a value, not as an option, because the word after --power
    // belongs to that option.
    ok("carrier for ten seconds", {"carrier", "--usb", "x", "--power", "-45", "--seconds", "10"},
       "mode=carrier power=-45 seconds=10 phy=-");
    bad("no mode", {"--port", "p"}, "no test mode given (tx, rx or carrier)");
    // Only one mode word is taken; a second positional word is refused as left over.
    bad("two modes", {"tx", "rx", "--port", "p"}, "unexpected argument 'rx'");
    bad("unknown mode", {"scan", "--port", "p"}, "unknown test mode 'scan' (tx, rx or carrier)");
    ok("single test", {"rx", "--port", "p", "--seconds", "1"}, "sweep=- csv=0");
    ok("rx sweep",
       {"sweep", "rx", "--port", "p", "--from", "2410", "--to", "2420", "--step", "4", "--seconds", "0.5", "--expected",
        "100", "--per-max", "5", "--csv"},
       "mode=rx sweep=2410..2420/4 seconds=0.5 expected=100 per_max=5 freq=- csv=1");
    // A sweep with no --from, --to or --step covers the whole band, 2402 to 2480 in 2 MHz steps,
    // and it leaves packets unset.
    ok("tx sweep over the band", {"sweep", "tx", "--usb", "u", "--seconds", "1", "--power", "-20"},
       "mode=tx sweep=2402..2480/2 power=-20 packets=-");
    bad("sweep without its mode", {"sweep", "--port", "p"}, "no sweep mode given (rx or tx)");
    bad("carrier sweep", {"sweep", "carrier", "--port", "p", "--seconds", "1"}, "'carrier' cannot be swept (rx or tx)");
    bad("sweep with a frequency", {"sweep", "rx", "--port", "p", "--seconds", "1", "--freq", "2440"},
        "--freq does not apply to a sweep: --from, --to and --step give the channels");
    bad("counted sweep", {"sweep", "tx", "--port", "p", "--packets", "10"},
        "--packets does not apply to a sweep: each channel runs for --seconds");
    bad("sweep without a dwell", {"sweep", "rx", "--port", "p"}, "a sweep needs --seconds (the time on each channel)");
    // Channels lie 2 MHz apart, so an odd step can never land on one.
    bad("odd step", {"sweep", "rx", "--port", "p", "--seconds", "1", "--step", "3"},
        "bad --step '3' (2, 4 ... 78 MHz)");
    bad("from between channels", {"sweep", "rx", "--port", "p", "--seconds", "1", "--from", "2403"},
        "bad --from '2403' (2402, 2404 ... 2480 MHz)");
    // Unlike rssi, which accepts a reversed range and orders it, an rf sweep refuses --to below
    // --from.
    bad("reversed", {"sweep", "rx", "--port", "p", "--seconds", "1", "--from", "2480", "--to", "2402"},
        "--to 2402 is below --from 2480");
    bad("from on a single test", {"rx", "--port", "p", "--from", "2402"}, "--from applies to 'rf sweep' only");
    bad("csv and json", {"sweep", "rx", "--port", "p", "--seconds", "1", "--csv", "--json"},
        "--csv and --json: give one of them");
    bad("no link", {"tx"}, "give exactly one of --port PATH and --usb PATH");
    bad("two links", {"tx", "--port", "p", "--usb", "u"}, "give exactly one of --port PATH and --usb PATH");
    bad("baud over USB", {"tx", "--usb", "u", "--baud", "9600"}, "--baud applies to --port only");
    bad("baud above 1000000", {"tx", "--port", "p", "--baud", "2000000"}, "bad --baud '2000000' (110 to 1000000)");
    bad("unknown parity", {"tx", "--port", "p", "--parity", "high"},
        "bad --parity 'high' (none, odd, even, mark or space)");
    bad("no-reply over USB", {"carrier", "--usb", "u", "--no-reply"},
        "--no-reply applies to --port only: a USB device always replies");
    bad("odd frequency", {"tx", "--port", "p", "--freq", "2403"}, "bad --freq '2403' (2402, 2404 ... 2480 MHz)");
    bad("frequency as a word", {"tx", "--port", "p", "--freq", "low"}, "bad --freq 'low' (2402, 2404 ... 2480 MHz)");
    bad("power above 7 dBm", {"carrier", "--port", "p", "--power", "8"}, "bad --power '8' (-45 to 7 dBm)");
    bad("rx PHY 4", {"rx", "--port", "p", "--phy", "4"}, "bad --phy '4' (1 to 3)");
    // 4294967306 is 2^32 + 10. If the value wrapped to 32 bits it would read as a valid 10, so
    // this row checks that the whole value is range-checked.
    bad("packets past 32 bits", {"tx", "--port", "p", "--packets", "4294967306"},
        "bad --packets '4294967306' (1 to 65535)");
    bad("repeat without packets", {"tx", "--port", "p", "--repeat", "2"}, "--repeat needs --packets");
    bad("packets for rx", {"rx", "--port", "p", "--packets", "10"}, "--packets does not apply to 'rx'");
    // The mode check comes before the value is read: "long" is never parsed, and the refusal names
    // the mode.
    bad("an option for another mode before a word", {"rx", "--port", "p", "--length", "long"},
        "--length does not apply to 'rx'");
    bad("seconds for a counted transmission", {"tx", "--port", "p", "--packets", "5", "--seconds", "1"},
        "--seconds does not apply to a counted transmission (--packets): it ends by itself");
    bad("no time", {"rx", "--port", "p", "--seconds", "0"}, "bad --seconds '0' (a positive number of seconds)");
    bad("PER limit without expected", {"rx", "--port", "p", "--per-max", "5"}, "--per-max needs --expected");
    bad("expected as a word", {"rx", "--port", "p", "--expected", "many"},
        "bad --expected 'many' (a positive packet count)");
    // -1e300 is a valid double, so the refusal comes from the range check and not from the number
    // conversion.
    bad("RSSI limit past any RSSI", {"rx", "--port", "p", "--rssi-min", "-1e300"},
        "bad --rssi-min '-1e300' (-127 to 20 dBm)");
}

void TstCliParts::rfParse() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, fields);
    // The refusal and the request must agree. The error is empty exactly when a request exists, so
    // a request that carries an error text, or a missing request with no text, both fail.
    const Parsed<RfCommand::Request> p = parsed<RfCommand>(args);
    QCOMPARE(p.error, error);
    QCOMPARE(p.request.has_value(), error.isEmpty());
    if (!p.request)
        return;
    const Fields got = fieldsOf(*p.request);
    // `::fields` reaches the helper, because the fetched QString named `fields` hides it inside
    // this slot.
    const Fields want = ::fields(fields);
    for (auto it = want.begin(); it != want.end(); ++it)
        QCOMPARE(got.value(it.key(), "(no such field)"), it.value());
}

// The rssi command's options as a request, or the usage error.
void TstCliParts::rssiParse_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");  // empty: accepted
    // The fields are written space-separated in this order by rssiParse, from the first and last
    // channel of the request.
    QTest::addColumn<QString>("fields"); // channels (MHz, low to high), scan ms, scans, seconds, over, csv, baud
    QTest::newRow("defaults") << QStringList{"--port", "p"} << ""
                              << "2402..2480 0 0 0 30 0 -";
    // --from 2430 with --to 2426 is accepted: the range comes back as 2426..2430, so rssi orders
    // the range itself.
    QTest::newRow("three channels high to low, with the line")
        << QStringList{"--port",  "p",  "--from",     "2430", "--to",  "2426",   "--scan-time", "5",
                       "--scans", "50", "--max-over", "100",  "--csv", "--baud", "9600"}
        << ""
        << "2426..2430 5 50 0 100 1 9600";
    QTest::newRow("for seconds") << QStringList{"--port", "p", "--seconds", "2.5"} << ""
                                 << "2402..2480 0 0 2.5 30 0 -";
    QTest::newRow("no port") << QStringList{} << "no --port given"
                             << "";
    QTest::newRow("a word left over") << QStringList{"--port", "p", "now"} << "unexpected argument 'now'"
                                      << "";
    QTest::newRow("csv and json") << QStringList{"--port", "p", "--csv", "--json"}
                                  << "--csv and --json: give one of them"
                                  << "";
    QTest::newRow("odd channel") << QStringList{"--port", "p", "--from", "2403"}
                                 << "bad --from '2403' (2402, 2404 ... 2480 MHz)"
                                 << "";
    QTest::newRow("channel off the band")
        << QStringList{"--port", "p", "--to", "2482"} << "bad --to '2482' (2402, 2404 ... 2480 MHz)"
        << "";
    // 4294967304 is 2^32 + 8, and its low 32 bits are 8, which is a valid data-bit count. The row
    // makes sure the full value is refused.
    QTest::newRow("data bits past 32 bits, 8 in its low ones")
        << QStringList{"--port", "p", "--data-bits", "4294967304"} << "bad --data-bits '4294967304' (5 to 8)"
        << "";
    QTest::newRow("scan time 21 ms") << QStringList{"--port", "p", "--scan-time", "21"}
                                     << "bad --scan-time '21' (0 to 20)"
                                     << "";
    QTest::newRow("no scans") << QStringList{"--port", "p", "--scans", "0"} << "bad --scans '0' (a positive count)"
                              << "";
    QTest::newRow("maximum over 101") << QStringList{"--port", "p", "--max-over", "101"}
                                      << "bad --max-over '101' (1 to 100)"
                                      << "";
    QTest::newRow("negative time") << QStringList{"--port", "p", "--seconds", "-1"}
                                   << "bad --seconds '-1' (a positive number of seconds)"
                                   << "";
}

void TstCliParts::rssiParse() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, fields);
    const Parsed<RssiCommand::Request> p = parsed<RssiCommand>(args);
    QCOMPARE(p.error, error);
    QCOMPARE(p.request.has_value(), error.isEmpty());
    if (!p.request)
        return;
    const RssiCommand::Request& r = *p.request;
    // Only the first and last channel are compared, so how many channels lie between them is not
    // checked here.
    const QVector<int> mhz = r.channels();
    QCOMPARE(QStringLiteral("%1..%2 %3 %4 %5 %6 %7 %8")
                 .arg(mhz.first())
                 .arg(mhz.last())
                 .arg(r.scan_ms)
                 .arg(r.scans)
                 .arg(r.seconds)
                 .arg(r.over)
                 .arg(r.csv)
                 .arg(r.line.baud ? QString::number(*r.line.baud) : QStringLiteral("-")),
             fields);
    // The port is not part of the fields string, so it is checked on its own; every accepted row
    // uses "p".
    QCOMPARE(r.port, QStringLiteral("p"));
}

// The parse steps of devices, flash, pinout and station: the request in one line, or the usage error.
void TstCliParts::commandParse_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");   // empty: accepted
    QTest::addColumn<QString>("request"); // the request's fields, as commandParse writes them
    // A refused row leaves out the request text, which then defaults to empty.
    const auto row = [](const char* name, const char* command, const QStringList& args, const char* error,
                        const char* request = "") {
        QTest::newRow(name) << QString(command) << args << QString(error) << QString(request);
    };
    row("devices", "devices", {}, "", "");
    row("devices with a word", "devices", {"all"}, "unexpected argument 'all'");
    row("devices with an unknown option", "devices", {"--usb"}, "Unknown option 'usb'.");
    // With only an image given, the request takes a 512K area, no devices, not all, verify on and
    // verbose off.
    row("flash one image", "flash", {"fw.hex"}, "", "fw.hex | 512K | - | 0 | 1 | 0");
    row("flash two images to two devices, unverified", "flash",
        {"boot.hex", "app.bin@0x20000", "--area", "1m", "--device", "a", "--device", "b", "--no-verify", "--verbose"},
        "", "boot.hex app.bin@0x20000 | 1M | a b | 0 | 0 | 1");
    row("flash to all", "flash", {"fw.hex", "--all", "--area", "256K"}, "", "fw.hex | 256K | - | 1 | 1 | 0");
    row("flash nothing", "flash", {"--all"}, "no image given");
    row("flash to all and one", "flash", {"fw.hex", "--all", "--device", "a"}, "--all and --device exclude each other");
    // The area size is the 256K, 512K or 1M given, with either case of the suffix accepted ("1m"
    // in the row above).
    row("flash into a 2M area", "flash", {"fw.hex", "--area", "2M"}, "bad --area '2M' (256K, 512K or 1M)");
    row("pinout, every export", "pinout",
        {"export", "--config", "b.json", "--png", "b.png", "--pdf", "b.pdf", "--overlay", "b.overlay"}, "",
        "b.json | b.overlay | b.png | b.pdf");
    row("pinout, the overlay alone", "pinout", {"export", "--config", "b.json", "--overlay", "o"}, "",
        "b.json | o | - | -");
    row("pinout, no command", "pinout", {"--config", "b.json"}, "no pinout command given (export)");
    row("pinout, import", "pinout", {"import"}, "unknown pinout command 'import' (export)");
    row("pinout, two words", "pinout", {"export", "now"}, "unexpected argument 'now'");
    row("pinout, no settings", "pinout", {"export", "--png", "b.png"}, "no --config given");
    row("pinout, nothing to export", "pinout", {"export", "--config", "b.json"},
        "nothing to export: give --png, --pdf or --overlay");
    row("pinout, two pictures", "pinout", {"export", "--config", "b.json", "--png", "a", "--png", "b"},
        "--png given more than once");
    row("pinout has no --simulate", "pinout", {"export", "--simulate"}, "Unknown option 'simulate'.");
    row("station until stopped", "station", {"--plan", "plan.json"}, "", "plan.json | - | 0");
    row("station for 50 units", "station", {"--plan", "p", "--units", "50"}, "", "p | 50 | 0");
    row("station records as CSV", "station", {"--plan", "p", "--csv"}, "", "p | - | 1");
    row("station without a plan", "station", {"--units", "5"}, "no plan given (--plan FILE.json)");
    row("station for no unit", "station", {"--plan", "p", "--units", "0"}, "bad --units '0' (a positive count)");
    row("station with a word", "station", {"--plan", "p", "go"}, "unexpected argument 'go'");
}

void TstCliParts::commandParse() {
    QFETCH(QString, command);
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, request);
    const auto or_none = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
    // Shared by all four commands. It checks the same agreement between error and request as the
    // rf and rssi tests, then compares `describe`'s one-line view of the request with the row.
    const auto check = [&](const auto& p, auto describe) {
        QCOMPARE(p.error, error);
        QCOMPARE(p.request.has_value(), error.isEmpty());
        if (p.request)
            QCOMPARE(describe(*p.request), request);
    };
    if (command == "devices") {
        // Devices has no request fields, so its description is empty, matching the empty request
        // text of its accepted row.
        check(parsed<DevicesCommand>(args), [](const DevicesCommand::Request&) { return QString(); });
    } else if (command == "flash") {
        check(parsed<FlashCommand>(args), [&](const FlashCommand::Request& r) {
            const QStringList areas{"256K", "512K", "1M"};
            int area = 0;
            // Turns the byte size back into a label by finding the first index 0..2 whose
            // Programs::areaSize equals the request's size. With no match, the index reaches 3 and
            // areas.value gives "?", so an unexpected size fails the compare instead of reading
            // past the list.
            while (area < areas.size() && Programs::areaSize(area) != r.area_size)
                ++area;
            return QStringList{r.images.join(' '),     areas.value(area, "?"),    or_none(r.devices.join(' ')),
                               QString::number(r.all), QString::number(r.verify), QString::number(r.verbose)}
                .join(" | ");
        });
    } else if (command == "pinout") {
        check(parsed<PinoutCommand>(args), [&](const PinoutCommand::Request& r) {
            // The optional output paths are collapsed through value_or("") and then or_none, so a
            // path not asked for shows as "-".
            return QStringList{r.config, or_none(r.overlay.value_or("")), or_none(r.png.value_or("")),
                               or_none(r.pdf.value_or(""))}
                .join(" | ");
        });
    } else {
        // Every command name other than the three above is parsed as station, so a misspelt
        // command name in a row lands here.
        check(parsed<StationCommand>(args), [&](const StationCommand::Request& r) {
            return QStringList{r.plan, r.units ? QString::number(*r.units) : "-", QString::number(r.csv)}.join(" | ");
        });
    }
}

void TstCliParts::imageArgument_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");
    // Stands for "no address" so that a row can hold a plain qint64 instead of an optional.
    QTest::addColumn<qint64>("addr"); // -1: none
    QTest::newRow("hex, no address") << "fw.hex"
                                     << "fw.hex" << qint64(-1);
    QTest::newRow("binary at hex address") << "app.bin@0x1F000"
                                           << "app.bin" << qint64(0x1F000);
    QTest::newRow("decimal address") << "app.bin@4096"
                                     << "app.bin" << qint64(4096);
    // The text after the only @ is "2/app.bin", which is no number, so the whole text stays the
    // path.
    QTest::newRow("@ inside the name") << "build@2/app.bin"
                                       << "build@2/app.bin" << qint64(-1);
    // Only the last @ is split off; an earlier @ stays part of the path.
    QTest::newRow("last @ decides") << "a@1/app.bin@0x100"
                                    << "a@1/app.bin" << qint64(0x100);
    // An address that does not convert leaves the text unchanged as the path, with no address,
    // instead of causing an error.
    QTest::newRow("not a number after @") << "app.bin@0xZZ"
                                          << "app.bin@0xZZ" << qint64(-1);
}

void TstCliParts::imageArgument() {
    QFETCH(QString, text);
    QFETCH(QString, path);
    QFETCH(qint64, addr);
    const ImageArgs::Arg arg = ImageArgs::parseArg(text);
    QCOMPARE(arg.path, path);
    QCOMPARE(arg.addr.value_or(-1), addr);
}

void TstCliParts::chooseBootLoaders_data() {
    QTest::addColumn<int>("present");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QStringList>("chosen");
    // 0 means success. The rows expect 3 when nothing, or an unknown path, matches, and 2 when the
    // choice is left open or a path is named twice.
    QTest::addColumn<int>("status");
    QTest::newRow("the only one") << 1 << QStringList{} << false << QStringList{"p0"} << 0;
    QTest::newRow("none present") << 0 << QStringList{} << false << QStringList{} << 3;
    QTest::newRow("several, no choice") << 2 << QStringList{} << false << QStringList{} << 2;
    QTest::newRow("all") << 3 << QStringList{} << true << QStringList{"p0", "p1", "p2"} << 0;
    QTest::newRow("all of none") << 0 << QStringList{} << true << QStringList{} << 3;
    QTest::newRow("by path, in the order given")
        << 3 << QStringList{"p2", "p0"} << false << QStringList{"p2", "p0"} << 0;
    // One unknown path refuses the whole list: no device is chosen, even though p0 exists.
    QTest::newRow("unknown path") << 3 << QStringList{"p0", "p7"} << false << QStringList{} << 3;
    QTest::newRow("a name is no path") << 1 << QStringList{"Boot 0"} << false << QStringList{} << 3;
    // A repeated path is refused, so the same device is never chosen twice.
    QTest::newRow("twice") << 3 << QStringList{"p1", "p1"} << false << QStringList{} << 2;
}

void TstCliParts::chooseBootLoaders() {
    QFETCH(int, present);
    QFETCH(QStringList, paths);
    QFETCH(bool, all);
    QFETCH(QStringList, chosen);
    QFETCH(int, status);
    std::vector<HidFind::Entry> list;
    for (int i = 0; i < present; ++i)
        list.push_back({QStringLiteral("Boot %1").arg(i), QStringLiteral("p%1").arg(i).toUtf8()});
    const FlashCommand::Choice c = FlashCommand::choose(list, paths, all);
    QStringList got;
    for (const auto& d : c.devices)
        got << QString::fromUtf8(d.path);
    QCOMPARE(got, chosen);
    QCOMPARE(c.status, status);
    // An error text comes exactly with a failing status, never with status 0.
    QCOMPARE(c.error.isEmpty(), status == 0);
}

void TstCliParts::progressOverPhases_data() {
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<int>("phase");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<int>("percent");
    // Two images written then verified: 1000 + 3000, twice.
    const QList<qint64> two{1000, 3000, 1000, 3000};
    // Phase -1, before any phase has started, counts as 0%.
    QTest::newRow("before the first chunk") << two << -1 << qint64(0) << 0;
    QTest::newRow("half the first image") << two << 0 << qint64(500) << 6;
    QTest::newRow("second image begun") << two << 1 << qint64(0) << 12;
    QTest::newRow("writes done, verify begun") << two << 2 << qint64(0) << 50;
    QTest::newRow("last chunk of the verify") << two << 3 << qint64(2962) << 99;
    // 5000 is past the first image's 1000 bytes, yet the result is the same 12 as a finished first
    // image, so the position is held to its phase's size.
    QTest::newRow("position beyond the image") << two << 0 << qint64(5000) << 12;
}

void TstCliParts::progressOverPhases() {
    QFETCH(QList<qint64>, sizes);
    QFETCH(int, phase);
    QFETCH(qint64, position);
    QFETCH(int, percent);
    QCOMPARE(DeviceDownload::percentOf(std::vector<qint64>(sizes.begin(), sizes.end()), phase, position), percent);
}

// Each wait is armed short enough that the kernel's slack (a thousandth of it) cannot carry it past the
// deadline, and long enough that few waits are needed.
void TstCliParts::deadlineArmsShort_data() {
    QTest::addColumn<double>("left");
    // The list brackets the 50 ms boundary between the two rules checked below. It also takes in
    // fractions below one millisecond and a full week, where a thousandth of the wait is about ten
    // minutes.
    for (const double ms : {0.4, 1.0, 1.7, 50.0, 51.0, 100.0, 1000.0, 5000.0, 60000.0, 7 * 24 * 3600 * 1000.0})
        QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms;
}

void TstCliParts::deadlineArmsShort() {
    QFETCH(double, left);
    const int armed = DeadlineTimer::armFor(left);
    // A wait never goes past what is left: 0.4 ms can arm only 0.
    QVERIFY(armed <= left);
    if (left <= 50) {
        QCOMPARE(armed, int(left)); // whole milliseconds; the last fraction is passed in the event loop
    } else {
        // The wait plus its slack of one thousandth must still end before the deadline. For 5000
        // ms a wait of 4990 passes (4994.99), while a wait of 4995 gives 4999.995, which also
        // passes; the check is strict, so the sum may not reach 5000.
        QVERIFY2(armed + armed / 1000.0 < left, qPrintable(QString::number(armed)));
        // At least 98% of what is left: for 60000 ms this means 58800 or more.
        QVERIFY(armed >= left * 0.98); // few waits: each covers nearly all that is left
    }
}

// The deadline is the caller's clock's, not the timer's: a wait that ends early by that clock is armed again.
void TstCliParts::deadlineReachedByTheClock() {
    // The timer reads this variable through the lambda on each check, so changing it below moves
    // the deadline while the timer runs.
    double left = 20; // the injected clock: what the caller says is left
    DeadlineTimer timer;
    QSignalSpy reached(&timer, &DeadlineTimer::reached);
    timer.start([&left] { return left; });
    // QTRY_VERIFY spins the event loop until the condition holds or it times out. A second arming
    // shows that the end of the first wait was checked against the clock, still 20, and started
    // another wait.
    QTRY_VERIFY(timer.arms() >= 2); // its first wait ended, and the clock said it was not time yet
    QCOMPARE(reached.count(), 0);
    // With the clock now at zero, the next wait that ends finds the deadline reached.
    left = 0;
    // The signal is emitted once; after that the timer stops arming, which the check of isActive
    // confirms.
    QTRY_COMPARE(reached.count(), 1);
    QVERIFY(!timer.isActive());
}

// The GUI-less test main gives a core application whose event loop runs the timer and the QTRY_
// macros.
QTEST_GUILESS_MAIN(TstCliParts)
#include "tst_cli_parts.moc"
