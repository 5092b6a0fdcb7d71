#include "face_config.h"
#include "fun.h"
#include "gol.h"
#include "language_ctrl.h"
#include "pinout_define.h"
#include "process_launcher.h"
#include "programs.h"
#include "res_ctrl.h"
#include "serial_port_find.h"
#include "service_host.h"
#include "vemo52x_list_ctrl.h"
#include "vemo52x_pack_ctrl.h"
#include "version.h"

#include <QMutex>
#include <optional>

namespace gol {

namespace {
/// The integer value of a setting, or nothing when it holds another shape (text, float, bool, list).
std::optional<long long> integerSetting(const char* key) {
    const auto v = face_cfg->value(QString::fromLatin1(key));
    if (v.is_number_unsigned())
        return v.get<unsigned long long>() > 0x7fffffffULL ? -1LL : static_cast<long long>(v.get<unsigned long long>());
    if (v.is_number_integer())
        return v.get<long long>();
    return std::nullopt;
}
} // namespace

namespace {
QMutex g_error_mutex;
QString g_load_error;
void setLoadError(const QString& text) {
    QMutexLocker lock(&g_error_mutex);
    g_load_error = text;
}
} // namespace

QString loadErrorText() {
    QMutexLocker lock(&g_error_mutex);
    return g_load_error;
}

void init(QApplication*) {
    if (version)
        return;
    // Later services take earlier ones as arguments, so the order is fixed.
    launcher = new shell::QtProcessLauncher();
    fun = new Function(*launcher);
    version = new Version(service_host::current());
    res = new ResControl();
    language = new LanguageControl();
    face_cfg = new FaceConfig();
    dfu_pgs = new Programs(0, 8384512);
    port_find = new SerialPortFind();
    pack = new Vemo52xPackControl(res);
    chip = new Vemo52xListControl(res);
}

int dfuAreaSize() {
    // Only the integers 0 and 2 pick the small and large areas; anything else is the middle size.
    const auto choice = integerSetting("dfu_size");
    if (choice == 0)
        return 258048;
    if (choice == 2)
        return 1044480;
    return 520192;
}

bool loadDfuPgs() {
    dfu_pgs->setParam(QStringLiteral("size"), dfuAreaSize());
    // Files that are gone, broken or out of the area are skipped; the rest come back in table order.
    dfu_pgs->setDictToProgram(Programs::json{{"file", face_cfg->getList(QStringLiteral("dfu_pgs"))}});
    return true;
}

bool loadPinout() {
    const bool ok = pinout_define::loadPinout(*pack, *chip);
    if (!ok)
        setLoadError(!pack->lastError().isEmpty() ? pack->lastError() : chip->lastError());
    return ok;
}

bool loadPinoutCfg() {
    return pinout_define::loadPinoutCfg(*chip, *pack, *face_cfg);
}

bool loadDatas() {
    setLoadError(QString());
    if (const auto mode = integerSetting("language"); mode && (*mode == 0 || *mode == 1))
        language->setMode(static_cast<int>(*mode));
    loadDfuPgs();
    const bool loaded = loadPinout();
    if (!loaded)
        return false;
    loadPinoutCfg();
    return loaded;
}

} // namespace gol
