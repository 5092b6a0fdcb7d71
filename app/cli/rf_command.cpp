#include "rf_command.h"

#include "cli_context.h"
#include "cli_output.h"
#include "command_line.h"
#include "deadline_timer.h"
#include "exit_status.h"
#include "hci_channel_command.h"
#include "hci_le_rx_v2.h"
#include "hci_le_tx_v2.h"
#include "hci_tx_packet_count.h"
#include "hci_tx_power.h"
#include "line_sink.h"
#include "quit_on_signal.h"
#include "rf_owner.h"
#include "rf_test_ctrl.h"
#include "rf_test_log_ctrl.h"
#include "rf_test_serial_ctrl.h"
#include "rf_test_usb_ctrl.h"
#include "rf_verdict.h"
#include "serial_port_ctrl.h"
#include "serial_port_find.h"
#include "texts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

constexpr int kMaxRepetitions = 0xFFFF;
constexpr double kMaxSeconds = 7 * 24 * 3600.0;

const char* modeName(int mode) {
    switch (mode) {
    case 0:
        return "tx";
    case 1:
        return "rx";
    default:
        return "carrier";
    }
}

} // namespace

double RfCommand::packetErrorRate(qint64 expected, qint64 received) {
    if (expected <= 0)
        return 0.0;
    const qint64 lost = std::max<qint64>(0, expected - received);
    return 100.0 * static_cast<double>(lost) / static_cast<double>(expected);
}

int RfCommand::run(const QStringList& args, CliContext& ctx) {
    CommandLine cl(
        QStringLiteral("rf tx|rx|carrier (--port PATH | --usb PATH) [options]"),
        QStringLiteral(
            "Run one RF test on the device under test over a serial port or a USB HID device.\n"
            "tx: LE transmitter test; with --packets it ends by itself (--repeat times), without it runs for "
            "--seconds (or until SIGINT/SIGTERM).\n"
            "rx: LE receiver test for --seconds; then the received packet count and, with --rssi, the RSSI are "
            "read. --expected N gives the packet error rate; --per-max and --rssi-min make it a pass/fail "
            "test (exit status 1 on fail).\n"
            "carrier: unmodulated carrier for --seconds (or until SIGINT/SIGTERM)."));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Serial port of the device."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Baud rate, 110 to 1000000 (115200)."),
                                  QStringLiteral("RATE"));
    const QCommandLineOption parity(QStringLiteral("parity"),
                                    QStringLiteral("Parity: none, odd, even, mark or space (none)."),
                                    QStringLiteral("PARITY"));
    const QCommandLineOption data_bits(QStringLiteral("data-bits"), QStringLiteral("Data bits, 5 to 8 (8)."),
                                       QStringLiteral("N"));
    const QCommandLineOption stop_bits(QStringLiteral("stop-bits"), QStringLiteral("Stop bits: 1, 1.5 or 2 (1)."),
                                       QStringLiteral("N"));
    const QCommandLineOption usb(QStringLiteral("usb"), QStringLiteral("USB HID device, by the path 'devices' shows."),
                                 QStringLiteral("PATH"));
    const QCommandLineOption freq(
        QStringLiteral("freq"), QStringLiteral("Frequency in MHz: 2402, 2404 ... 2480 (2402)."), QStringLiteral("MHZ"));
    const QCommandLineOption length(QStringLiteral("length"), QStringLiteral("tx: test data length, 0 to 255 (37)."),
                                    QStringLiteral("BYTES"));
    const QCommandLineOption payload(
        QStringLiteral("payload"),
        QStringLiteral("tx: payload type, 0 to 7: %1 (0).").arg(HciLeTxV2::payload_items.join(QStringLiteral(", "))),
        QStringLiteral("N"));
    const QCommandLineOption phy(
        QStringLiteral("phy"),
        QStringLiteral("PHY: tx 1 to 4 (%1), rx 1 to 3 (%2); default 1.")
            .arg(HciLeTxV2::phy_items.join(QStringLiteral(", ")), HciLeRxV2::phy_items.join(QStringLiteral(", "))),
        QStringLiteral("N"));
    const QCommandLineOption power(QStringLiteral("power"),
                                   QStringLiteral("tx, carrier: power in dBm, %1 to %2 (0).")
                                       .arg(HciTxPower::kMinPower)
                                       .arg(HciTxPower::kMaxPower),
                                   QStringLiteral("DBM"));
    const QCommandLineOption packets(QStringLiteral("packets"),
                                     QStringLiteral("tx: packets to send, 1 to 65535; the test then ends by itself."),
                                     QStringLiteral("N"));
    const QCommandLineOption repeat(QStringLiteral("repeat"),
                                    QStringLiteral("tx with --packets: repetitions, 1 to 65535 (1)."),
                                    QStringLiteral("N"));
    const QCommandLineOption no_reply(QStringLiteral("no-reply"),
                                      QStringLiteral("tx, carrier: the device does not reply (serial port only)."));
    const QCommandLineOption modi(QStringLiteral("modulation-index"),
                                  QStringLiteral("rx: 0 (%1) or 1 (%2); default 0.")
                                      .arg(HciLeRxV2::modu_items.value(0), HciLeRxV2::modu_items.value(1)),
                                  QStringLiteral("N"));
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("How long the test runs; without it, until SIGINT/SIGTERM."),
                                     QStringLiteral("S"));
    const QCommandLineOption rssi(QStringLiteral("rssi"), QStringLiteral("rx: read the RSSI after the count."));
    const QCommandLineOption expected(QStringLiteral("expected"),
                                      QStringLiteral("rx: packets sent to the device; gives the packet error rate."),
                                      QStringLiteral("N"));
    const QCommandLineOption per_max(QStringLiteral("per-max"),
                                     QStringLiteral("rx: fail when the packet error rate is above PCT percent "
                                                    "(needs --expected)."),
                                     QStringLiteral("PCT"));
    const QCommandLineOption rssi_min(QStringLiteral("rssi-min"),
                                      QStringLiteral("rx: fail when the RSSI is below DBM (implies --rssi)."),
                                      QStringLiteral("DBM"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Write the test log lines."));
    for (const auto* o :
         {&port,    &baud,   &parity,   &data_bits, &stop_bits, &usb,  &freq,     &length,  &payload,  &phy,    &power,
          &packets, &repeat, &no_reply, &modi,      &seconds,   &rssi, &expected, &per_max, &rssi_min, &verbose})
        cl.add(*o);
    cl.parser().addPositionalArgument(QStringLiteral("MODE"), QStringLiteral("tx, rx or carrier."));
    if (const auto done = cl.parse(args, ctx))
        return *done;
    const QCommandLineParser& p = cl.parser();
    CliOutput& out = ctx.out;

    // ---- the request, checked with the command classes' own rules ----
    const QStringList words = p.positionalArguments();
    if (words.size() != 1)
        return cl.usageError(ctx, words.isEmpty() ? QStringLiteral("no test mode given (tx, rx or carrier)")
                                                  : QStringLiteral("unexpected argument '%1'").arg(words.at(1)));
    const QString mode_word = words.first();
    const int mode = mode_word == QLatin1String("tx")        ? 0
                     : mode_word == QLatin1String("rx")      ? 1
                     : mode_word == QLatin1String("carrier") ? 2
                                                             : -1;
    if (mode < 0)
        return cl.usageError(ctx, QStringLiteral("unknown test mode '%1' (tx, rx or carrier)").arg(mode_word));

    Request req;
    RfTestParams& rp = req.params;
    rp.tmode = mode;
    QString problem;
    const auto intOption = [&](const QCommandLineOption& o, auto accept, const QString& range) -> std::optional<int> {
        if (!p.isSet(o) || !problem.isEmpty())
            return std::nullopt;
        const auto v = CommandLine::integer(p.value(o));
        if (!v || *v < INT_MIN || *v > INT_MAX || !accept(static_cast<int>(*v))) {
            problem = QStringLiteral("bad --%1 '%2' (%3)").arg(o.names().first(), p.value(o), range);
            return std::nullopt;
        }
        return static_cast<int>(*v);
    };
    const auto onlyFor = [&](const QCommandLineOption& o, std::initializer_list<int> modes) {
        if (problem.isEmpty() && p.isSet(o) && std::find(modes.begin(), modes.end(), mode) == modes.end())
            problem = QStringLiteral("--%1 does not apply to '%2'").arg(o.names().first(), mode_word);
    };
    onlyFor(length, {0});
    onlyFor(payload, {0});
    onlyFor(packets, {0});
    onlyFor(repeat, {0});
    onlyFor(power, {0, 2});
    onlyFor(no_reply, {0, 2});
    onlyFor(phy, {0, 1});
    onlyFor(modi, {1});
    onlyFor(rssi, {1});
    onlyFor(expected, {1});
    onlyFor(per_max, {1});
    onlyFor(rssi_min, {1});

    // The link.
    if (problem.isEmpty() && p.isSet(port) == p.isSet(usb))
        problem = QStringLiteral("give exactly one of --port PATH and --usb PATH");
    for (const auto* o : {&baud, &parity, &data_bits, &stop_bits})
        if (problem.isEmpty() && p.isSet(*o) && !p.isSet(port))
            problem = QStringLiteral("--%1 applies to --port only").arg(o->names().first());
    rp.intf = p.isSet(usb) ? 1 : 0;
    rp.port = p.value(port);
    req.usb_path = p.value(usb).toUtf8();
    if (const auto v = intOption(
            baud, [](int b) { return SerialPortCtrl::checkBaud(b) == 1; }, QStringLiteral("110 to 1000000")))
        rp.baud = *v;
    if (problem.isEmpty() && p.isSet(parity)) {
        const int idx = SerialPortCtrl::getParitys().indexOf(p.value(parity).toUpper());
        if (!SerialPortCtrl::checkParityIndex(idx))
            problem = QStringLiteral("bad --parity '%1' (none, odd, even, mark or space)").arg(p.value(parity));
        else
            rp.parity = idx;
    }
    if (const auto v = intOption(data_bits, SerialPortCtrl::checkDataBit, QStringLiteral("5 to 8")))
        rp.dbit = *v;
    if (problem.isEmpty() && p.isSet(stop_bits)) {
        const auto v = CommandLine::number(p.value(stop_bits));
        if (!v || !SerialPortCtrl::checkStopBit(*v))
            problem = QStringLiteral("bad --stop-bits '%1' (1, 1.5 or 2)").arg(p.value(stop_bits));
        else
            rp.stop = *v;
    }
    if (problem.isEmpty() && rp.intf == 1 && p.isSet(no_reply))
        problem = QStringLiteral("--no-reply applies to --port only: a USB device always replies");

    // The test parameters, each through the command object that sends it.
    HciLeTxV2 tx_cmd;
    HciLeRxV2 rx_cmd;
    HciTxPower pow_cmd;
    const auto freqOk = [](int mhz) {
        // Only the channels' own frequencies, as the face's channel list offers them.
        return HciChannelCommand::getFreqChannel(mhz) >= 0 && (mhz - HciChannelCommand::kMinFreq) % 2 == 0;
    };
    const int mhz = intOption(freq, freqOk, QStringLiteral("2402, 2404 ... 2480 MHz")).value_or(2402);
    rp.tx_freq = rp.rx_freq = rp.c_freq = mhz;
    if (const auto v = intOption(
            length, [&](int n) { return tx_cmd.setDataLen(n); }, QStringLiteral("0 to 255")))
        rp.tx_dlen = *v;
    if (const auto v = intOption(
            payload, [&](int n) { return tx_cmd.setPacketPaload(n); }, QStringLiteral("0 to 7")))
        rp.tx_payload = *v;
    if (mode == 0) {
        if (const auto v = intOption(
                phy, [&](int n) { return tx_cmd.setPhyVal(n); }, QStringLiteral("1 to 4")))
            rp.tx_phy = *v - 1;
    } else if (const auto v = intOption(
                   phy, [&](int n) { return rx_cmd.setPhyVal(n); }, QStringLiteral("1 to 3"))) {
        rp.rx_phy = *v - 1;
    }
    if (const auto v = intOption(
            power, [&](int n) { return pow_cmd.setPower(n); },
            QStringLiteral("%1 to %2 dBm").arg(HciTxPower::kMinPower).arg(HciTxPower::kMaxPower)))
        rp.tx_pow = rp.c_pow = *v;
    if (const auto v = intOption(
            packets, [](int n) { return n > 0 && HciTxPacketCount::checkPacketCount(n); },
            QStringLiteral("1 to 65535")))
        rp.tx_pack = *v;
    if (const auto v = intOption(
            repeat, [](int n) { return n >= 1 && n <= kMaxRepetitions; }, QStringLiteral("1 to 65535")))
        rp.tx_times = *v;
    if (problem.isEmpty() && p.isSet(repeat) && !p.isSet(packets))
        problem = QStringLiteral("--repeat needs --packets");
    if (const auto v = intOption(
            modi, [&](int n) { return rx_cmd.setModulationIndex(n); }, QStringLiteral("0 or 1")))
        rp.rx_modi = *v;
    rp.tx_nrpt = rp.c_nrpt = p.isSet(no_reply);
    rp.rx_rssi = p.isSet(rssi) || p.isSet(rssi_min);

    if (problem.isEmpty() && p.isSet(seconds)) {
        const auto v = CommandLine::number(p.value(seconds));
        if (!v || *v <= 0 || *v > kMaxSeconds)
            problem = QStringLiteral("bad --seconds '%1' (a positive number of seconds)").arg(p.value(seconds));
        else
            req.seconds = *v;
    }
    if (problem.isEmpty() && mode == 0 && p.isSet(packets) && p.isSet(seconds))
        problem = QStringLiteral("--seconds does not apply to a counted transmission (--packets): it ends by itself");
    if (problem.isEmpty() && p.isSet(expected)) {
        const auto v = CommandLine::integer(p.value(expected));
        if (!v || *v <= 0)
            problem = QStringLiteral("bad --expected '%1' (a positive packet count)").arg(p.value(expected));
        else
            req.expected = *v;
    }
    if (problem.isEmpty() && p.isSet(per_max)) {
        const auto v = CommandLine::number(p.value(per_max));
        if (!v || *v < 0 || *v > 100)
            problem = QStringLiteral("bad --per-max '%1' (0 to 100 percent)").arg(p.value(per_max));
        else if (!req.expected)
            problem = QStringLiteral("--per-max needs --expected");
        else
            req.per_max = *v;
    }
    if (problem.isEmpty() && p.isSet(rssi_min)) {
        const auto v = CommandLine::number(p.value(rssi_min));
        // The range a station plan allows too: what an RSSI byte can say.
        if (!v || *v < -127 || *v > 20)
            problem = QStringLiteral("bad --rssi-min '%1' (-127 to 20 dBm)").arg(p.value(rssi_min));
        else
            req.rssi_min = *v;
    }
    if (!problem.isEmpty())
        return cl.usageError(ctx, problem);
    req.verbose = p.isSet(verbose);
    if (req.verbose)
        out.setPlain();

    // ---- the link ----
    RfOwner owner(rp, req.usb_path, ctx.texts);
    QObject::connect(&owner, &RfOwner::message, &owner, [&out](const QString& text) { out.note(text); });
    LineSink test_log;
    LineSink tran_log;
    if (req.verbose)
        QObject::connect(&test_log, &LineSink::line, &owner, [&out](const QString& line) {
            out.line(QStringLiteral("log: ") + line);
            out.object({{QStringLiteral("event"), QStringLiteral("log")}, {QStringLiteral("line"), line}});
        });
    rf_test::LogControl log(test_log, tran_log, ctx.texts);
    SerialControl serial(owner);
    UsbControl usb_ctrl(owner);
    QString link_name;
    if (rp.intf == 0) {
        link_name = rp.port;
        // A link such as /dev/serial/by-id/... names the port it points to.
        const QFileInfo port_info(rp.port);
        if (port_info.isSymLink() && port_info.exists())
            rp.port = port_info.canonicalFilePath();
        owner.setPort(rp.port);
        if (!SerialPortFind().checkPortExist(rp.port)) {
            out.error(QStringLiteral("no serial port %1").arg(link_name));
            return ExitNoDevice;
        }
        if (!serial.open()) {
            QCoreApplication::sendPostedEvents(&owner); // the transport's message, before ours
            out.error(QStringLiteral("cannot open %1: %2").arg(link_name, owner.serialDev().lastError()));
            return ExitNoDevice;
        }
    } else {
        link_name = QString::fromUtf8(req.usb_path);
        if (owner.findUsbDevices().empty()) {
            out.error(QStringLiteral("no USB HID device at %1").arg(link_name));
            return ExitNoDevice;
        }
        const UsbOpenResult opened = usb_ctrl.findAndOpenUsbDevice(false);
        if (!opened.ok) {
            const QString why = opened.code < 0 && owner.usbDev().openDenied()
                                    ? ctx.texts.str("acc_usb").arg(link_name)
                                    : ctx.texts.str(UsbControl::errorKey(opened.code));
            out.error(QStringLiteral("%1: %2").arg(link_name, why));
            return opened.code < 0 ? ExitNoDevice : ExitFailed;
        }
        out.line(QStringLiteral("device %1: %2").arg(link_name, owner.deviceInfo()));
    }

    // ---- the test ----
    int signal_number = 0;
    bool cut_short = false; // a signal came before the test's own end (its time, its packets)
    {
        TestControl ctrl(owner, serial, usb_ctrl, log);
        QEventLoop loop;
        bool ended_by_itself = false;
        // Coarse timers fire up to 5 % early, and even a precise one sleeps 0.1 % late: a reception would be
        // judged on another time than asked for.
        DeadlineTimer timer;
        QObject::connect(&timer, &DeadlineTimer::reached, &loop, &QEventLoop::quit);
        if (req.seconds)
            // The time counts from the device's confirmation, not from our request or its queued report.
            QObject::connect(&owner, &RfOwner::testStarted, &loop, [&](double at_s) {
                timer.start([&ctrl, at_s, s = *req.seconds] { return ctrl.msUntil(at_s, s); });
            });
        QObject::connect(&owner, &RfOwner::testEnded, &loop, [&] {
            ended_by_itself = true;
            loop.quit();
        });
        QObject::connect(&owner, &RfOwner::stepFailed, &loop, &QEventLoop::quit);
        QObject::connect(&owner, &RfOwner::unplugged, &loop, &QEventLoop::quit);
        QObject::connect(&ctx.quit, &QuitOnSignal::quitRequested, &loop, [&](int sig) {
            signal_number = sig;
            loop.quit();
        });
        QString what;
        if (mode == 0)
            what = QStringLiteral("transmitter test on %1 MHz, %2 bytes of %3, %4, %5 dBm")
                       .arg(rp.tx_freq)
                       .arg(rp.tx_dlen)
                       .arg(HciLeTxV2::payload_items.value(rp.tx_payload), HciLeTxV2::phy_items.value(rp.tx_phy))
                       .arg(rp.tx_pow) +
                   (rp.tx_pack > 0 ? QStringLiteral(", %1 packets x %2").arg(rp.tx_pack).arg(rp.tx_times) : QString());
        else if (mode == 1)
            what = QStringLiteral("receiver test on %1 MHz, %2, %3")
                       .arg(rp.rx_freq)
                       .arg(HciLeRxV2::phy_items.value(rp.rx_phy), HciLeRxV2::modu_items.value(rp.rx_modi));
        else
            what = QStringLiteral("carrier on %1 MHz, %2 dBm").arg(rp.c_freq).arg(rp.c_pow);
        out.line(what + (req.seconds ? QStringLiteral(" for %1 s").arg(*req.seconds) : QString()));
        const TestControl::StartResult started = ctrl.startTest();
        if (!started.ok) {
            out.error(QStringLiteral("the test did not start"));
            return ExitFailed;
        }
        loop.exec();
        cut_short = signal_number != 0 && !ended_by_itself && (req.seconds || started.auto_stop);
        // A test that did not end by itself is ended on the device now: a transmission is stopped, a
        // reception's count (and RSSI) read, a carrier reset.
        if (!ended_by_itself)
            ctrl.stopTest();
        ctrl.shutdown();
    }
    serial.close();
    usb_ctrl.close();

    // ---- the result ----
    RfOutcome outcome = RfOutcome::of(mode, owner);
    if (cut_short)
        outcome.signal = signal_number;
    RfLimits limits;
    limits.expected = req.expected;
    limits.per_max = req.per_max;
    limits.rssi_min = req.rssi_min;
    const RfVerdict verdict = RfVerdict::judge(outcome, limits);
    QJsonObject result{{QStringLiteral("event"), QStringLiteral("result")},
                       {QStringLiteral("test"), QLatin1String(modeName(mode))},
                       {QStringLiteral("link"), link_name}};
    if (!outcome.failed_step.isEmpty())
        result.insert(QStringLiteral("failed_step"), outcome.failed_step);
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
                     .arg(*req.expected));
    const bool pass = verdict.pass();
    result.insert(QStringLiteral("pass"), pass);
    if (!pass)
        result.insert(QStringLiteral("reasons"), QJsonArray::fromStringList(verdict.fails));
    if (signal_number != 0)
        result.insert(QStringLiteral("signal"), signal_number);
    out.object(result);
    if (pass)
        out.line(QStringLiteral("PASS"));
    else
        out.line(QStringLiteral("FAIL: ") + verdict.fails.join(QStringLiteral("; ")));
    if (signal_number != 0)
        return ExitSignalBase + signal_number;
    return pass ? ExitOk : ExitFailed;
}
