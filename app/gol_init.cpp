#include "gol.h"
#include "face_config.h"
#include "language_ctrl.h"
#include "res_ctrl.h"
#include "version.h"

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

void init(QApplication*) {
    if (version)
        return;
    // Later services take earlier ones as arguments, so the order is fixed.
    version = new Version();
    res = new ResControl();
    language = new LanguageControl();
    face_cfg = new FaceConfig();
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

bool loadDfuPgs() { return true; }

bool loadPinout() { return true; }

bool loadPinoutCfg() { return true; }

bool loadDatas() {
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
