#pragma once

#include "pin_groups.h"

#include <QString>
#include <QStringList>
#include <vector>

class PinoutModel;

/// What the group list needs of the page that shows it.
class GroupListView {
public:
    virtual void setConfigTitleView(const QString& title) = 0;
    virtual void clearConfigTitleView() = 0;
    /// Opens the configuration pane fully.
    virtual void setConfigExpand() = 0;
    virtual void resetListView(const QStringList& names) = 0;
    virtual void setListStatesView(const std::vector<GroupState>& states) = 0;
    /// Another group became the current one: its configuration is shown afresh.
    virtual void showCurrentGroupConfig() = 0;

protected:
    ~GroupListView() = default;
};

/// Drives the group list of the pinout page: rebuilds it from the model's groups, shows their states and
/// makes the group the user picks the current one.
class GroupListControl {
public:
    GroupListControl(GroupListView& view, PinoutModel& model);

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
    /// 0 the row's pin is free, 1 it carries the row's function, 2 it carries another one.
    int checkGroupState(const GroupRow& row) const;
    /// The rows of group `idx` (-1: the current one); null when out of range.
    const GroupRows* getIndexGroupInfo(int idx = -1) const;
    const std::vector<GroupRows>& getGroupsInfos() const;
    int getGroupIndex() const;
    /// The name of group `idx` (-1: the current one); a null text when out of range.
    QString getIndexGroup(int idx = -1) const;

private:
    GroupListView& m_page;
    PinoutModel& m_model;
};
