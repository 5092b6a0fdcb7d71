// Plays an installed old program for the end-to-end update test: in its working folder, it checks the
// version service, answers every box with Yes, and on closing writes its settings where the window
// would. Arguments: service URL, public key line, the old program's path. Prints the boxes asked.

#include "update_box.h"
#include "update_face.h"
#include "update_fixture.h"

#include "process_launcher.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
using update_fixture::readAll;
using update_fixture::writeFile;

const QString kSettings = QStringLiteral("vemo52xToolBox.temp");

/// Saves the settings on close, as the main window does.
class Window : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override {
        writeFile(kSettings, m_settings);
        QWidget::closeEvent(event);
    }

public:
    QByteArray m_settings = "carried: " + readAll(kSettings);
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    QString asked;
    Window window;
    window.show();
    UpdateFace::Setup setup;
    setup.answer_box = [&](const UpdateBox& box) {
        asked += QLatin1Char(box.id);
        return true;
    };
    setup.params = {1, QStringLiteral("vemo52xToolBox"), 4000, args[1]};
    setup.self = {2, args[3], false, QStringLiteral("vemo52xToolBox.install")};
    setup.public_key = args[2];
    setup.save_settings = [&](const QString& folder) {
        return writeFile(QDir(folder).filePath(kSettings), window.m_settings);
    };
    int rc = 0;
    shell::QtProcessLauncher launcher;
    {
        UpdateFace face(window, launcher, setup);
        face.startCheckVersion();
        // An update that never ends the program is a failure of the test, not a hang.
        QTimer::singleShot(60000, &app, [&] {
            rc = 3;
            app.quit();
        });
        app.exec();
    }
    std::printf("%s\n", asked.toLatin1().constData());
    return rc;
}
