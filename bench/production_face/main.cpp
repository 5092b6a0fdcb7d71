// The production face with four fixtures streaming on a simulated line: how long one frame of the face takes
// (what the window paints when its content changed, and a full repaint as after being uncovered), and how
// long the event loop goes without turning after the window's first showing (what an operator feels as a
// stuck window). Three lines: as it is; a record folder whose every flush takes 200 ms (a slow or network
// disk); a database that accepts connections and never answers. At the end each says whether every record
// the face showed is on the disk.
//
//   bench_production_face [seconds, default 20] [plain|slow-disk|silent-database|all, default all]
//
// Run offscreen (QT_QPA_PLATFORM=offscreen) or on a display; the figures are the window thread's own.
#include "durable_append.h"
#include "face_config.h"
#include "face_services.h"
#include "fun.h"
#include "language_ctrl.h"
#include "main_services.h"
#include "production_demo.h"
#include "production_face.h"
#include "res_ctrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

/// Times every frame the window system asks of one window: its update request, painted and flushed.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    QObject* watched = nullptr;
    std::vector<double> frames_ms;
    /// Where the frames go: paint time by widget class, and the slowest single paint (full repaints aside).
    std::map<QString, std::pair<double, double>> paints_ms;
    /// What held the loop longest: the slowest events handled at the top, by receiver class and event type.
    std::map<QString, double> slowest_ms;
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth == 0) {
            ++m_depth;
            QElapsedTimer t;
            t.start();
            const bool done = notifyTimed(receiver, event);
            const double ms = t.nsecsElapsed() / 1e6;
            --m_depth;
            if (ms >= 4.0) {
                double& worst = slowest_ms[QStringLiteral("%1/%2")
                                               .arg(QString::fromLatin1(receiver->metaObject()->className()))
                                               .arg(int(event->type()))];
                worst = std::max(worst, ms);
            }
            return done;
        }
        return notifyTimed(receiver, event);
    }

private:
    bool notifyTimed(QObject* receiver, QEvent* event) {
        if (event->type() == QEvent::Paint && m_in_frame) {
            QElapsedTimer t;
            t.start();
            const bool done = QApplication::notify(receiver, event);
            auto& [sum, max] = paints_ms[QString::fromLatin1(receiver->metaObject()->className())];
            const double ms = t.nsecsElapsed() / 1e6;
            sum += ms;
            max = std::max(max, ms);
            return done;
        }
        if (receiver != watched || event->type() != QEvent::UpdateRequest)
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        m_in_frame = true;
        const bool done = QApplication::notify(receiver, event);
        m_in_frame = false;
        frames_ms.push_back(t.nsecsElapsed() / 1e6);
        return done;
    }

    bool m_in_frame = false;
    int m_depth = 0;
};

class QuietWindow : public MainServices {
public:
    void setUpdatedView() override {}
    void setStatusView(const QString&) override {}
    bool setMessageBoxView(const QString&, const QString&, int, int, const QString&, const MessageCall&,
                           QWidget*) override {
        return false;
    }
    void setSelectChildFace(int) override {}
};

struct Figures {
    double mean = 0, p95 = 0, p99 = 0, max = 0;
    size_t count = 0;
};

Figures figuresOf(std::vector<double> v) {
    Figures f;
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    f.count = v.size();
    f.mean = sum / static_cast<double>(v.size());
    f.p95 = v[v.size() * 95 / 100];
    f.p99 = v[v.size() * 99 / 100];
    f.max = v.back();
    return f;
}

/// A database server that takes every connection and never says a word (a half-dead host, a firewall).
class SilentServer : public QTcpServer {
public:
    SilentServer() { listen(QHostAddress::LocalHost); }

protected:
    void incomingConnection(qintptr fd) override {
        auto* s = new QTcpSocket(this);
        s->setSocketDescriptor(fd);
    }
};

/// The demo's plan with `database` in it, beside the original.
QString planWithDatabase(const QString& plan, const QString& database) {
    QFile in(plan);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject o = QJsonDocument::fromJson(in.readAll()).object();
    o.insert(QStringLiteral("database"), database);
    const QString path = plan + QStringLiteral(".db.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    out.write(QJsonDocument(o).toJson());
    return path;
}

int lines(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? static_cast<int>(f.readAll().count('\n')) : -1;
}

int run(TimedApp& app, const QString& scenario, double seconds) {
    const auto demo = ProductionDemo::start();
    if (!demo) {
        std::fprintf(stderr, "the simulated line did not start\n");
        return 1;
    }
    QString plan = demo->planPath();
    RecordJournal::Append append;
    SilentServer silent;
    if (scenario == QLatin1String("slow-disk")) {
        append = [](const QString& path, const QByteArray& data, QString* error) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return platform::DurableAppend::append(path, data, error);
        };
    } else if (scenario == QLatin1String("silent-database")) {
        plan = planWithDatabase(plan,
                                QStringLiteral("postgresql://station@127.0.0.1:%1/records").arg(silent.serverPort()));
    }
    QuietWindow window;
    FaceConfig cfg;
    LanguageControl language;
    language.load();
    language.setMode(1);
    shell::QtProcessLauncher launcher;
    Function fun(launcher);
    ResControl res;
    ProductionFace face(FaceServices{window, cfg, language, fun, res}, nullptr, StationRun::defaultLockDir(), append);
    face.initFaceConfig();
    face.initFaceView(true);
    face.resize(1280, 800);
    face.show();
    if (!face.openPlan(plan) || !face.startStation()) {
        std::fprintf(stderr, "the plan did not start: %s\n", qPrintable(face.message()));
        return 1;
    }

    app.watched = &face;
    app.frames_ms.clear();
    app.paints_ms.clear();
    app.slowest_ms.clear();
    // A full repaint twice a second besides (as when the window is uncovered): often enough for figures, rare
    // enough not to be what the loop's gaps measure. A 1 ms timer watches the loop turn once the window has
    // shown itself (its first frame and first full repaint lay out and draw everything once).
    std::vector<double> full_ms;
    std::vector<double> gaps_ms;
    QImage frame(face.size(), QImage::Format_ARGB32_Premultiplied);
    QTimer paint;
    paint.setTimerType(Qt::PreciseTimer);
    QObject::connect(&paint, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        face.render(&frame);
        full_ms.push_back(t.nsecsElapsed() / 1e6);
    });
    QElapsedTimer loop_clock;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (app.frames_ms.empty() || full_ms.empty())
            return;
        if (loop_clock.isValid())
            gaps_ms.push_back(loop_clock.nsecsElapsed() / 1e6);
        loop_clock.start();
    });
    paint.start(500);
    watch.start(1);
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    paint.stop();
    watch.stop();
    app.watched = nullptr;
    // Stop as the operator does, and wait for the run's end: its last records reach the disk first.
    QElapsedTimer stopping;
    stopping.start();
    face.abandonThen([&loop] { loop.quit(); });
    if (face.running())
        loop.exec();
    const double stop_ms = stopping.nsecsElapsed() / 1e6;
    const int records = face.recordsTable()->rowCount();
    const int on_disk = lines(face.setup()->journal->path());

    const Figures f = figuresOf(app.frames_ms);
    const Figures full = figuresOf(full_ms);
    const Figures g = figuresOf(gaps_ms);
    const auto over = std::count_if(gaps_ms.begin(), gaps_ms.end(), [](double x) { return x > 16.0; });
    std::printf("== %s: 4 fixtures streaming for %.0f s: %d units recorded (%.0f units/h)\n", qPrintable(scenario),
                seconds, records, records * 3600.0 / seconds);
    std::printf("frame   %zu frames  mean %.3f ms  p95 %.3f ms  p99 %.3f ms  max %.3f ms  (aim: p99 <= 2 ms)\n",
                f.count, f.mean, f.p95, f.p99, f.max);
    std::printf("full    %zu repaints mean %.3f ms  p95 %.3f ms  p99 %.3f ms  max %.3f ms\n", full.count, full.mean,
                full.p95, full.p99, full.max);
    std::printf("frames' paints by class (total ms, slowest ms):");
    for (const auto& [name, figures] : app.paints_ms)
        if (figures.first >= 1.0)
            std::printf("  %s %.0f/%.2f", qPrintable(name), figures.first, figures.second);
    std::printf("\n");
    std::printf("events holding the loop 4 ms or more (class/event type: slowest ms):");
    for (const auto& [what, ms] : app.slowest_ms)
        std::printf("  %s %.1f", qPrintable(what), ms);
    std::printf("\n");
    std::printf("loop    %zu turns   mean %.3f ms  p99 %.3f ms  max %.3f ms  gaps over 16 ms: %ld  (aim: none)\n",
                g.count, g.mean, g.p99, g.max, static_cast<long>(over));
    std::printf("end     stopped in %.0f ms; records shown %d, on the disk %d%s\n", stop_ms, records, on_disk,
                records == on_disk ? "" : "  (MISSING)");
    return records == on_disk ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    TimedApp app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 20.0;
    const QString which = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("all");
    const QStringList all{QStringLiteral("plain"), QStringLiteral("slow-disk"), QStringLiteral("silent-database")};
    if (seconds <= 0 || (which != QLatin1String("all") && !all.contains(which))) {
        std::fprintf(stderr, "usage: bench_production_face [seconds > 0] [plain|slow-disk|silent-database|all]\n");
        return 2;
    }
    int status = 0;
    for (const QString& scenario : all)
        if (which == QLatin1String("all") || which == scenario)
            status |= run(app, scenario, seconds);
    return status;
}
