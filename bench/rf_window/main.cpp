// How long the receiver of `vemo52x rf rx --seconds S` really listens, against the simulated device under
// test: its loss-free peer sends at a known rate, so the count read at the end is the device's own measure of
// the window. Prints the error as a ratio to S (goal: within 0.2 %) and the window the command reported.
//   bench_rf_window [runs per case]

#include "../support/dut_process.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The device's count stops at 65535: the peer's rate keeps it below that for every S.
constexpr double kPacketsPerCase = 60000;

struct Run {
    bool ok = false;
    double device_s = 0;   ///< count / rate
    double reported_s = 0; ///< window_s
};

Run runOnce(double seconds, double rate) {
    QTemporaryDir dir;
    QProcess p;
    bench::startOnSimulatedDut(
        p, dir, rate,
        {QStringLiteral("rf"), QStringLiteral("rx"), QStringLiteral("--seconds"), QString::number(seconds)});
    Run r;
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
        return r;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("event")).toString() != QLatin1String("result"))
            continue;
        r.ok = o.contains(QStringLiteral("received")) && o.contains(QStringLiteral("window_s"));
        r.device_s = o.value(QStringLiteral("received")).toDouble() / rate;
        r.reported_s = o.value(QStringLiteral("window_s")).toDouble();
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("device window (count / peer rate) against S, and the window the command reported (window_s)\n");
    std::printf("%-6s %5s %11s %11s %11s %15s %15s\n", "S", "runs", "err min %", "err mean %", "err max %",
                "window_s err %", "window_s-dev ms");
    bool all_within = true;
    bool means_within = true;
    for (const double seconds : {0.5, 1.0, 2.0, 5.0}) {
        const double rate = kPacketsPerCase / seconds;
        std::vector<double> errors;
        double worst_gap_ms = 0;
        double worst_reported = 0;
        for (int i = 0; i < runs; ++i) {
            const Run r = runOnce(seconds, rate);
            if (!r.ok) {
                std::printf("%-6.2f run %d failed\n", seconds, i);
                continue;
            }
            errors.push_back(100.0 * (r.device_s - seconds) / seconds);
            worst_gap_ms = std::max(worst_gap_ms, std::abs(r.reported_s - r.device_s) * 1000.0);
            const double reported = 100.0 * (r.reported_s - seconds) / seconds;
            if (std::abs(reported) > std::abs(worst_reported))
                worst_reported = reported;
        }
        if (errors.empty())
            continue;
        const auto [lo, hi] = std::minmax_element(errors.begin(), errors.end());
        double mean = 0;
        for (double e : errors)
            mean += e;
        mean /= errors.size();
        all_within = all_within && std::abs(*lo) <= 0.2 && std::abs(*hi) <= 0.2;
        means_within = means_within && std::abs(mean) <= 0.2;
        std::printf("%-6.2f %5zu %11.4f %11.4f %11.4f %15.4f %15.3f\n", seconds, errors.size(), *lo, mean, *hi,
                    worst_reported, worst_gap_ms);
        std::fflush(stdout);
    }
    std::printf("device window within 0.2 %% of S: on average %s, in every run %s\n", means_within ? "yes" : "no",
                all_within ? "yes" : "no");
    return 0;
}
