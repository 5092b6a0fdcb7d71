// The production station (`vemo52x station --simulate`) on a simulated line with one fixture and with
// several: units per hour, as the station's own summary reports them, and from the wall time.
//
//     bench_station [units=12] [fixtures=4] [image_bytes=65536] [interval_us=1000]
//
// Each board is flashed and verified, comes back in RF test mode, and is tested with a counted
// transmission (200 packets) and a 0.5 s reception with limits; the line's operator takes 20 ms to pull a
// board and 40 ms to plug the next. Every board is good, so the figures are the line's pace.
#include "simulated_line.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Outcome of one station run: ok is set only when the process exits normally with code 0 and the
// count of passing unit events equals the units asked for.
struct Result {
    bool ok = false;
    int records = 0;
    double station_uph = 0; ///< the station's own figure
    // Taken from just before the process is started until it has finished, so it includes the
    // program's start-up as well as the line's work.
    double wall_seconds = 0;
};

// Writes a firmware image and a plan into a fresh temporary folder, runs the station there with
// the simulated-line variables, and reads its JSON event lines from standard output. Any failure
// along the way returns a result with ok false. The folder and everything in it go away when the
// function returns.
Result runStation(int units, int fixtures, int image_bytes, int interval_us) {
    Result result;
    QTemporaryDir dir;
    QByteArray image(image_bytes, '\0');
    // A fixed seed gives the same image bytes on every run, so the one-fixture and several-fixture
    // runs flash identical data.
    QRandomGenerator g(1);
    for (char& c : image)
        c = static_cast<char>(g.bounded(256));
    QFile fw(dir.filePath(QStringLiteral("fw.bin")));
    // A failed open or a short write stops here with ok still false.
    if (!fw.open(QIODevice::WriteOnly) || fw.write(image) != image.size())
        return result;
    fw.close();
    QJsonArray list;
    // Fixture f in the plan gets the boot-loader and device paths that the simulated line uses for
    // its index f, so the plan's fixtures and the simulated devices line up one to one.
    for (int f = 0; f < fixtures; ++f)
        list.append(
            QJsonObject{{QStringLiteral("boot_loader"), QString::fromUtf8(sim::SimulatedLine::bootLoaderPath(f))},
                        {QStringLiteral("usb"), QString::fromUtf8(sim::SimulatedLine::dutPath(f))}});
    // The plan names the image by its bare file name, and the process runs with the temporary
    // folder as its working directory, where fw.bin was written. The rx test expects 800 packets
    // in 0.5 s and sets limits of per_max 10 and rssi_min -70.
    const QJsonObject plan{{QStringLiteral("program"),
                            QJsonObject{{QStringLiteral("images"),
                                         QJsonArray{QJsonObject{{QStringLiteral("file"), QStringLiteral("fw.bin")},
                                                                {QStringLiteral("address"), 0}}}}}},
                           {QStringLiteral("rf"),
                            QJsonObject{{QStringLiteral("tests"),
                                         QJsonArray{QJsonObject{{QStringLiteral("mode"), QStringLiteral("tx")},
                                                                {QStringLiteral("freq"), 2440},
                                                                {QStringLiteral("packets"), 200}},
                                                    QJsonObject{{QStringLiteral("mode"), QStringLiteral("rx")},
                                                                {QStringLiteral("seconds"), 0.5},
                                                                {QStringLiteral("expected"), 800},
                                                                {QStringLiteral("limits"),
                                                                 QJsonObject{{QStringLiteral("per_max"), 10},
                                                                             {QStringLiteral("rssi_min"), -70}}}}}}}},
                           {QStringLiteral("fixtures"), list},
                           {QStringLiteral("record"), QStringLiteral("records.jsonl")}};
    QFile plan_file(dir.filePath(QStringLiteral("plan.json")));
    if (!plan_file.open(QIODevice::WriteOnly))
        return result;
    plan_file.write(QJsonDocument(plan).toJson());
    plan_file.close();

    // The runtime directory is pointed at this run's own temporary folder, so two runs never share
    // runtime files.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    // The line gets as many units as the station is told to test, and as many boot loaders as
    // there are fixtures.
    env.insert(QStringLiteral("VEMO52X_SIM_LINE"), QString::number(units));
    env.insert(QStringLiteral("VEMO52X_SIM_LINE_BOARDS"), QString()); // every board good
    env.insert(QStringLiteral("VEMO52X_SIM_BOOT_LOADERS"), QString::number(fixtures));
    env.insert(QStringLiteral("VEMO52X_SIM_REPORT_US"), QString::number(interval_us));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    // The timer starts before the process is started, which is why wall time includes launch.
    QElapsedTimer wall;
    wall.start();
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vemo52x"),
            {QStringLiteral("station"), QStringLiteral("--simulate"), QStringLiteral("--json"),
             QStringLiteral("--plan"), plan_file.fileName(), QStringLiteral("--units"), QString::number(units)});
    // A timeout of -1 waits as long as the station takes. A crash or a failed start leaves ok
    // false.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
        return result;
    result.wall_seconds = wall.elapsed() / 1000.0;
    // Each line is parsed as its own JSON object. A blank or unparsable line gives an empty object
    // with no event and is skipped. For example, 12 unit lines with result PASS make records 12.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString event = o.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("unit"))
            result.records += o.value(QStringLiteral("result")).toString() == QLatin1String("PASS");
        if (event == QLatin1String("summary"))
            result.station_uph = o.value(QStringLiteral("units_per_hour")).toDouble();
    }
    result.ok = p.exitCode() == 0 && result.records == units;
    return result;
}

} // namespace

// Positional arguments fall back to 12, 4, 65536 and 1000 when missing. A non-numeric argument
// becomes 0 through toInt.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const int units = a.size() > 1 ? a[1].toInt() : 12;
    const int fixtures = a.size() > 2 ? a[2].toInt() : 4;
    const int image_bytes = a.size() > 3 ? a[3].toInt() : 65536;
    const int interval_us = a.size() > 4 ? a[4].toInt() : 1000;
    std::printf("station on a simulated line: %d units, %d-byte image, %d us report interval, tx 200 packets + rx "
                "0.5 s\n",
                units, image_bytes, interval_us);
    double one = 0;
    // The first run always uses one fixture and sets the baseline. With fixtures at 1, the same
    // setup simply runs twice.
    for (const int n : {1, fixtures}) {
        const Result r = runStation(units, n, image_bytes, interval_us);
        // The first failing run ends the program with status 1, and no later run is made.
        if (!r.ok) {
            std::printf("%d fixture(s): FAILED (%d of %d units passed)\n", n, r.records, units);
            return 1;
        }
        if (n == 1)
            one = r.station_uph;
        // The ratio appears only for the several-fixture run and only when the baseline is above
        // zero. For example, 300 and 1080 units/h print "3.60x one fixture".
        std::printf("%d fixture(s): %.0f units/h (station's figure), %.1f s wall for %d units%s\n", n, r.station_uph,
                    r.wall_seconds, units,
                    n > 1 && one > 0
                        ? qPrintable(QStringLiteral(", %1x one fixture").arg(r.station_uph / one, 0, 'f', 2))
                        : "");
    }
    return 0;
}
