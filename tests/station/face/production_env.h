#pragma once

// The production face with what it needs around it: the services (English texts), a stand-in for the main
// window, a station folder (image, plan, record file) and a simulated line of boards in this process.

#include "face_config.h"
#include "face_services.h"
#include "fake_launcher.h"
#include "fake_main_services.h"
#include "fun.h"
#include "hid_backend.h"
#include "language_ctrl.h"
#include "production_face.h"
#include "res_ctrl.h"
#include "simulated_line.h"
#include "station_env.h"
#include "virtual_hid.h"

#include <memory>

struct ProductionEnv {
    ProductionEnv() {
        language.load();
        language.setMode(1);
        // The command line run beside the face takes its locks here too: a folder of this test only.
        qputenv("XDG_RUNTIME_DIR", station.dir.path().toUtf8());
        platform::setHidBackend(platform::VirtualHidBackend::shared());
    }
    ~ProductionEnv() {
        face.reset(); // the run lets go of the devices before the line goes
        line.reset();
    }

    /// Boards arrive on `fixtures` fixtures; `special` as VEMO52X_SIM_LINE_BOARDS; a report interval in µs.
    void startLine(int boards, int fixtures, const QString& special, int report_us = 200) {
        station.setLine(boards, fixtures, special);
        station.env.insert(QStringLiteral("VEMO52X_SIM_REPORT_US"), QString::number(report_us));
        sim::SimulatedLine::Options o;
        o.boards = boards;
        o.fixtures = fixtures;
        QString why;
        sim::SimulatedLine::parseBoards(special, &o.special, &why);
        o.report_interval = std::chrono::microseconds(report_us);
        line = sim::SimulatedLine::start(o);
    }

    FaceServices services() { return FaceServices{main, cfg, language, fun, res}; }
    /// `append`: how the record file is written (the disk's own by default).
    ProductionFace& makeFace(RecordJournal::Append append = {}) {
        face = std::make_unique<ProductionFace>(services(), nullptr, station.dir.filePath(QStringLiteral("locks")),
                                                std::move(append));
        face->initFaceConfig();
        face->initFaceView(true);
        face->reflashView(); // shown
        face->resize(1000, 700);
        return *face;
    }

    Station station;
    FakeMainServices main;
    FaceConfig cfg;
    LanguageControl language;
    Function::FileDialogAnswerer dialogs;
    FakeLauncher launcher; ///< nothing the face does starts a real program
    Function fun{launcher, [this](const Function::FileDialogRequest& r) { return dialogs ? dialogs(r) : QString(); }};
    ResControl res;
    std::unique_ptr<sim::SimulatedLine> line;
    std::unique_ptr<ProductionFace> face;
};
