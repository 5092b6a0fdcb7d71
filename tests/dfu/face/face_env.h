#pragma once

#include "byte_pattern.h"

// What the download face and its dialog need around them in a test: the shared services, a main window
// stand-in that answers every box at once, and small file helpers.

#include "face_config.h"
#include "fun.h"
#include "gol.h"
#include "language_ctrl.h"
#include "main_services.h"
#include "programs.h"
#include "res_ctrl.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QTextDocument>

#include <vector>

/// Records the status texts and boxes; answers each box with `answer` and runs its callback at once,
/// as the main window does for a request from its own thread.
class FakeMain : public MainServices {
public:
    struct Box {
        QString title, text;
        int mode = 0;
        int icon = 0;
        QString meg;
    };

    void setUpdatedView() override {}
    void setStatusView(const QString& text) override { statuses << text; }
    bool setMessageBoxView(const QString& title, const QString& text, int mode, int icon, const QString& meg,
                           const MessageCall& call, QWidget*) override {
        boxes.push_back({title, text, mode, icon, meg});
        if (call.callback)
            call.callback(answer, call.extra);
        return answer;
    }
    void setSelectChildFace(int) override {}

    std::vector<Box> boxes;
    QStringList statuses;
    bool answer = true;
};

/// Rich text as it reads on the screen.
inline QString plain(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

/// The shared services once per test program, English texts.
inline FakeMain* setUpServices() {
    static FakeMain* main = nullptr;
    if (main)
        return main;
    gol::language = new LanguageControl;
    gol::language->load();
    gol::language->setMode(1);
    gol::fun = new Function;
    gol::res = new ResControl;
    gol::face_cfg = new FaceConfig;
    gol::dfu_pgs = new Programs(0, 0x7F000);
    main = new FakeMain;
    gol::main_dlg = main;
    return main;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray pattern(int n, int variant = 0) { return bytePattern(n, variant); }
