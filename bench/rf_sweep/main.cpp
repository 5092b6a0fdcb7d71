// What a sweep of `vemo52x rf sweep rx --seconds D` over the 40 channels costs beyond its 40 dwells, and how
// long the device listened on each channel, against the simulated device under test: its loss-free peer sends
// at a known rate, so each channel's count is the device's own measure of its window. Prints the time added per
// channel (goal: at most 20 ms) and each channel's window error against D (goal: within 0.2 % on average).
//   bench_rf_sweep [runs per dwell]
// A channel whose exchange failed (no count, no window) is counted apart, not as an error of its window.

#include "../support/dut_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// The device's count stops at 65535: the peer's rate keeps it below that for every dwell.
constexpr double kPacketsPerChannel = 60000;
constexpr int kChannels = 40;

struct Sweep {
    bool ok = false;
    double swept_s = 0;           ///< from the start event to the summary event
    std::vector<double> device_s; ///< per channel: count / rate
    std::vector<double> window_s; ///< per channel: window_s
    int channels = 0;
    int failed = 0; ///< channels without a count or a window (an exchange that failed)
};

Sweep runOnce(double dwell, double rate) {
    QTemporaryDir dir;
    QProcess p;
    bench::startOnSimulatedDut(p, dir, rate,
                               {QStringLiteral("rf"), QStringLiteral("sweep"), QStringLiteral("rx"),
                                QStringLiteral("--seconds"), QString::number(dwell)});
    Sweep s;
    QElapsedTimer clock;
    std::optional<qint64> started_ns;
    QByteArray pending;
    // Each event is timed as it arrives: the command writes and flushes one line per event.
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        if (p.bytesAvailable() == 0 && !p.waitForReadyRead(-1) && p.state() == QProcess::NotRunning &&
            p.bytesAvailable() == 0)
            break;
        pending += p.readAllStandardOutput();
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(pending.left(nl)).object();
            pending.remove(0, nl + 1);
            const QString event = o.value(QStringLiteral("event")).toString();
            if (event == QLatin1String("start")) {
                clock.start();
                started_ns = 0;
            } else if (event == QLatin1String("channel")) {
                ++s.channels;
                if (!o.contains(QStringLiteral("received")) || !o.contains(QStringLiteral("window_s"))) {
                    ++s.failed;
                    continue;
                }
                s.device_s.push_back(o.value(QStringLiteral("received")).toDouble() / rate);
                s.window_s.push_back(o.value(QStringLiteral("window_s")).toDouble());
            } else if (event == QLatin1String("summary") && started_ns) {
                s.swept_s = clock.nsecsElapsed() / 1e9;
                s.ok = s.channels == kChannels;
            }
        }
    }
    p.waitForFinished(-1);
    return s;
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / v.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    std::printf("40-channel receiver sweeps: time added per channel beyond the dwell D, and each channel's window\n"
                "(device: count / peer rate; window_s: the command's) against D\n");
    std::printf("%-6s %5s %7s %14s %12s %12s %12s %16s\n", "D s", "runs", "failed", "added ms/ch", "dev err min%",
                "dev err mean%", "dev err max%", "window_s err mean%");
    bool added_within = true;
    bool means_within = true;
    for (const double dwell : {0.1, 0.25, 0.5, 1.0}) {
        const double rate = kPacketsPerChannel / dwell;
        std::vector<double> added_ms, device_err, window_err;
        int failed = 0;
        for (int i = 0; i < runs; ++i) {
            const Sweep s = runOnce(dwell, rate);
            if (!s.ok) {
                std::printf("%-6.2f run %d failed\n", dwell, i);
                continue;
            }
            added_ms.push_back((s.swept_s - kChannels * dwell) / kChannels * 1000.0);
            failed += s.failed;
            for (size_t c = 0; c < s.device_s.size(); ++c) {
                device_err.push_back(100.0 * (s.device_s[c] - dwell) / dwell);
                window_err.push_back(100.0 * (s.window_s[c] - dwell) / dwell);
            }
        }
        if (added_ms.empty() || device_err.empty())
            continue;
        const auto [lo, hi] = std::minmax_element(device_err.begin(), device_err.end());
        const double added = mean(added_ms);
        added_within = added_within && added <= 20.0;
        means_within = means_within && std::abs(mean(device_err)) <= 0.2;
        std::printf("%-6.2f %5zu %7d %14.2f %12.4f %12.4f %12.4f %16.4f\n", dwell, added_ms.size(), failed, added, *lo,
                    mean(device_err), *hi, mean(window_err));
        std::fflush(stdout);
    }
    std::printf("time added per channel at most 20 ms: %s; device window within 0.2 %% of D on average: %s\n",
                added_within ? "yes" : "no", means_within ? "yes" : "no");
    return 0;
}
