#include "gol.h"
#include "main_window.h"
#include "quit_on_signal.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);

    gol::init(&app);

    // --simulate brings up the built-in simulated devices next to real ones.
    const bool simulate = app.arguments().contains(QStringLiteral("--simulate"));
    Q_UNUSED(simulate);

    MainWindow window;
    QuitOnSignal quit;
    QObject::connect(&quit, &QuitOnSignal::quitRequested, &window, [&window](int) { window.close(); });
    window.show();
    return app.exec();
}
