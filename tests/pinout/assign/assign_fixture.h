#pragma once

#include "face_config.h"
#include "language_ctrl.h"
#include "pinout_fixture.h"
#include "pinout_model.h"
#include "vemo52x_list_ctrl.h"
#include "vemo52x_pack_ctrl.h"

#include <QTemporaryDir>
#include <memory>

/// A small chip family for the assignment tests.
///
/// QFN12 (pins 1 to 12 and the exposed pad 13):
///   1 VDD | 2 P0.01 I2C0_SCL | 3 P0.02 I2C0_SDA | 4 XC1 | 5 P0.03 UART0_TX PWM0_CH0 | 6 P0.04 UART0_RX
///   7 P0.05 UART0_RX UART0_TX | 8 NRST | 9 P0.06 UART0_TX I2C0_SDA | 10 P0.07 SWDIO (download pin, chosen
///   at start) | 11 ANT | 12 NC | 13 VSS_EP (group EP, which names no function)
/// SOP4: four plain pins without any group.
/// Chips: vemo5201 and vemo5202 share QFN12, vemo5203 is SOP4.
namespace assign_fixture {
using json = nlohmann::ordered_json;
using fixture::fun;
using fixture::pin;

inline json qfn12() {
    return fixture::pack("QFN12", 12, {3, 3, 3, 3},
                         {
                             pin({fun("VDD", "PWR")}),
                             pin({fun("P0.01"), fun("I2C0_SCL")}, {"P0", "I2C0"}),
                             pin({fun("P0.02"), fun("I2C0_SDA")}, {"P0", "I2C0"}),
                             pin({fun("XC1", "AI")}),
                             pin({fun("P0.03"), fun("UART0_TX", "O"), fun("PWM0_CH0", "O")}, {"P0", "UART0", "PWM0"}),
                             pin({fun("P0.04"), fun("UART0_RX", "I")}, {"P0", "UART0"}),
                             pin({fun("P0.05"), fun("UART0_RX", "I"), fun("UART0_TX", "O")}, {"P0", "UART0"}),
                             pin({fun("NRST", "I")}),
                             pin({fun("P0.06"), fun("UART0_TX", "O"), fun("I2C0_SDA")}, {"P0", "UART0", "I2C0"}),
                             pin({fun("P0.07"), fun("SWDIO")}, {"P0", "SWD"}),
                             pin({fun("ANT", "RF")}),
                             pin({fun("NC", "NC")}),
                             pin({fun("VSS_EP", "GND")}, {"EP"}),
                         });
}

inline json sop4() {
    return fixture::pack(
        "SOP4", 4, {2, 0, 2, 0},
        {pin({fun("VDD", "PWR")}), pin({fun("A1"), fun("B1")}), pin({fun("A2"), fun("B2")}), pin({fun("VSS", "GND")})});
}

inline json chips() {
    return json::array(
        {fixture::chip("vemo5201", "QFN12"), fixture::chip("vemo5202", "QFN12"), fixture::chip("vemo5203", "SOP4")});
}

/// The default selection of QFN12.
inline PinSels qfn12Default() {
    return {{{0, POW_PIN}}, {{-1, IO_PIN}}, {{-1, IO_PIN}}, {{0, XTL_PIN}}, {{-1, IO_PIN}},
            {{-1, IO_PIN}}, {{-1, IO_PIN}}, {{0, RST_PIN}}, {{-1, IO_PIN}}, {{1, IO_PIN}},
            {{0, ANT_PIN}}, {{0, NC_PIN}},  {{0, POW_PIN}}};
}

inline json toJson(const PinSels& sels) {
    json list = json::array();
    for (const PinSel& s : sels)
        list.push_back(json::array({s[0], s[1]}));
    return list;
}

/// The databases loaded from the fixture files, a settings store and an English text table.
struct Env {
    QTemporaryDir dir;
    Vemo52xPackControl pack{nullptr};
    Vemo52xListControl chip{nullptr};
    FaceConfig cfg;
    LanguageControl language;

    explicit Env(const json& packs = json::array({qfn12(), sop4()}), const json& chip_list = chips()) {
        language.load();
        language.setMode(1);
        const QString pack_path = dir.filePath("pack.json");
        const QString define_path = dir.filePath("define.json");
        const QString list_path = dir.filePath("list.json");
        if (!fixture::writeFile(pack_path, fixture::bytes(packs)) ||
            !fixture::writeFile(define_path, fixture::bytes(fixture::validDefine())) ||
            !fixture::writeFile(list_path, fixture::bytes(chip_list)))
            qFatal("cannot write the pinout fixture");
        if (!pack.load(pack_path, define_path) || !chip.load(list_path))
            qFatal("the pinout fixture does not load: %s%s", qPrintable(pack.lastError()),
                   qPrintable(chip.lastError()));
        pack.setNamePack(pinout_define::textOf(chip.getPack()));
    }
};
} // namespace assign_fixture
