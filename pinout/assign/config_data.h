#pragma once

#include "gpio_param_table.h"

#include <QString>
#include <vector>

class PinGroups;
class PinSelList;

/// Check state of a mode-tree row.
enum CheckState {
    Uncheck = 0, ///< the row's pin has no function chosen
    check = 1,   ///< the row's pin carries the row's function
    UnAllow = 2, ///< the row's pin carries another function
};

/// One mode-tree row: [function name, pin name, pin number, io type, explanation].
struct ModeRow {
    QString fun_name;
    QString pin_name;
    QString pin_num; ///< decimal text
    QString io_type;
    QString desc; ///< in the interface language of the moment the rows were computed

    int pin() const { return pin_num.toInt(); }
    bool operator==(const ModeRow& o) const {
        return fun_name == o.fun_name && pin_name == o.pin_name && pin_num == o.pin_num && io_type == o.io_type &&
               desc == o.desc;
    }
};

/// What the configuration pane shows for the current group: the mode-tree rows with their states, and
/// which of the group's parameter records are shown (those whose function its pin carries).
class ConfigData {
public:
    static constexpr int kRecordHeight = 50;
    static constexpr int kListMargin = 30;

    ConfigData(const PinGroups& groups, const PinSelList& sels, const GpioParamTable& params);

    /// Rows and states of the current group, explanations in English or Chinese; no record shown.
    void initData(bool english);
    /// Recomputes the states of the rows held.
    void reflashStates();
    /// Whether a pin of the rows held is among `pins`.
    bool hasAnyPin(const std::vector<int>& pins) const;

    const std::vector<ModeRow>& getConfigs() const { return m_rows; }
    const std::vector<CheckState>& getCheckStates() const { return m_states; }
    /// The group whose records are selected (the current group at the last initData).
    int groupIndex() const { return m_group; }

    /// Marks the shown records and returns the height the parameter panel needs (0 when none is shown).
    int checkGpioConfig();
    /// The shown records in order, with their current values.
    GpioParams shownRecords() const;

private:
    const PinGroups& m_groups;
    const PinSelList& m_sels;
    const GpioParamTable& m_params;
    int m_group = -1;
    std::vector<ModeRow> m_rows;
    std::vector<CheckState> m_states;
    std::vector<bool> m_shown;
};
