#pragma once

#include "config_data.h"
#include "gpio_param_table.h"
#include "pin_groups.h"
#include "pin_sel_list.h"

#include <QString>

class FaceConfig;
class LanguageControl;
class Vemo52xListControl;
class Vemo52xPackControl;

/// Everything the pinout page knows apart from its widgets: the current chip, the pin selection with its
/// rules, the peripheral groups, the parameter table and what the configuration pane shows. Each part is
/// mirrored in the settings at every change (`pout_chip`, `pout_sel`, `pout_param`).
class PinoutModel {
public:
    using json = nlohmann::ordered_json;

    PinoutModel(Vemo52xPackControl& pack, Vemo52xListControl& chip, FaceConfig& cfg, const LanguageControl& language);

    /// Reads `pout_chip`; when it names another chip than the current one, that chip and its package
    /// become current.
    void initFaceConfig();
    /// The data of the page's view set-up: stored selection over the default, groups, the parameter table
    /// with the stored one, and the configuration data of the first group.
    void initData();
    /// Chip change to position `idx` of the chip list: the chip and its package become current, the
    /// default selection and a fresh parameter table are stored, groups and the configuration data follow.
    /// False, and nothing changes, when `idx` names the current display name or no chip.
    bool setChip(int idx);

    /// Choice from the mode tree or the pin menu; see PinSelList.
    PinSelList::Change choose(int num, const QString& fun_name);
    /// Clears pin `num` (reset state; a pin that is no IO pin keeps its function) and recomputes the tree
    /// states.
    void clear(int num);
    /// Makes group `idx` current and recomputes the configuration data; false when nothing changed.
    bool chooseGroup(int idx);
    /// The configuration data of the current group, recomputed in the present interface language.
    void reflashConfigData();

    const QString& chipName() const { return m_chip_name; }
    /// The current chip's bare name, as the drawing shows it.
    QString bareChipName() const;
    const json& currentPack() const;

    PinSelList& sels() { return m_sels; }
    const PinSelList& sels() const { return m_sels; }
    PinGroups& groups() { return m_groups; }
    const PinGroups& groups() const { return m_groups; }
    GpioParamTable& params() { return m_params; }
    const GpioParamTable& params() const { return m_params; }
    ConfigData& config() { return m_config; }
    const ConfigData& config() const { return m_config; }
    Vemo52xPackControl& pack() { return m_pack; }
    const Vemo52xPackControl& pack() const { return m_pack; }
    Vemo52xListControl& chips() { return m_chip; }
    const Vemo52xListControl& chips() const { return m_chip; }
    bool english() const;

private:
    Vemo52xPackControl& m_pack;
    Vemo52xListControl& m_chip;
    FaceConfig& m_cfg;
    const LanguageControl& m_language;
    QString m_chip_name;
    PinSelList m_sels;
    PinGroups m_groups;
    GpioParamTable m_params;
    ConfigData m_config;
};
