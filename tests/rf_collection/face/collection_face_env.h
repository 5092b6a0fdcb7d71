#pragma once

// What the collection face needs around it in a test or demo: the shared services (English texts), a
// stand-in for the main window, and the simulated board listed as a serial port.

#include "face_config.h"
#include "face_services.h"
#include "fake_launcher.h"
#include "fake_main_services.h"
#include "fun.h"
#include "language_ctrl.h"
#include "res_ctrl.h"
#include "rf_signal_collection_dlg.h"
#include "rssi_board_serial.h"
#include "serial_port_find.h"

#include <memory>

struct CollectionFaceEnv {
    CollectionFaceEnv() {
        language.load();
        language.setMode(1);
    }
    ~CollectionFaceEnv() { unplugBoard(); }

    /// Starts the board, lists it and makes it the stored port.
    bool plugBoard() {
        board = sim::RssiBoardSerial::start();
        if (!board)
            return false;
        SerialPortFind::registerPort(board->portPath(), QStringLiteral("Simulated RSSI receiver board"));
        cfg.setConfig(QStringLiteral("scol_port"), board->portPath().toStdString());
        return true;
    }
    void unplugBoard() {
        if (!board)
            return;
        SerialPortFind::unregisterPort(board->portPath());
        board.reset();
    }

    FaceServices services() { return FaceServices{main, cfg, language, fun, res}; }
    /// A face as the window builds it: configuration, first view, texts.
    std::unique_ptr<RfSignalCollectionDlg> makeFace() {
        auto face = std::make_unique<RfSignalCollectionDlg>(services(), find);
        face->initFaceConfig();
        face->initFaceView(true);
        face->reflashView();
        face->resize(1000, 640);
        return face;
    }

    FakeMainServices main;
    FaceConfig cfg;
    LanguageControl language;
    /// What the face's file dialogs answer; none: they are cancelled.
    Function::FileDialogAnswerer dialogs;
    FakeLauncher launcher; ///< nothing a face test does starts a real program
    Function fun{launcher, [this](const Function::FileDialogRequest& r) { return dialogs ? dialogs(r) : QString(); }};
    ResControl res;
    SerialPortFind find;
    std::unique_ptr<sim::RssiBoardSerial> board;
};
