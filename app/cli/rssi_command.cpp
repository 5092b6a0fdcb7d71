/*
 * Collects RSSI scans from a receiver board over a serial port and reports the maximum per
 * channel. parse turns the options into a Request that holds channel positions rather than MHz.
 * run opens the port through the collection controller, and collect then runs a local event loop
 * whose handlers share one Collected record: each scan is written as text, a CSV row or a JSON
 * event. The board is told to stop on the scan count, the timer or a signal, and report then
 * prints the per-channel maximum and chooses the exit status.
 */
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
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

// Channels run from 2402 to 2480 MHz in 2 MHz steps, so positions 0 to 39; kMaxOver caps
// --max-over.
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

// The first scan is the starting maximum, and later scans raise it element by element over the
// shorter of the two lengths; {-80,-70} then {-75,-90} gives {-75,-70}.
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

std::unique_ptr<CommandLine> RssiCommand::commandLine() {
    auto cl = std::make_unique<CommandLine>(
        QStringLiteral("rssi --port PATH [options]"),
        QStringLiteral("Collect RSSI scans from the receiver board: each scan gives the received signal "
                       "strength of every channel from --from to --to. It runs for --scans scans, for "
                       "--seconds, or until SIGINT/SIGTERM; then the board is stopped and the maximum "
                       "per channel over the latest --max-over scans is written."));
    // With a value name the option takes an argument; without one it is a flag.
    const auto option = [&cl](const char* name, const QString& help, const char* value = nullptr) {
        cl->add(value ? QCommandLineOption(QLatin1String(name), help, QLatin1String(value))
                      : QCommandLineOption(QLatin1String(name), help));
    };
    option("port", QStringLiteral("Serial port of the receiver board."), "PATH");
    cl->addSerialLine();
    option("from", QStringLiteral("First channel in MHz, 2402 to 2480 (2402)."), "MHZ");
    option("to", QStringLiteral("Last channel in MHz, 2402 to 2480 (2480)."), "MHZ");
    option("scan-time",
           QStringLiteral("Scan time per channel in ms, 1 to %1; 0 the board's default (0).")
               .arg(RfRssiCommand::MAX_SCAN_TIME),
           "MS");
    option("scans", QStringLiteral("Stop after this many scans."), "N");
    option("seconds", QStringLiteral("Stop after this many seconds."), "S");
    option("max-over", QStringLiteral("The maximum covers the latest N scans, 1 to 100 (30)."), "N");
    option("csv", QStringLiteral("Write the scans as CSV for spreadsheets: a header of the channels' MHz, "
                                 "then one row of dBm values per scan, and nothing else."));
    return cl;
}

Parsed<RssiCommand::Request> RssiCommand::parse(const QCommandLineParser& p) {
    using Result = Parsed<Request>;
    if (!p.positionalArguments().isEmpty())
        return Result::refused(QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));
    if (!p.isSet(QStringLiteral("port")))
        return Result::refused(QStringLiteral("no --port given"));
    Request req;
    req.port = p.value(QStringLiteral("port"));
    req.csv = p.isSet(QStringLiteral("csv"));
    // CSV and JSON output exclude each other.
    if (req.csv && p.isSet(QStringLiteral("json")))
        return Result::refused(QStringLiteral("--csv and --json: give one of them"));
    if (const auto bad = CommandLine::readSerialLine(p, req.line))
        return Result::refused(*bad);
    QString problem;
    // Once a problem is recorded, later calls return their fallback unchecked, so only the first
    // bad option is reported; a non-integer or out-of-range value records the problem.
    const auto integer = [&](const char* name, long long lo, long long hi, const QString& range,
                             long long fallback) -> long long {
        const QString option = QLatin1String(name);
        if (!p.isSet(option) || !problem.isEmpty())
            return fallback;
        const auto v = CommandLine::integer(p.value(option));
        if (!v || *v < lo || *v > hi) {
            problem = QStringLiteral("bad --%1 '%2' (%3)").arg(option, p.value(option), range);
            return fallback;
        }
        return *v;
    };
    // The MHz must be even and is turned into a position, so 2440 gives (2440 - 2402) / 2 = 19; on
    // a problem the result is unused because parse refuses.
    const auto channel = [&](const char* name, int fallback) {
        const QString range = QStringLiteral("2402, 2404 ... 2480 MHz");
        const long long mhz = integer(name, kMinFreq, kMaxFreq, range, fallback);
        if (problem.isEmpty() && mhz % 2 != 0)
            problem =
                QStringLiteral("bad --%1 '%2' (%3)").arg(QLatin1String(name), p.value(QLatin1String(name)), range);
        return static_cast<int>((mhz - kMinFreq) / 2);
    };
    req.first = channel("from", kMinFreq);
    req.last = channel("to", kMaxFreq);
    req.scan_ms = static_cast<int>(integer("scan-time", 0, RfRssiCommand::MAX_SCAN_TIME,
                                           QStringLiteral("0 to %1").arg(RfRssiCommand::MAX_SCAN_TIME), 0));
    // A count of 0 means no count limit, and scans then stop only on time or a signal.
    req.scans = integer("scans", 1, INT_MAX, QStringLiteral("a positive count"), 0);
    req.over = static_cast<int>(integer("max-over", 1, kMaxOver, QStringLiteral("1 to 100"), kMaxOverDefault));
    const QString seconds = QStringLiteral("seconds");
    if (problem.isEmpty() && p.isSet(seconds)) {
        const auto v = CommandLine::number(p.value(seconds));
        // At most one week (604800 s) is accepted.
        if (!v || *v <= 0 || *v > 7 * 24 * 3600.0)
            problem = QStringLiteral("bad --seconds '%1' (a positive number of seconds)").arg(p.value(seconds));
        else
            req.seconds = *v;
    }
    if (!problem.isEmpty())
        return Result::refused(problem);
    return Result::of(req);
}

// Either order of first and last gives the same list; first 5 and last 2 give 2406, 2408, 2410,
// 2412.
QVector<int> RssiCommand::Request::channels() const {
    QVector<int> mhz;
    for (int c = std::min(first, last); c <= std::max(first, last); ++c)
        mhz << kMinFreq + 2 * c;
    return mhz;
}

int RssiCommand::run(const QStringList& args, CliContext& ctx) {
    int status = 0;
    auto parsed = readRequest<RssiCommand>(args, ctx, status);
    if (!parsed)
        return status;
    Request& req = *parsed;
    // The port as given is resolved to a device name and checked before any open, so a missing
    // port ends with ExitNoDevice.
    const QString port_name = SerialPortFind::deviceOf(req.port);
    req.line.port = port_name;
    if (!SerialPortFind().checkPortExist(port_name)) {
        ctx.out.error(QStringLiteral("no serial port %1").arg(req.port));
        return ExitNoDevice;
    }
    // ctrl holds owner and link, so they are declared before it and thus destroyed after it.
    RssiOwner owner(ctx.texts);
    SerialPortCtrl link;
    RfRssiCollectionControl ctrl(owner, link);
    if (!ctrl.openLink(req.line)) {
        ctx.out.error(QStringLiteral("cannot open %1: %2").arg(req.port, link.lastError()));
        return ExitNoDevice;
    }
    const Collected collected = collect(req, owner, ctrl, ctx);
    return report(req, collected, ctx.out);
}

void RssiCommand::say(const Request& req, CliOutput& out, const QString& text) {
    // With --csv the output is the table alone; errors and notes still go to the error stream.
    if (!req.csv)
        out.line(text);
}

void RssiCommand::row(CliOutput& out, const QVector<int>& values) {
    QStringList cells;
    for (int v : values)
        cells << QString::number(v);
    out.raw(cells.join(QLatin1Char(',')) + QLatin1Char('\n'));
}

RssiCommand::Collected RssiCommand::collect(const Request& req, RssiOwner& owner, RfRssiCollectionControl& ctrl,
                                            CliContext& ctx) {
    CliOutput& out = ctx.out;
    const QVector<int> mhz = req.channels();
    say(req, out,
        QStringLiteral("collecting %1..%2 MHz, scan time %3")
            .arg(mhz.first())
            .arg(mhz.last())
            .arg(req.scan_ms == 0 ? QStringLiteral("default") : QStringLiteral("%1 ms").arg(req.scan_ms)));
    // With CSV the header row of MHz precedes every scan row.
    if (req.csv)
        row(out, mhz);
    out.object({{QStringLiteral("event"), QStringLiteral("start")}, {QStringLiteral("mhz"), jsonOf(mhz)}});
    Collected c;
    QEventLoop loop;
    // finish only asks the board to stop; the loop quits only on the ended signal, so closeLink
    // runs after the end is known.
    const auto finish = [&] {
        ctrl.stop(); // the board is told to stop; the end follows
    };
    QObject::connect(&owner, &RssiOwner::message, &loop, [&out](const QString& text) { out.note(text); });
    // Only the latest req.over scans are kept: with 30, the 31st scan pushes out the first.
    QObject::connect(&owner, &RssiOwner::scanned, &loop, [&](const QVector<int>& values) {
        // Scans already on their way while the board is being stopped are not asked for.
        if (req.scans > 0 && c.count >= req.scans)
            return;
        ++c.count;
        c.latest.push_back(values);
        while (static_cast<int>(c.latest.size()) > req.over)
            c.latest.pop_front();
        QStringList cols;
        for (int v : values)
            cols << QString::number(v);
        say(req, out, QStringLiteral("scan %1: %2").arg(c.count).arg(cols.join(QLatin1Char(' '))));
        if (req.csv)
            row(out, values);
        out.object({{QStringLiteral("event"), QStringLiteral("scan")},
                    {QStringLiteral("n"), double(c.count)},
                    {QStringLiteral("dbm"), jsonOf(values)}});
        // Reaching the count asks for the stop right after the scan is written.
        if (req.scans > 0 && c.count >= req.scans)
            finish();
    });
    QObject::connect(&owner, &RssiOwner::ended, &loop, [&](const RfRssiCollectionEnd& e) {
        c.end = e;
        c.ended = true;
        loop.quit();
    });
    // Only the first signal is recorded for the exit status; every signal still asks for the stop.
    QObject::connect(&ctx.quit, &QuitOnSignal::quitRequested, &loop, [&](int sig) {
        if (c.signal == 0)
            c.signal = sig;
        finish();
    });
    // The timer is started only when --seconds is set; seconds are turned into milliseconds and
    // clamped to INT_MAX.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, finish);
    ctrl.start(std::min(req.first, req.last), std::max(req.first, req.last), req.scan_ms);
    if (req.seconds > 0)
        timer.start(static_cast<int>(std::min(req.seconds * 1000.0, double(INT_MAX))));
    // Blocks until the controller reports the end.
    loop.exec();
    ctrl.closeLink();
    return c;
}

int RssiCommand::report(const Request& req, const Collected& c, CliOutput& out) {
    const QVector<int> mhz = req.channels();
    const QVector<int> max = maximum(c.latest);
    if (!max.isEmpty()) {
        say(req, out, QStringLiteral("maximum over the latest %1 scan(s):").arg(c.latest.size()));
        for (int i = 0; i < max.size() && i < mhz.size(); ++i)
            say(req, out, QStringLiteral("  %1 MHz  %2 dBm").arg(mhz[i]).arg(max[i]));
    }
    const RfRssiCollectionEnd& end = c.end;
    // The run counts as good only when the end arrived, the board confirmed the start and the
    // reason is Stopped; a stop not confirmed by the board is only noted.
    const bool ok = c.ended && end.started && end.reason == RfRssiCollectionEnd::Reason::Stopped;
    QString why;
    if (!end.started)
        why = QStringLiteral("the board did not confirm the start");
    else if (end.reason == RfRssiCollectionEnd::Reason::PortFailed)
        why = QStringLiteral("the port failed during the collection");
    else if (end.reason == RfRssiCollectionEnd::Reason::LinkClosed)
        why = QStringLiteral("the link was closed");
    QJsonObject summary{{QStringLiteral("event"), QStringLiteral("summary")},
                        {QStringLiteral("scans"), double(c.count)},
                        {QStringLiteral("max"), jsonOf(max)},
                        {QStringLiteral("board_stopped"), end.board_stopped}};
    if (!ok)
        summary.insert(QStringLiteral("error"), why);
    out.object(summary);
    if (!ok)
        out.note(why);
    else if (!end.board_stopped)
        out.note(QStringLiteral("the board did not confirm the stop"));
    // A signal overrides success and failure alike, giving ExitSignalBase plus the signal number.
    if (c.signal != 0)
        return ExitSignalBase + c.signal;
    return ok ? ExitOk : ExitFailed;
}
