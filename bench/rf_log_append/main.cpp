// Fills the RF test face's test information log with 100 000 paragraphs the way a long production run
// does (queued fragments, events processed between batches, the page shown) and prints, at several log
// sizes, the mean cost of one appended fragment. The cost must not grow with the log.

#include "face_config.h"
#include "face_services.h"
#include "fun.h"
#include "language_ctrl.h"
#include "log_sink.h"
#include "main_services.h"
#include "markup.h"
#include "res_ctrl.h"
#include "rf_test_dlg.h"
#include "rf_test_log_ctrl.h"
#include "serial_port_find.h"
#include "ui_rf_test_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextStream>

#include <chrono>
#include <cstdio>

namespace {

/// The window's services, of which the page needs none here.
class QuietServices : public MainServices {
public:
    void setUpdatedView() override {}
    void setStatusView(const QString&) override {}
    bool setMessageBoxView(const QString&, const QString&, int, int, const QString&, const MessageCall&,
                           QWidget*) override {
        return false;
    }
    void setSelectChildFace(int) override {}
};

QString fragment(int i) {
    const QString stamp = rf_test::LogControl::timeStamp(std::chrono::system_clock::now());
    return Markup::getHtmlStr(stamp + QStringLiteral(" Send: 01 1E 20 03 13 25 00"), QColor(0, 0, 255)) +
           QStringLiteral("<br>") +
           Markup::getHtmlStr(QStringLiteral("LE Transmitter Test [v2] #") + QString::number(i)) +
           QStringLiteral("<br>") + Markup::getHtmlStr(QStringLiteral("Success"), QColor(0, 200, 0), 3, true);
}

/// Appends `count` fragments in batches of 100 (as a worker's bursts arrive), returns microseconds per fragment.
double appendBatch(RfTestDlg& face, int& next, int count) {
    QElapsedTimer t;
    t.start();
    for (int done = 0; done < count; done += 100) {
        for (int k = 0; k < 100; ++k)
            face.testLogSink().append(fragment(next++), false);
        QCoreApplication::processEvents();
    }
    return double(t.nsecsElapsed()) / 1000.0 / count;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QuietServices main_services;
    FaceConfig cfg;
    LanguageControl language;
    language.load();
    shell::QtProcessLauncher launcher;
    Function fun(launcher);
    ResControl res;
    SerialPortFind ports;
    RfTestDlg face(FaceServices{main_services, cfg, language, fun, res}, ports);
    face.resize(1000, 700);
    face.initFaceView(true);
    face.show();
    if (qEnvironmentVariableIsSet("BENCH_HIDDEN"))
        face.ui()->log_tab->setCurrentIndex(1);
    QCoreApplication::processEvents();

    const int checkpoints[] = {10, 1000, 10000, 30000, 60000, 100000, 200000};
    const int sample = 1000;
    int next = 0;
    std::printf("%10s %18s\n", "lines", "us per fragment");
    for (int target : checkpoints) {
        // Grow the log to the checkpoint without timing, then time the next `sample` fragments.
        while (next < target - 10) {
            const int n = qMin(1000, target - 10 - next);
            for (int k = 0; k < n; ++k)
                face.testLogSink().append(fragment(next++), false);
            QCoreApplication::processEvents();
        }
        const double us = appendBatch(face, next, sample);
        std::printf("%10d %18.1f\n", face.ui()->test_log_view->blockCount(), us);
        std::fflush(stdout);
    }
    return 0;
}
