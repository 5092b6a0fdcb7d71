#include "rssi_command.h"

#include "cli_context.h"
#include "cli_output.h"
#include "command_line.h"
#include "exit_status.h"
#include "quit_on_signal.h"
#include "rf_rssi_collection_ctrl.h"
#include "rf_rssi_command.h"
#include "rssi_owner.h"
#include "serial_port_ctrl.h"
#include "serial_port_find.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

constexpr int kMinFreq = 2402;
constexpr int kMaxFreq = 2480;
constexpr int kMaxOver = 100;

QJsonArray jsonOf(const QVector<int>& values) {
    QJsonArray a;
    for (int v : values)
        a.append(v);
    return a;
}

} // namespace

QVector<int> RssiCommand::maximum(const std::deque<QVector<int>>& scans) {
    QVector<int> max;
    for (const auto& scan : scans) {
        if (max.isEmpty()) {
            max = scan;
            continue;
        }
        for (int i = 0; i < std::min(max.size(), scan.size()); ++i)
            max[i] = std::max(max[i], scan[i]);
    }
    return max;
}

int RssiCommand::run(const QStringList& args, CliContext& ctx) {
    CommandLine cl(QStringLiteral("rssi --port PATH [options]"),
                   QStringLiteral("Collect RSSI scans from the receiver board: each scan gives the received signal "
                                  "strength of every channel from --from to --to. It runs for --scans scans, for "
                                  "--seconds, or until SIGINT/SIGTERM; then the board is stopped and the maximum "
                                  "per channel over the latest --max-over scans is written."));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Serial port of the receiver board."),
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
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("First channel in MHz, 2402 to 2480 (2402)."),
                                  QStringLiteral("MHZ"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Last channel in MHz, 2402 to 2480 (2480)."),
                                QStringLiteral("MHZ"));
    const QCommandLineOption scan_time(
        QStringLiteral("scan-time"),
        QStringLiteral("Scan time per channel in ms, 1 to %1; 0 the board's default (0).")
            .arg(RfRssiCommand::MAX_SCAN_TIME),
        QStringLiteral("MS"));
    const QCommandLineOption scans(QStringLiteral("scans"), QStringLiteral("Stop after this many scans."),
                                   QStringLiteral("N"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Stop after this many seconds."),
                                     QStringLiteral("S"));
    const QCommandLineOption max_over(QStringLiteral("max-over"),
                                      QStringLiteral("The maximum covers the latest N scans, 1 to 100 (30)."),
                                      QStringLiteral("N"));
    const QCommandLineOption csv(
        QStringLiteral("csv"), QStringLiteral("Write the scans as CSV for spreadsheets: a header of the channels' MHz, "
                                              "then one row of dBm values per scan, and nothing else."));
    for (const auto* o :
         {&port, &baud, &parity, &data_bits, &stop_bits, &from, &to, &scan_time, &scans, &seconds, &max_over, &csv})
        cl.add(*o);
    if (const auto done = cl.parse(args, ctx))
        return *done;
    const QCommandLineParser& p = cl.parser();
    CliOutput& out = ctx.out;

    if (!p.positionalArguments().isEmpty())
        return cl.usageError(ctx, QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    if (!p.isSet(port))
        return cl.usageError(ctx, QStringLiteral("no --port given"));
    const bool table = p.isSet(csv);
    if (table && out.json())
        return cl.usageError(ctx, QStringLiteral("--csv and --json: give one of them"));
    // With --csv the output is the table alone; errors and notes still go to the error stream.
    const auto say = [&out, table](const QString& text) {
        if (!table)
            out.line(text);
    };
    const auto row = [&out](const QVector<int>& values) {
        QStringList cells;
        for (int v : values)
            cells << QString::number(v);
        out.raw(cells.join(QLatin1Char(',')) + QLatin1Char('\n'));
    };
    SerialPortParams line;
    QString problem;
    const auto integer = [&](const QCommandLineOption& o, long long lo, long long hi, const QString& range,
                             long long fallback) -> long long {
        if (!p.isSet(o) || !problem.isEmpty())
            return fallback;
        const auto v = CommandLine::integer(p.value(o));
        if (!v || *v < lo || *v > hi) {
            problem = QStringLiteral("bad --%1 '%2' (%3)").arg(o.names().first(), p.value(o), range);
            return fallback;
        }
        return *v;
    };
    if (p.isSet(baud)) {
        const auto v = CommandLine::integer(p.value(baud));
        if (!v || SerialPortCtrl::checkBaud(*v) != 1)
            problem = QStringLiteral("bad --baud '%1' (110 to 1000000)").arg(p.value(baud));
        else
            line.baud = *v;
    }
    if (problem.isEmpty() && p.isSet(parity)) {
        const int idx = SerialPortCtrl::getParitys().indexOf(p.value(parity).toUpper());
        if (!SerialPortCtrl::checkParityIndex(idx))
            problem = QStringLiteral("bad --parity '%1' (none, odd, even, mark or space)").arg(p.value(parity));
        else
            line.parity = idx;
    }
    if (problem.isEmpty() && p.isSet(data_bits)) {
        const auto v = CommandLine::integer(p.value(data_bits));
        if (!v || *v < INT_MIN || *v > INT_MAX || !SerialPortCtrl::checkDataBit(static_cast<int>(*v)))
            problem = QStringLiteral("bad --data-bits '%1' (5 to 8)").arg(p.value(data_bits));
        else
            line.dbit = static_cast<int>(*v);
    }
    if (problem.isEmpty() && p.isSet(stop_bits)) {
        const auto v = CommandLine::number(p.value(stop_bits));
        if (!v || !SerialPortCtrl::checkStopBit(*v))
            problem = QStringLiteral("bad --stop-bits '%1' (1, 1.5 or 2)").arg(p.value(stop_bits));
        else
            line.stop = *v;
    }
    const auto channel = [&](const QCommandLineOption& o, int fallback) {
        const long long mhz = integer(o, kMinFreq, kMaxFreq, QStringLiteral("2402, 2404 ... 2480 MHz"), fallback);
        if (problem.isEmpty() && mhz % 2 != 0)
            problem = QStringLiteral("bad --%1 '%2' (2402, 2404 ... 2480 MHz)").arg(o.names().first(), p.value(o));
        return static_cast<int>((mhz - kMinFreq) / 2);
    };
    const int first = channel(from, kMinFreq);
    const int last = channel(to, kMaxFreq);
    const int scan_ms = static_cast<int>(integer(scan_time, 0, RfRssiCommand::MAX_SCAN_TIME,
                                                 QStringLiteral("0 to %1").arg(RfRssiCommand::MAX_SCAN_TIME), 0));
    const long long scan_limit = integer(scans, 1, INT_MAX, QStringLiteral("a positive count"), 0);
    const int over = static_cast<int>(integer(max_over, 1, kMaxOver, QStringLiteral("1 to 100"), kMaxOverDefault));
    double run_seconds = 0;
    if (problem.isEmpty() && p.isSet(seconds)) {
        const auto v = CommandLine::number(p.value(seconds));
        if (!v || *v <= 0 || *v > 7 * 24 * 3600.0)
            problem = QStringLiteral("bad --seconds '%1' (a positive number of seconds)").arg(p.value(seconds));
        else
            run_seconds = *v;
    }
    if (!problem.isEmpty())
        return cl.usageError(ctx, problem);

    // A link such as /dev/serial/by-id/... names the port it points to.
    QString port_name = p.value(port);
    const QFileInfo port_info(port_name);
    if (port_info.isSymLink() && port_info.exists())
        port_name = port_info.canonicalFilePath();
    line.port = port_name;
    if (!SerialPortFind().checkPortExist(port_name)) {
        out.error(QStringLiteral("no serial port %1").arg(p.value(port)));
        return ExitNoDevice;
    }

    RssiOwner owner(ctx.texts);
    SerialPortCtrl link;
    RfRssiCollectionControl ctrl(owner, link);
    if (!ctrl.openLink(line)) {
        out.error(QStringLiteral("cannot open %1: %2").arg(p.value(port), link.lastError()));
        return ExitNoDevice;
    }
    const int lo = std::min(first, last);
    const int hi = std::max(first, last);
    QVector<int> mhz;
    for (int c = lo; c <= hi; ++c)
        mhz << kMinFreq + 2 * c;
    say(QStringLiteral("collecting %1..%2 MHz, scan time %3")
            .arg(mhz.first())
            .arg(mhz.last())
            .arg(scan_ms == 0 ? QStringLiteral("default") : QStringLiteral("%1 ms").arg(scan_ms)));
    if (table)
        row(mhz);
    out.object({{QStringLiteral("event"), QStringLiteral("start")}, {QStringLiteral("mhz"), jsonOf(mhz)}});

    std::deque<QVector<int>> latest;
    long long count = 0;
    int signal_number = 0;
    bool ended = false;
    RfRssiCollectionEnd end;
    QEventLoop loop;
    const auto finish = [&] {
        ctrl.stop(); // the board is told to stop; the end follows
    };
    QObject::connect(&owner, &RssiOwner::message, &loop, [&out](const QString& text) { out.note(text); });
    QObject::connect(&owner, &RssiOwner::scanned, &loop, [&](const QVector<int>& values) {
        // Scans already on their way while the board is being stopped are not asked for.
        if (scan_limit > 0 && count >= scan_limit)
            return;
        ++count;
        latest.push_back(values);
        while (static_cast<int>(latest.size()) > over)
            latest.pop_front();
        QStringList cols;
        for (int v : values)
            cols << QString::number(v);
        say(QStringLiteral("scan %1: %2").arg(count).arg(cols.join(QLatin1Char(' '))));
        if (table)
            row(values);
        out.object({{QStringLiteral("event"), QStringLiteral("scan")},
                    {QStringLiteral("n"), double(count)},
                    {QStringLiteral("dbm"), jsonOf(values)}});
        if (scan_limit > 0 && count >= scan_limit)
            finish();
    });
    QObject::connect(&owner, &RssiOwner::ended, &loop, [&](const RfRssiCollectionEnd& e) {
        end = e;
        ended = true;
        loop.quit();
    });
    QObject::connect(&ctx.quit, &QuitOnSignal::quitRequested, &loop, [&](int sig) {
        if (signal_number == 0)
            signal_number = sig;
        finish();
    });
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, finish);
    ctrl.start(lo, hi, scan_ms);
    if (run_seconds > 0)
        timer.start(static_cast<int>(std::min(run_seconds * 1000.0, double(INT_MAX))));
    loop.exec();
    ctrl.closeLink();

    const QVector<int> max = maximum(latest);
    if (!max.isEmpty()) {
        say(QStringLiteral("maximum over the latest %1 scan(s):").arg(latest.size()));
        for (int i = 0; i < max.size() && i < mhz.size(); ++i)
            say(QStringLiteral("  %1 MHz  %2 dBm").arg(mhz[i]).arg(max[i]));
    }
    const bool ok = ended && end.started && end.reason == RfRssiCollectionEnd::Reason::Stopped;
    QString why;
    if (!end.started)
        why = QStringLiteral("the board did not confirm the start");
    else if (end.reason == RfRssiCollectionEnd::Reason::PortFailed)
        why = QStringLiteral("the port failed during the collection");
    else if (end.reason == RfRssiCollectionEnd::Reason::LinkClosed)
        why = QStringLiteral("the link was closed");
    QJsonObject summary{{QStringLiteral("event"), QStringLiteral("summary")},
                        {QStringLiteral("scans"), double(count)},
                        {QStringLiteral("max"), jsonOf(max)},
                        {QStringLiteral("board_stopped"), end.board_stopped}};
    if (!ok)
        summary.insert(QStringLiteral("error"), why);
    out.object(summary);
    if (!ok)
        ctx.out.note(why);
    else if (!end.board_stopped)
        ctx.out.note(QStringLiteral("the board did not confirm the stop"));
    if (signal_number != 0)
        return ExitSignalBase + signal_number;
    return ok ? ExitOk : ExitFailed;
}
