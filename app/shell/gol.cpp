/*
 * Defines the process-wide service pointers, which stay null until gol::init sets them, plus two
 * small helpers. str returns empty text while no language service exists.
 */
#include "gol.h"
#include "language_ctrl.h"

namespace gol {
MainServices* main_dlg = nullptr;
shell::ProcessLauncher* launcher = nullptr;
Function* fun = nullptr;
Version* version = nullptr;
ResControl* res = nullptr;
LanguageControl* language = nullptr;
FaceConfig* face_cfg = nullptr;
Programs* dfu_pgs = nullptr;
SerialPortFind* port_find = nullptr;
Vemo52xPackControl* pack = nullptr;
Vemo52xListControl* chip = nullptr;

QString str(const char* key) {
    return language ? language->getStr(QLatin1String(key)) : QString();
}

const char* settingsFileName() {
    return "vemo52xToolBox.temp";
}
} // namespace gol
