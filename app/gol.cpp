/*
 * Defines the program-wide service pointers, each starting null, and the fixed name of the
 * settings file.
 */
#include "gol.h"

namespace gol {
MainServices* main_dlg = nullptr;
Function* fun = nullptr;
Version* version = nullptr;
ResControl* res = nullptr;
LanguageControl* language = nullptr;
FaceConfig* face_cfg = nullptr;
Programs* dfu_pgs = nullptr;
SerialPortFind* port_find = nullptr;
Vemo52xPackControl* pack = nullptr;
Vemo52xListControl* chip = nullptr;

const char* settingsFileName() { return "vemo52xToolBox.temp"; }
} // namespace gol
