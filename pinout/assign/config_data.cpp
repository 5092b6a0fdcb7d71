/*
 * Builds, for the group that PinGroups marks current, the mode-tree rows and their check states,
 * and decides which of that group's parameter records the pane shows. initData fixes the group
 * index and rows; reflashStates and checkGpioConfig later recompute states and shown flags for
 * that stored index, so they rely on an earlier initData.
 */
#include "config_data.h"
#include "pin_groups.h"
#include "pin_sel_list.h"

#include <algorithm>

ConfigData::ConfigData(const PinGroups& groups, const PinSelList& sels, const GpioParamTable& params)
    : m_groups(groups), m_sels(sels), m_params(params) {}

void ConfigData::initData(bool english) {
    m_group = m_groups.getGroupIndex();
    m_rows.clear();
    if (const GroupRows* rows = m_groups.getIndexGroupInfo(m_group)) {
        m_rows.reserve(rows->size());
        for (const GroupRow& r : *rows)
            m_rows.push_back(
                {r.fun_name, r.pin_name, QString::number(r.pin_num), r.io_type, english ? r.en_desc : r.cn_desc});
    }
    reflashStates();
    const GpioParams* params = m_params.group(m_group);
    // All flags false, so shownRecords returns nothing until checkGpioConfig runs.
    m_shown.assign(params ? params->size() : 0, false);
}

void ConfigData::reflashStates() {
    m_states.clear();
    // States are rebuilt from PinGroups' rows of the stored group, one per row in the same order
    // as m_rows; an unknown group leaves them empty.
    const GroupRows* rows = m_groups.getIndexGroupInfo(m_group);
    if (!rows)
        return;
    m_states.reserve(rows->size());
    for (const GroupRow& r : *rows) {
        switch (m_groups.checkGroupState(r)) {
        case PinGroups::Carries:
            m_states.push_back(check);
            break;
        case PinGroups::Taken:
            m_states.push_back(UnAllow);
            break;
        case PinGroups::Free:
            m_states.push_back(Uncheck);
            break;
        }
    }
}

bool ConfigData::hasAnyPin(const std::vector<int>& pins) const {
    return std::any_of(m_rows.begin(), m_rows.end(),
                       [&](const ModeRow& r) { return std::find(pins.begin(), pins.end(), r.pin()) != pins.end(); });
}

int ConfigData::checkGpioConfig() {
    const GpioParams* params = m_params.group(m_group);
    // With no record set the size is 0 and the loop never touches params.
    m_shown.assign(params ? params->size() : 0, false);
    int shown = 0;
    for (size_t i = 0; i < m_shown.size(); ++i) {
        const GpioParam& p = (*params)[i];
        m_shown[i] = m_sels.checkChipPinSelFun(p.pin_num, p.fun_name);
        shown += m_shown[i];
    }
    // Example: 3 shown records give 3 * 50 + 30 = 180; none gives 0.
    return shown ? shown * kRecordHeight + kListMargin : 0;
}

GpioParams ConfigData::shownRecords() const {
    GpioParams out;
    const GpioParams* params = m_params.group(m_group);
    if (!params)
        return out;
    // Bounded by both sizes, as the table's group may differ in size from the flags computed
    // earlier.
    for (size_t i = 0; i < m_shown.size() && i < params->size(); ++i)
        if (m_shown[i])
            out.push_back((*params)[i]);
    return out;
}
