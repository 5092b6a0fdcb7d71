#pragma once

// What the download face and its dialog need around them in a test: their own services (English texts,
// a stand-in for the main window that answers every box at once) and the program set they work on.

#include "byte_pattern.h"
#include "face_config.h"
#include "face_services.h"
#include "fake_launcher.h"
#include "fake_main_services.h"
#include "fun.h"
#include "hex_text.h"
#include "language_ctrl.h"
#include "programs.h"
#include "res_ctrl.h"
#include "test_text.h"

struct FaceFixture {
    FaceFixture() {
        language.load();
        language.setMode(1);
    }

    FakeMainServices main;
    FaceConfig cfg;
    LanguageControl language;
    /// What the face's file dialogs answer; none: they are cancelled.
    Function::FileDialogAnswerer dialogs;
    FakeLauncher launcher; ///< nothing a face test does starts a real program
    Function fun{launcher, [this](const Function::FileDialogRequest& r) { return dialogs ? dialogs(r) : QString(); }};
    ResControl res;
    Programs pgs{0, 0x7F000};
    FaceServices services{main, cfg, language, fun, res};
};

using hex_text::writeFile;
inline QByteArray pattern(int n, int variant = 0) {
    return bytePattern(n, variant);
}
