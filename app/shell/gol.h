#pragma once

#include <QString>

class QApplication;
class MainServices;
class Function;
class Version;
class ResControl;
class LanguageControl;
class FaceConfig;
class Programs;
class SerialPortFind;
class Vemo52xPackControl;
class Vemo52xListControl;
namespace shell {
class ProcessLauncher;
}

/// The process-wide context: one instance of each shared service, created by init() in this order and
/// kept for the whole life of the process (never deleted, so detached workers never see them go).
namespace gol {
extern MainServices* main_dlg;           ///< the main window once the start-up load succeeded; null before
extern shell::ProcessLauncher* launcher; ///< the system's launcher: every program started goes through it
extern Function* fun;
extern Version* version;
extern ResControl* res;
extern LanguageControl* language;
extern FaceConfig* face_cfg;
extern Programs* dfu_pgs;
extern SerialPortFind* port_find;
extern Vemo52xPackControl* pack;
extern Vemo52xListControl* chip;

/// Creates the services in table order; calling it again does nothing. `app` is ignored.
void init(QApplication* app = nullptr);
/// The start-up loader: language mode, program set, pinout databases, stored chip. Runs on a worker.
bool loadDatas();
bool loadDfuPgs();
bool loadPinout();
bool loadPinoutCfg();
/// Program-area size in bytes for the stored `dfu_size` choice.
int dfuAreaSize();

/// The text of `key` in the current language; empty text for an unknown key or before the context exists.
/// Safe from workers: the table is read-only after the start-up load.
QString str(const char* key);
/// What made the last start-up load fail (a data file and the key at fault), or empty text.
QString loadErrorText();
/// Name of the settings file in the current working directory.
const char* settingsFileName();
} // namespace gol
