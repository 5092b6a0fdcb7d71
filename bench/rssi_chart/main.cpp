// Time per frame of the RSSI chart, and how long the window's event loop is held while the simulated
// board streams at its fastest pace. Run offscreen:
//   QT_QPA_PLATFORM=offscreen bench_rssi_chart [seconds per streaming case]

#include "face_config.h"
#include "face_services.h"
#include "fun.h"
#include "language_ctrl.h"
#include "main_services.h"
#include "res_ctrl.h"
#include "rf_rssi_collection_ctrl.h"
#include "rf_rssi_paint_widget.h"
#include "rf_signal_collection_dlg.h"
#include "rssi_board_serial.h"
#include "serial_port_find.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace {
/// CPU time of this thread in milliseconds: what the chart costs, whatever else the machine runs.
double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds become milliseconds, e.g. 2 s and 500 000 ns give 2000.5 ms.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Each service ignores its call and the message box request answers false, so the face can be
// built with no real main window behind it.
class QuietMain : public MainServices {
public:
    void setUpdatedView() override {}
    void setStatusView(const QString&) override {}
    bool setMessageBoxView(const QString&, const QString&, int, int, const QString&, const MessageCall&,
                           QWidget*) override {
        return false;
    }
    void setSelectChildFace(int) override {}
};

// Counts the paint events of the object it filters and returns false, so each paint still reaches
// the widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Fills the chart with 100 random scans, times one full repaint, then times 300 partial repaints
// of the plot, each after one more scan, in wall and thread CPU time.
void frameTime(const LanguageControl& texts, QSize size) {
    // A window of its own: repaint() paints into the window's buffer at once, as a scan does on screen.
    RfRssiPaint chart(texts);
    chart.resize(size);
    chart.initData({-110, -20, 0, 39, 100});
    chart.show();
    QCoreApplication::processEvents();
    // A fixed seed gives every run the same scans, so figures from different runs compare.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> dbm(-100, -30);
    auto scan = [&] {
        QVector<int> v(40);
        for (int& x : v)
            x = dbm(gen);
        return v;
    };
    // The chart holds 100 scans before any frame is timed.
    for (int i = 0; i < 100; ++i)
        chart.addOnceRssiDatas(scan());
    QElapsedTimer t;
    t.start();
    chart.repaint(); // the first frame also draws the axes once
    const double first_ms = t.nsecsElapsed() / 1e6;
    const int frames = 300;
    std::vector<double> ms, cpu;
    for (int i = 0; i < frames; ++i) {
        chart.addOnceRssiDatas(scan());
        // What a scan repaints: the plot (the axes and legend are kept).
        const QRect plot = RfRssiPaintLayout::frameFor(size.width(), size.height()).adjusted(0, 0, 1, 1);
        const double c0 = threadMs();
        t.restart();
        chart.repaint(plot);
        ms.push_back(t.nsecsElapsed() / 1e6);
        cpu.push_back(threadMs() - c0);
    }
    // Sorted so that index frames / 2 (150) is the median and frames * 95 / 100 (285) the 95th
    // percentile.
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    double sum = 0, cpu_sum = 0;
    for (double x : ms)
        sum += x;
    for (double x : cpu)
        cpu_sum += x;
    std::printf("%4d x %-4d  first %6.2f ms   wall: mean %6.3f median %6.3f p95 %6.3f ms   cpu: mean %6.3f "
                "median %6.3f ms\n",
                size.width(), size.height(), first_ms, sum / frames, ms[frames / 2], ms[frames * 95 / 100],
                cpu_sum / frames, cpu[frames / 2]);
}

// Starts a simulated board, builds the face on its port, starts streaming, and for `seconds` after
// a 300 ms warm-up records the longest gap between 1 ms timer ticks, the chart's paints and the
// board's reports.
void streaming(const FaceServices& services, SerialPortFind& find, const char* name, int start, int end, int scan_time,
               double seconds) {
    auto board = sim::RssiBoardSerial::start();
    SerialPortFind::registerPort(board->portPath(), QStringLiteral("Simulated RSSI receiver board"));
    // Written before the face is built and before initFaceConfig runs.
    services.cfg.setConfig({{"scol_port", board->portPath().toStdString()},
                            {"scol_cn_sidx", start},
                            {"scol_cn_eidx", end},
                            {"scol_scan_t", scan_time},
                            {"scol_max_n", 100}});
    RfSignalCollectionDlg face(services, find);
    face.initFaceConfig();
    face.initFaceView(true);
    face.reflashView();
    face.resize(1180, 680);
    face.show();
    PaintCounter counter;
    // Paints are counted from here on, so paints / elapsed includes the 300 ms warm-up.
    face.chart()->installEventFilter(&counter);
    face.openButton()->click();
    face.startButton()->click();

    QElapsedTimer since;
    qint64 worst = 0;
    // Each timeout records the time since the previous tick; a paint that holds the loop for 12 ms
    // shows as a gap of about 12 ms.
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, since.nsecsElapsed());
        since.restart();
    });
    QEventLoop loop;
    // The gap is reset at 300 ms so that the start exchange is not counted; the loop quits at 300
    // + seconds * 1000 ms, which is 5300 ms for 5 s.
    QTimer::singleShot(300, &loop, [&] { // past the start exchange
        since.start();
        worst = 0;
        tick.start();
    });
    // Taken before the loop starts, like the wall clock, so both the board rate and the paint rate
    // are averaged over the warm-up too.
    const int sent0 = board->engine().reportsSent();
    QTimer::singleShot(static_cast<int>(300 + seconds * 1000), &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    loop.exec();
    tick.stop();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const int sent = board->engine().reportsSent() - sent0;
    // The start and open buttons are clicked again in the reverse order before the port is
    // unregistered.
    face.startButton()->click();
    std::printf("%-26s board %7.1f scans/s   paints %6.1f /s   longest event-loop gap %6.2f ms\n", name, sent / elapsed,
                counter.paints / elapsed, worst / 1e6);
    face.openButton()->click();
    SerialPortFind::unregisterPort(board->portPath());
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Without an argument each streaming case lasts 5 s.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    LanguageControl language;
    language.load();
    language.setMode(1);
    std::printf("Chart, 40 channels, 100 kept scans, offscreen:\n");
    frameTime(language, QSize(800, 500));
    frameTime(language, QSize(1920, 1080));

    QuietMain main;
    FaceConfig cfg;
    shell::QtProcessLauncher launcher;
    Function fun(launcher);
    ResControl res;
    SerialPortFind find;
    const FaceServices services{main, cfg, language, fun, res};
    std::printf("\nFace streaming from the simulated board (%.0f s each):\n", seconds);
    streaming(services, find, "12 alone, 1 ms (fastest)", 12, 12, 1, seconds);
    streaming(services, find, "0..39, 1 ms", 0, 39, 1, seconds);
    return 0;
}
