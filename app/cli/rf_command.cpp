/*
 * Implements the "rf" command, which runs one RF test or a sweep of them on a device over a serial
 * port or USB HID. run drives the whole path: readRequest and parse turn the options into a
 * Request, openLink opens the link through RfOwner with its SerialControl and UsbControl, and
 * runTest or runSweep run a local event loop. report or sweepReport then print the result as text
 * lines and JSON events and choose the exit status. Option texts that are not numbers are read as
 * out-of-range sentinels, so the request's own check refuses them with its range message. A SIGINT
 * or SIGTERM ends the test or sweep early, and the exit status then becomes ExitSignalBase plus
 * the signal number.
 */
#include "rf_command.h"

#include "cli_context.h"
#include "cli_output.h"
#include "deadline_timer.h"
#include "exit_status.h"
#include "hci_le_rx_v2.h"
#include "hci_le_tx_v2.h"
#include "hci_tx_power.h"
#include "line_sink.h"
#include "quit_on_signal.h"
#include "rf_owner.h"
#include "rf_test_ctrl.h"
#include "rf_test_log_ctrl.h"
#include "rf_test_serial_ctrl.h"
#include "rf_test_usb_ctrl.h"
#include "serial_port_find.h"
#include "texts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>

#include <limits>

namespace {

// Request keys use underscores and options use hyphens, e.g. "per_max" becomes "per-max".
QString optionOf(const QString& key) {
    return QString(key).replace(QLatin1Char('_'), QLatin1Char('-'));
}

void addTestOptions(CommandLine& cl) {
    // An option given a value name takes a value; one without a value name is a plain flag.
    const auto option = [&cl](const char* name, const QString& help, const char* value = nullptr) {
        cl.add(value ? QCommandLineOption(QLatin1String(name), help, QLatin1String(value))
                     : QCommandLineOption(QLatin1String(name), help));
    };
    option("freq", QStringLiteral("Frequency in MHz: 2402, 2404 ... 2480 (2402)."), "MHZ");
    option("length", QStringLiteral("tx: test data length, 0 to 255 (37)."), "BYTES");
    option("payload",
           QStringLiteral("tx: payload type, 0 to 7: %1 (0).").arg(HciLeTxV2::payload_items.join(QStringLiteral(", "))),
           "N");
    option("phy",
           QStringLiteral("PHY: tx 1 to 4 (%1), rx 1 to 3 (%2); default 1.")
               .arg(HciLeTxV2::phy_items.join(QStringLiteral(", ")), HciLeRxV2::phy_items.join(QStringLiteral(", "))),
           "N");
    option("power",
           QStringLiteral("tx, carrier: power in dBm, %1 to %2 (0).")
               .arg(HciTxPower::kMinPower)
               .arg(HciTxPower::kMaxPower),
           "DBM");
    option("packets", QStringLiteral("tx: packets to send, 1 to 65535; the test then ends by itself."), "N");
    option("repeat", QStringLiteral("tx with --packets: repetitions, 1 to 65535 (1)."), "N");
    option("no-reply", QStringLiteral("tx, carrier: the device does not reply (serial port only)."));
    option("modulation-index",
           QStringLiteral("rx: 0 (%1) or 1 (%2); default 0.")
               .arg(HciLeRxV2::modu_items.value(0), HciLeRxV2::modu_items.value(1)),
           "N");
    option("seconds", QStringLiteral("How long the test runs; without it, until SIGINT/SIGTERM."), "S");
    option("rssi", QStringLiteral("rx: read the RSSI after the count."));
    option("expected", QStringLiteral("rx: packets sent to the device; gives the packet error rate."), "N");
    option("per-max", QStringLiteral("rx: fail when the packet error rate is above PCT percent (needs --expected)."),
           "PCT");
    option("rssi-min", QStringLiteral("rx: fail when the RSSI is below DBM (implies --rssi)."), "DBM");
    option("verbose", QStringLiteral("Write the test log lines."));
    option("from", QStringLiteral("sweep: the first channel in MHz (2402)."), "MHZ");
    option("to", QStringLiteral("sweep: the last channel in MHz (2480)."), "MHZ");
    option("step", QStringLiteral("sweep: MHz between channels, 2, 4 ... 78 (2)."), "MHZ");
    option("csv", QStringLiteral("sweep: write the channels as CSV for spreadsheets and nothing else."));
}

// The options that only a sweep accepts; parse refuses them in any other mode.
const QStringList& sweepOptions() {
    static const QStringList names{QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("step"),
                                   QStringLiteral("csv")};
    return names;
}

/// The sweep's own options into `s`, as readTest reads the test's.
void readSweep(const QCommandLineParser& p, RfSweepRequest& s) {
    // A text that is no number becomes the smallest qint64, which the sweep's check then refuses
    // like any out-of-range value.
    for (const auto& [name, field] :
         {std::make_pair(QStringLiteral("from"), &s.from), std::make_pair(QStringLiteral("to"), &s.to),
          std::make_pair(QStringLiteral("step"), &s.step)})
        if (p.isSet(name))
            *field = CommandLine::integer(p.value(name)).value_or(std::numeric_limits<qint64>::min());
}

/// The test's options into `t`. A text that is no number becomes one outside every range: the request
/// then refuses it in its turn, as it refuses a number out of range.
void readTest(const QCommandLineParser& p, RfTestRequest& t) {
    // Each key is turned into its option name first, so "modulation_index" reads
    // --modulation-index.
    const auto integer = [&](const char* key, std::optional<qint64>& field) {
        const QString name = optionOf(QLatin1String(key));
        if (p.isSet(name))
            field = CommandLine::integer(p.value(name)).value_or(std::numeric_limits<qint64>::min());
    };
    const auto number = [&](const char* key, std::optional<double>& field) {
        const QString name = optionOf(QLatin1String(key));
        if (p.isSet(name))
            field = CommandLine::number(p.value(name)).value_or(-std::numeric_limits<double>::infinity());
    };
    integer("freq", t.freq);
    integer("length", t.length);
    integer("payload", t.payload);
    integer("phy", t.phy);
    integer("power", t.power);
    integer("packets", t.packets);
    integer("repeat", t.repeat);
    integer("modulation_index", t.modulation_index);
    number("seconds", t.seconds);
    integer("expected", t.expected);
    number("per_max", t.per_max);
    number("rssi_min", t.rssi_min);
    // Flags only switch on; an unset flag keeps the request's default.
    if (p.isSet(QStringLiteral("no-reply")))
        t.no_reply = true;
    if (p.isSet(QStringLiteral("rssi")))
        t.rssi = true;
}

// Turns a problem from the request's check into a usage message. The default case covers range
// errors and quotes the raw text the user gave, not the sentinel it was read as.
QString usageOf(const RfTestRequest::Problem& problem, const RfTestRequest& t, const QCommandLineParser& p) {
    const QString option = optionOf(problem.key);
    switch (problem.kind) {
    case RfTestRequest::Problem::NotForSweep:
        // A "mode" key here means the mode itself cannot be swept, which is the case for carrier.
        if (problem.key == QLatin1String("mode"))
            return QStringLiteral("'%1' cannot be swept (rx or tx)").arg(RfTestRequest::modeName(t.mode));
        if (problem.key == QLatin1String("freq"))
            return QStringLiteral("--freq does not apply to a sweep: --from, --to and --step give the channels");
        return QStringLiteral("--%1 does not apply to a sweep: each channel runs for --seconds").arg(option);
    case RfTestRequest::Problem::Missing:
        return QStringLiteral("a sweep needs --%1 (the time on each channel)").arg(option);
    case RfTestRequest::Problem::Reversed:
        // Quotes both values as typed, so the message shows the user's own numbers.
        return QStringLiteral("--to %1 is below --from %2")
            .arg(p.value(QStringLiteral("to")), p.value(QStringLiteral("from")));
    case RfTestRequest::Problem::NotForMode:
        return QStringLiteral("--%1 does not apply to '%2'").arg(option, RfTestRequest::modeName(t.mode));
    case RfTestRequest::Problem::Needs:
        return QStringLiteral("--%1 needs --%2").arg(option, optionOf(problem.needs));
    case RfTestRequest::Problem::EndsByItself:
        return QStringLiteral("--seconds does not apply to a counted transmission (--packets): it ends by itself");
    default:
        return QStringLiteral("bad --%1 '%2' (%3)").arg(option, p.value(option), problem.range);
    }
}

/// The link's options: exactly one of --port and --usb, the line's settings with --port only.
std::optional<QString> readLink(const QCommandLineParser& p, RfCommand::Request& req) {
    const QString port = QStringLiteral("port");
    const QString usb = QStringLiteral("usb");
    // Equal isSet results mean both or neither were given; both are refused.
    if (p.isSet(port) == p.isSet(usb))
        return QStringLiteral("give exactly one of --port PATH and --usb PATH");
    // Serial line settings given with --usb are refused rather than ignored.
    for (const QString& name : CommandLine::serialLineOptions())
        if (p.isSet(name) && !p.isSet(port))
            return QStringLiteral("--%1 applies to --port only").arg(name);
    req.over_usb = p.isSet(usb);
    req.port = p.value(port);
    // The USB path is kept as UTF-8 bytes for RfOwner; openLink turns it back into text for
    // messages.
    req.usb_path = p.value(usb).toUtf8();
    // readSerialLine returns an error text for a bad setting, which is passed on as the usage
    // error.
    if (const auto bad = CommandLine::readSerialLine(p, req.line))
        return bad;
    // This check comes after readSerialLine, so a bad line setting is reported first.
    if (req.over_usb && req.test.no_reply)
        return QStringLiteral("--no-reply applies to --port only: a USB device always replies");
    return std::nullopt;
}

QString describe(const RfTestRequest& t) {
    // Describes the test from toParams rather than the raw options, so defaults the user left out
    // are shown too.
    const RfTestParams rp = t.toParams();
    QString what;
    if (t.mode == RfTestRequest::Tx)
        what = QStringLiteral("transmitter test on %1 MHz, %2 bytes of %3, %4, %5 dBm")
                   .arg(rp.tx_freq)
                   .arg(rp.tx_dlen)
                   .arg(HciLeTxV2::payload_items.value(rp.tx_payload), HciLeTxV2::phy_items.value(rp.tx_phy))
                   .arg(rp.tx_pow) +
               (rp.tx_pack > 0 ? QStringLiteral(", %1 packets x %2").arg(rp.tx_pack).arg(rp.tx_times) : QString());
    else if (t.mode == RfTestRequest::Rx)
        what = QStringLiteral("receiver test on %1 MHz, %2, %3")
                   .arg(rp.rx_freq)
                   .arg(HciLeRxV2::phy_items.value(rp.rx_phy), HciLeRxV2::modu_items.value(rp.rx_modi));
    else
        what = QStringLiteral("carrier on %1 MHz, %2 dBm").arg(rp.c_freq).arg(rp.c_pow);
    // The duration is added only when --seconds was given; otherwise the test runs until it ends
    // or a signal comes.
    return what + (t.seconds ? QStringLiteral(" for %1 s").arg(*t.seconds) : QString());
}

} // namespace

// Builds the command's parser: the link options (--port, the serial line settings, --usb), every
// test and sweep option, and the MODE positional.
std::unique_ptr<CommandLine> RfCommand::commandLine() {
    auto cl = std::make_unique<CommandLine>(
        QStringLiteral("rf tx|rx|carrier|sweep rx|sweep tx (--port PATH | --usb PATH) [options]"),
        QStringLiteral(
            "Run one RF test on the device under test over a serial port or a USB HID device.\n"
            "tx: LE transmitter test; with --packets it ends by itself (--repeat times), without it runs for "
            "--seconds (or until SIGINT/SIGTERM).\n"
            "rx: LE receiver test for --seconds; then the received packet count and, with --rssi, the RSSI are "
            "read. --expected N gives the packet error rate; --per-max and --rssi-min make it a pass/fail "
            "test (exit status 1 on fail).\n"
            "carrier: unmodulated carrier for --seconds (or until SIGINT/SIGTERM).\n"
            "sweep rx|tx: the receiver or transmitter test for --seconds on each channel from --from to --to MHz "
            "every --step MHz, one line per channel as it ends (--json: 'channel' events; --csv: a table), then a "
            "summary; exit status 1 when a channel fails its limits or did not run."));
    cl->add(QCommandLineOption(QStringLiteral("port"), QStringLiteral("Serial port of the device."),
                               QStringLiteral("PATH")));
    cl->addSerialLine();
    cl->add(QCommandLineOption(QStringLiteral("usb"), QStringLiteral("USB HID device, by the path 'devices' shows."),
                               QStringLiteral("PATH")));
    addTestOptions(*cl);
    cl->parser().addPositionalArgument(QStringLiteral("MODE"),
                                       QStringLiteral("tx, rx or carrier; or sweep followed by rx or tx."));
    return cl;
}

// The order of checks decides which error is shown. Mode words come first, then sweep-only options
// and --csv with --json, then an option not for the mode, then the link, and last any other
// problem from check.
Parsed<RfCommand::Request> RfCommand::parse(const QCommandLineParser& p) {
    QStringList words = p.positionalArguments();
    // Only a leading "sweep" starts a sweep; it is removed, and the next word is then read as the
    // mode.
    const bool sweep = !words.isEmpty() && words.first() == QLatin1String("sweep");
    if (sweep) {
        words.removeFirst();
        if (words.isEmpty())
            return Parsed<Request>::refused(QStringLiteral("no sweep mode given (rx or tx)"));
    } else {
        for (const QString& name : sweepOptions())
            if (p.isSet(name))
                return Parsed<Request>::refused(QStringLiteral("--%1 applies to 'rf sweep' only").arg(name));
    }
    // Exactly one mode word must remain, e.g. "rf tx rx" is refused with "unexpected argument
    // 'rx'".
    if (words.size() != 1)
        return Parsed<Request>::refused(words.isEmpty() ? QStringLiteral("no test mode given (tx, rx or carrier)")
                                                        : QStringLiteral("unexpected argument '%1'").arg(words.at(1)));
    const auto mode = RfTestRequest::modeOf(words.first());
    if (!mode)
        return Parsed<Request>::refused(
            QStringLiteral("unknown test mode '%1' (tx, rx or carrier)").arg(words.first()));
    Request req;
    req.test.mode = *mode;
    readTest(p, req.test);
    if (sweep) {
        RfSweepRequest s;
        // The sweep takes a copy of the test options already read, then adds its own --from, --to
        // and --step.
        s.test = req.test;
        readSweep(p, s);
        req.sweep = s;
        req.csv = p.isSet(QStringLiteral("csv"));
        if (req.csv && p.isSet(QStringLiteral("json")))
            return Parsed<Request>::refused(QStringLiteral("--csv and --json: give one of them"));
    }
    const auto problem = req.sweep ? req.sweep->check() : req.test.check();
    // An option that does not apply is named before what is wrong with the value of another.
    if (problem && problem->kind == RfTestRequest::Problem::NotForMode)
        return Parsed<Request>::refused(usageOf(*problem, req.test, p));
    // Link errors come before a bad value of another option but after an option that does not
    // apply to the mode.
    if (const auto bad = readLink(p, req))
        return Parsed<Request>::refused(*bad);
    if (problem)
        return Parsed<Request>::refused(usageOf(*problem, req.test, p));
    req.verbose = p.isSet(QStringLiteral("verbose"));
    return Parsed<Request>::of(req);
}

int RfCommand::run(const QStringList& args, CliContext& ctx) {
    int status = 0;
    // With no request, this returns the status that readRequest left in status.
    auto parsed = readRequest<RfCommand>(args, ctx, status);
    if (!parsed)
        return status;
    Request& req = *parsed;
    if (req.verbose)
        ctx.out.setPlain();

    // Starts from the test's parameters; the serial line settings override only the ones given,
    // and the rest keep toParams' values.
    RfTestParams rp = req.test.toParams();
    // intf selects the transport: 1 for USB HID and 0 for the serial port.
    rp.intf = req.over_usb ? 1 : 0;
    rp.port = req.port;
    rp.baud = static_cast<int>(req.line.baud.value_or(rp.baud));
    rp.parity = req.line.parity.value_or(rp.parity);
    rp.dbit = req.line.dbit.value_or(rp.dbit);
    rp.stop = req.line.stop.value_or(rp.stop);
    // owner is declared before the two controls that take it by reference, so it is destroyed
    // after them.
    RfOwner owner(rp, req.usb_path, ctx.texts, ctx.lock_dir);
    // The owner's messages reach the output as notes.
    QObject::connect(&owner, &RfOwner::message, &owner, [&ctx](const QString& text) { ctx.out.note(text); });
    SerialControl serial(owner);
    UsbControl usb(owner);
    if (req.sweep) {
        Swept swept;
        QString link_name;
        if (const auto failed = openLink(req, owner, serial, usb, ctx, link_name))
            return *failed;
        if (const auto failed = runSweep(req, owner, serial, usb, ctx, swept))
            return *failed;
        return sweepReport(req, swept, ctx.out);
    }
    Ran ran;
    if (const auto failed = openLink(req, owner, serial, usb, ctx, ran.link_name))
        return *failed;
    if (const auto failed = runTest(req, owner, serial, usb, ctx, ran))
        return *failed;
    return report(req, ran, ctx.out);
}

// On success it leaves the link open and link_name set for messages and the result. On failure it
// prints the error and returns ExitNoDevice when the device is missing or cannot be opened,
// otherwise ExitFailed.
std::optional<int> RfCommand::openLink(const Request& req, RfOwner& owner, SerialControl& serial, UsbControl& usb,
                                       CliContext& ctx, QString& link_name) {
    CliOutput& out = ctx.out;
    if (req.over_usb) {
        link_name = QString::fromUtf8(req.usb_path);
        // No matching HID device found is reported before an open is even tried.
        if (owner.findUsbDevices().empty()) {
            out.error(QStringLiteral("no USB HID device at %1").arg(link_name));
            return ExitNoDevice;
        }
        const UsbOpenResult opened = usb.findAndOpenUsbDevice(false);
        if (!opened.ok) {
            // A negative code on a device whose open was denied gets the access message; any other
            // failure is described by its code's text.
            const QString why = opened.code < 0 && owner.usbDev().openDenied()
                                    ? ctx.texts.str("acc_usb").arg(link_name)
                                    : ctx.texts.str(UsbControl::errorKey(opened.code));
            out.error(QStringLiteral("%1: %2").arg(link_name, why));
            return opened.code < 0 ? ExitNoDevice : ExitFailed;
        }
        out.line(QStringLiteral("device %1: %2").arg(link_name, owner.deviceInfo()));
        return std::nullopt;
    }
    link_name = req.port;
    // The port path is mapped to a device name, and the owner is given it before the existence
    // check and open.
    const QString port = SerialPortFind::deviceOf(req.port);
    owner.setPort(port);
    if (!SerialPortFind().checkPortExist(port)) {
        out.error(QStringLiteral("no serial port %1").arg(link_name));
        return ExitNoDevice;
    }
    if (!serial.open()) {
        QCoreApplication::sendPostedEvents(&owner); // the transport's message, before ours
        out.error(QStringLiteral("cannot open %1: %2").arg(link_name, owner.serialDev().lastError()));
        return ExitNoDevice;
    }
    return std::nullopt;
}

// Runs one test to its end and fills ran with its outcome and any signal; it returns an exit
// status only when the test does not start.
std::optional<int> RfCommand::runTest(const Request& req, RfOwner& owner, SerialControl& serial, UsbControl& usb,
                                      CliContext& ctx, Ran& ran) {
    CliOutput& out = ctx.out;
    // Only the test log is shown, and only with --verbose; the transport log is collected but not
    // connected to output.
    LineSink test_log;
    LineSink tran_log;
    if (req.verbose)
        QObject::connect(&test_log, &LineSink::line, &owner, [&out](const QString& line) {
            out.line(QStringLiteral("log: ") + line);
            out.object({{QStringLiteral("event"), QStringLiteral("log")}, {QStringLiteral("line"), line}});
        });
    rf_test::LogControl log(test_log, tran_log, ctx.texts);
    bool cut_short = false; // a signal came before the test's own end (its time, its packets)
    {
        TestControl ctrl(owner, serial, usb, log);
        QEventLoop loop;
        bool ended_by_itself = false;
        // Coarse timers fire up to 5 % early, and even a precise one sleeps 0.1 % late: a reception would be
        // judged on another time than asked for.
        DeadlineTimer timer;
        // When the requested time is reached, the loop ends and the test is stopped after it.
        QObject::connect(&timer, &DeadlineTimer::reached, &loop, &QEventLoop::quit);
        if (req.test.seconds)
            // The time counts from the device's confirmation, not from our request or its queued report.
            QObject::connect(&owner, &RfOwner::testStarted, &loop, [&](double at_s) {
                // The timer asks ctrl for the milliseconds left from the device's start time at_s,
                // so the window is measured on the device's clock.
                timer.start([&ctrl, at_s, s = *req.test.seconds] { return ctrl.msUntil(at_s, s); });
            });
        // Only this handler marks the end as the test's own; step failure, unplugging and a signal
        // leave the flag false.
        QObject::connect(&owner, &RfOwner::testEnded, &loop, [&] {
            ended_by_itself = true;
            loop.quit();
        });
        QObject::connect(&owner, &RfOwner::stepFailed, &loop, &QEventLoop::quit);
        QObject::connect(&owner, &RfOwner::unplugged, &loop, &QEventLoop::quit);
        // The signal number is kept for the result and exit status; the loop ends, and the stop
        // below ends the test on the device.
        QObject::connect(&ctx.quit, &QuitOnSignal::quitRequested, &loop, [&](int sig) {
            ran.signal = sig;
            loop.quit();
        });
        out.line(describe(req.test));
        const TestControl::StartResult started = ctrl.startTest();
        if (!started.ok) {
            out.error(QStringLiteral("the test did not start"));
            return ExitFailed;
        }
        loop.exec();
        // A signal counts as cutting the test short only when the test had its own end. For
        // example, an rx with --seconds 10 and SIGINT at 4 s is cut short. A tx without --seconds
        // or counted packets has no end of its own, so the signal is its normal end.
        cut_short = ran.signal != 0 && !ended_by_itself && (req.test.seconds || started.auto_stop);
        // A test that did not end by itself is ended on the device now: a transmission is stopped, a
        // reception's count (and RSSI) read, a carrier reset.
        if (!ended_by_itself)
            ctrl.stopTest();
        ctrl.shutdown();
    }
    // Both transports are closed, though only the one openLink used was open.
    serial.close();
    usb.close();
    // The outcome is read from the owner after the link is closed; the signal is marked on it only
    // when the test was cut short.
    ran.outcome = owner.outcome();
    if (cut_short)
        ran.outcome.signal = ran.signal;
    return std::nullopt;
}

// Judges the outcome against the request's limits. It prints the figures as text lines, emits one
// "result" JSON event and a PASS or FAIL line, and returns the exit status.
int RfCommand::report(const Request& req, const Ran& ran, CliOutput& out) {
    const RfTestRequest::Outcome& outcome = ran.outcome;
    const RfTestRequest::Verdict verdict = req.test.judge(outcome);
    QJsonObject result{{QStringLiteral("event"), QStringLiteral("result")},
                       {QStringLiteral("test"), RfTestRequest::modeName(req.test.mode)},
                       {QStringLiteral("link"), ran.link_name}};
    if (!outcome.failed_step.isEmpty())
        result.insert(QStringLiteral("failed_step"), outcome.failed_step);
    // Every figure the verdict computed is copied into the JSON result under its own key.
    for (auto it = verdict.figures.begin(); it != verdict.figures.end(); ++it)
        result.insert(it.key(), it.value());
    if (outcome.window_s)
        out.line(QStringLiteral("tested for %1 s (from the device's start confirmation to the end command)")
                     .arg(*outcome.window_s, 0, 'f', 4));
    if (outcome.received)
        out.line(QStringLiteral("received %1 packets").arg(*outcome.received));
    if (outcome.rssi)
        out.line(QStringLiteral("RSSI %1 dBm").arg(*outcome.rssi, 0, 'f', 2));
    if (verdict.per)
        out.line(QStringLiteral("PER %1% (%2 of %3 packets received)")
                     .arg(*verdict.per, 0, 'f', 2)
                     .arg(*outcome.received)
                     .arg(*req.test.expected));
    const bool pass = verdict.pass();
    result.insert(QStringLiteral("pass"), pass);
    if (!pass)
        result.insert(QStringLiteral("reasons"), QJsonArray::fromStringList(verdict.fails));
    if (ran.signal != 0)
        result.insert(QStringLiteral("signal"), ran.signal);
    out.object(result);
    if (pass)
        out.line(QStringLiteral("PASS"));
    else
        out.line(QStringLiteral("FAIL: ") + verdict.fails.join(QStringLiteral("; ")));
    // A signal decides the status even for a passing test, e.g. SIGINT (2) returns ExitSignalBase
    // + 2.
    if (ran.signal != 0)
        return ExitSignalBase + ran.signal;
    return pass ? ExitOk : ExitFailed;
}

// Runs the whole sweep, collecting each channel's result into swept as it ends. It returns an exit
// status only when the sweep does not start.
std::optional<int> RfCommand::runSweep(const Request& req, RfOwner& owner, SerialControl& serial, UsbControl& usb,
                                       CliContext& ctx, Swept& swept) {
    CliOutput& out = ctx.out;
    const RfSweepRequest& sweep = *req.sweep;
    LineSink test_log;
    LineSink tran_log;
    // With --csv the log lines are left out, so the output stays a plain table.
    if (req.verbose && !req.csv)
        QObject::connect(&test_log, &LineSink::line, &owner, [&out](const QString& line) {
            out.line(QStringLiteral("log: ") + line);
            out.object({{QStringLiteral("event"), QStringLiteral("log")}, {QStringLiteral("line"), line}});
        });
    rf_test::LogControl log(test_log, tran_log, ctx.texts);
    {
        TestControl ctrl(owner, serial, usb, log);
        QEventLoop loop;
        // Each finished channel is fetched by index, kept and printed at once; an index with no
        // result is skipped.
        QObject::connect(&owner, &RfOwner::sweepChannel, &loop, [&](int index) {
            const auto channel = owner.sweepResult(index);
            if (!channel)
                return;
            swept.channels.push_back(*channel);
            channelLine(req, *channel, out);
        });
        // The loop ends only on the sweep's end, which also comes after a signal once the running
        // channel has been stopped.
        QObject::connect(&owner, &RfOwner::sweepEnded, &loop, [&] {
            swept.link_gone = owner.sweepEnd().link_gone;
            loop.quit();
        });
        QObject::connect(&ctx.quit, &QuitOnSignal::quitRequested, &loop, [&](int sig) {
            // A second signal is ignored; the first one has already stopped the running channel.
            if (swept.signal != 0)
                return;
            swept.signal = sig;
            // Returns once the running channel has been ended on the device; its result and the end follow.
            ctrl.stopTest();
        });
        const std::vector<int> mhz = sweep.frequencies();
        // With --csv only the header and rows go out as raw text; the description line below is
        // for text output.
        if (req.csv)
            out.raw(RfSweepRequest::csvHeader() + QLatin1Char('\n'));
        else
            out.line(QStringLiteral("%1 sweep over %2..%3 MHz every %4 MHz (%5 channels), %6 s per channel")
                         .arg(sweep.test.mode == RfTestRequest::Rx ? QStringLiteral("receiver")
                                                                   : QStringLiteral("transmitter"))
                         .arg(sweep.from)
                         .arg(mhz.back())
                         .arg(sweep.step)
                         .arg(mhz.size())
                         .arg(*sweep.test.seconds));
        QJsonArray all;
        for (int f : mhz)
            all.append(f);
        // The start event lists every frequency to be visited, so a reader can tell which channels
        // never reported.
        out.object({{QStringLiteral("event"), QStringLiteral("start")},
                    {QStringLiteral("test"), QStringLiteral("sweep ") + RfTestRequest::modeName(sweep.test.mode)},
                    {QStringLiteral("mhz"), all},
                    {QStringLiteral("seconds"), *sweep.test.seconds}});
        if (!ctrl.startSweep(sweep)) {
            out.error(QStringLiteral("the sweep did not start"));
            return ExitFailed;
        }
        loop.exec();
        ctrl.shutdown();
    }
    serial.close();
    usb.close();
    return std::nullopt;
}

// With --csv, one row per channel and nothing else. Otherwise a "channel" JSON event and a text
// line such as "… : received 1000, RSSI -60.50 dBm: PASS", whose figures appear only when
// measured.
void RfCommand::channelLine(const Request& req, const RfSweepRequest::Channel& c, CliOutput& out) {
    const RfTestRequest::Outcome& o = c.outcome;
    if (req.csv) {
        out.raw(c.csvRow() + QLatin1Char('\n'));
        return;
    }
    QJsonObject event = c.toJson();
    event.insert(QStringLiteral("event"), QStringLiteral("channel"));
    out.object(event);
    QStringList parts;
    if (o.received)
        parts << QStringLiteral("received %1").arg(*o.received);
    if (c.verdict.per)
        parts << QStringLiteral("PER %1%").arg(*c.verdict.per, 0, 'f', 2);
    if (o.rssi)
        parts << QStringLiteral("RSSI %1 dBm").arg(*o.rssi, 0, 'f', 2);
    if (o.window_s)
        parts << QStringLiteral("tested %1 s").arg(*o.window_s, 0, 'f', 4);
    out.line(QStringLiteral("%1 MHz (channel %2): %3%4")
                 .arg(c.mhz)
                 .arg(c.channel)
                 .arg(parts.isEmpty() ? QString() : parts.join(QStringLiteral(", ")) + QStringLiteral(": "))
                 .arg(c.pass() ? QStringLiteral("PASS")
                               : QStringLiteral("FAIL: ") + c.verdict.fails.join(QStringLiteral("; "))));
}

int RfCommand::sweepReport(const Request& req, const Swept& swept, CliOutput& out) {
    // The summary counts channels from the sweep's request, so channels that never reported count
    // as not run.
    const RfSweepRequest::Summary s = req.sweep->summarize(swept.channels);
    // A lost device is reported with how many channels reported, out of how many were planned.
    if (swept.link_gone)
        out.error(QStringLiteral("the device has gone: the sweep ended after %1 of %2 channels")
                      .arg(swept.channels.size())
                      .arg(s.channels));
    QJsonObject summary = s.toJson();
    summary.insert(QStringLiteral("event"), QStringLiteral("summary"));
    if (swept.link_gone)
        summary.insert(QStringLiteral("link_gone"), true);
    if (swept.signal != 0)
        summary.insert(QStringLiteral("signal"), swept.signal);
    // The JSON summary is passed to the output in every case; the text summary below is skipped
    // with --csv.
    out.object(summary);
    if (!req.csv) {
        QString text = QStringLiteral("%1 channels: %2 passed, %3 failed, %4 not run")
                           .arg(s.channels)
                           .arg(s.passed)
                           .arg(s.failed)
                           .arg(s.not_run);
        if (s.worst_per)
            text += QStringLiteral("; worst PER %1% at %2 MHz").arg(*s.worst_per, 0, 'f', 2).arg(s.worst_per_mhz);
        if (s.weakest_rssi)
            text += QStringLiteral("; weakest RSSI %1 dBm at %2 MHz")
                        .arg(*s.weakest_rssi, 0, 'f', 2)
                        .arg(s.weakest_rssi_mhz);
        out.line(text);
        out.line(s.pass() ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    }
    // As for a single test, a signal decides the exit status over the sweep's pass or fail.
    if (swept.signal != 0)
        return ExitSignalBase + swept.signal;
    return s.pass() ? ExitOk : ExitFailed;
}
