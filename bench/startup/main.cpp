// Time from process start to the loaded main window, without the wait dialog's minimum display time.
// The parent starts itself as a child several times (a fresh process each run) and prints the figures.
#include "gol.h"
#include "main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace {
int runChild(int argc, char* argv[]) {
    QApplication app(argc, argv);
    gol::init(&app);
    MainWindow window;
    window.setMinimumWaitTime(0);
    QObject::connect(&window, &MainWindow::loaded, &app, [&](bool ok) {
        std::printf("%s\n", ok ? "loaded" : "failed");
        std::fflush(stdout);
        window.close();
    });
    window.show();
    return app.exec();
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return runChild(argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    QTemporaryDir cwd;
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.setWorkingDirectory(cwd.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains("DISPLAY") && !env.contains("QT_QPA_PLATFORM"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        // The figure ends when the child reports the loaded window, not when it has exited.
        while (child.state() != QProcess::NotRunning && !child.canReadLine())
            child.waitForReadyRead(5000);
        const double ms = timer.nsecsElapsed() / 1e6;
        const QByteArray line = child.readLine().trimmed();
        child.waitForFinished(10000);
        if (line != "loaded") {
            std::fprintf(stderr, "run %d: start-up failed (%s)\n", i + 1, line.constData());
            return 1;
        }
        times << ms;
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    std::printf("startup to loaded main window over %d runs: min %.1f ms, median %.1f ms, mean %.1f ms, max %.1f ms\n",
                runs, times.first(), times[times.size() / 2], sum / times.size(), times.last());
    return 0;
}
