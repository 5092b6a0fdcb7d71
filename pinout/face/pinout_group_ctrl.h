#pragma once

#include "pin_groups.h"

#include <vector>

class PinoutDlg;
class PinoutModel;

/// Drives the group list of the pinout page: rebuilds it from the model's groups, shows their states and
/// makes the group the user picks the current one.
class GroupListControl {
public:
    GroupListControl(PinoutDlg& page, PinoutModel& model);

    /// Groups of the current package, first group current, its name as the configuration title.
    void initData();
    /// The user made row `idx` of the list current.
    void itemChanged(int idx);
    /// Rebuilds the list (with `rst_data`: after initData) and shows the states.
    void reflashGroupView(bool rst_data = false);
    /// Recomputes the states and shows them.
    void reflashGroupStateView();
    /// Sets the configuration title to the current group's name, or clears it when there is no group.
    void setTitleView();

    std::vector<GroupState> getGroupsState() const;
    int getGroupIndex() const;

private:
    PinoutDlg& m_page;
    PinoutModel& m_model;
};
