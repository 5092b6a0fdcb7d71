// The collection face against the simulated board, for people and screenshots.
//   rf_collection_face_demo [--cn] [--range START END] [--scan-time K] [--idle] [--size W H] [--shot FILE --after MS]

#include "collection_face_env.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

// Plugs the simulated board in before the face is built, so it is listed and stored as the port
// the face starts with; without the board the demo exits with 1.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    CollectionFaceEnv env;
    if (!env.plugBoard())
        return 1;
    const QStringList args = app.arguments();
    // Returns the argument after the flag `name`, or `fallback` when the flag is absent or is the
    // last argument; e.g. a trailing `--after` with nothing behind it gives 3000.
    auto value = [&](const char* name, const QString& fallback) {
        const int i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    if (args.contains(QStringLiteral("--cn")))
        env.language.setMode(0);
    const int i = args.indexOf(QStringLiteral("--range"));
    // Both indices must follow `--range`; with only one number after it the stored channel range
    // is left as it is.
    if (i >= 0 && i + 2 < args.size())
        env.cfg.setConfig({{"scol_cn_sidx", args.at(i + 1).toInt()}, {"scol_cn_eidx", args.at(i + 2).toInt()}});
    // The scan time is always written: 1 unless `--scan-time` gives another.
    env.cfg.setConfig(QStringLiteral("scol_scan_t"), value("--scan-time", QStringLiteral("1")).toInt());
    auto face = env.makeFace();
    face->setWindowTitle(QStringLiteral("RF signal collection (simulated board)"));
    const int s = args.indexOf(QStringLiteral("--size"));
    face->resize(s >= 0 && s + 2 < args.size() ? QSize(args.at(s + 1).toInt(), args.at(s + 2).toInt())
                                               : QSize(1180, 680));
    face->show();
    // Unless `--idle`, the demo opens the port and starts collecting by clicking the buttons.
    if (!args.contains(QStringLiteral("--idle"))) {
        face->openButton()->click();
        face->startButton()->click();
    }
    const QString shot = value("--shot", QString());
    if (!shot.isEmpty()) {
        // After the delay the face is grabbed into the chosen file and the event loop ends, so
        // `exec` returns.
        QTimer::singleShot(value("--after", QStringLiteral("3000")).toInt(), &app, [&] {
            face->grab().save(shot);
            app.quit();
        });
    }
    return app.exec();
}
