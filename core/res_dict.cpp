/*
 * Holds two fixed tables that turn a resource key into a file name: icons under res/image and data
 * files under res/file. Each table is built on its first call as a function-local static, so
 * construction happens once and is thread-safe, and every caller shares the same vector for the
 * rest of the program.
 */
#include "res_dict.h"

namespace res_dict {

const std::vector<std::pair<QString, QString>>& iconNames() {
    // Keys are matched exactly and in order by lookup() in res_ctrl.cpp, so a repeated key would
    // be hidden by its first entry.
    static const std::vector<std::pair<QString, QString>> table = {
        {"select", "select.ico"},
        {"unselect", "unselect.ico"},
        {"sel", "sel.ico"},
        {"blank", "blank.ico"},
        {"language", "language.ico"},
        {"help", "help_file.ico"},
        {"chip", "chip.ico"},
        {"program", "program.ico"},
        {"file", "file.ico"},
        {"efile", "edit_file.ico"},
        {"load", "load.ico"},
        {"reload", "reload.ico"},
        {"save_cfg", "save_cfg.ico"},
        {"remove", "remove.ico"},
        {"setting", "setting.ico"},
        {"param", "param.ico"},
        {"start", "start.ico"},
        {"run", "run.ico"},
        {"rf_test", "rf_test.ico"},
        {"dfu", "dfu.ico"},
        {"amp", "amp.ico"},
        {"left_rota", "left_rota.ico"},
        {"right_rota", "right_rota.ico"},
        {"narrow", "narrow.ico"},
        {"suitable", "suitable.ico"},
        {"prohibit", "prohibit.ico"},
        {"corvane", "corvane.png"},
        {"pdf", "pdf_file.ico"},
        {"dfile", "data_file.ico"},
        {"warn", "warn.ico"},
        {"rssi", "rssi.ico"},
        {"production", "production.ico"},
        {"logo", "logo.ico"},
    };
    return table;
}

const std::vector<std::pair<QString, QString>>& fileNames() {
    // fromUtf8 is used because this name holds non-ASCII characters.
    static const std::vector<std::pair<QString, QString>> table = {
        {"cn_doc", QString::fromUtf8("vemo52x 工具箱工具用户指南.pdf")},
        {"en_doc", "vemo52x tool box user's guide.pdf"},
        {"chip_pack", "vemo52x_pack.json"},
        {"chip_list", "vemo52x_list.json"},
        {"chip_define", "vemo52x_pin_define.json"},
    };
    return table;
}

} // namespace res_dict
