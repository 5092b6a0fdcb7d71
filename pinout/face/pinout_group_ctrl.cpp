/*
 * Passes the group list's work between the model's groups and the page. initData resets the groups
 * and then sets the title. reflashGroupView rebuilds the list names and then shows their states.
 * itemChanged moves the current group and has the page open and refill its configuration pane. The
 * remaining getters forward straight to the model's groups, so each answer is read from the model
 * at the time of the call.
 */
#include "pinout_group_ctrl.h"
#include "pinout_model.h"

GroupListControl::GroupListControl(GroupListView& view, PinoutModel& model) : m_page(view), m_model(model) {}

void GroupListControl::initData() {
    m_model.groups().initData();
    setTitleView();
}

void GroupListControl::setTitleView() {
    // A package without groups has no title to show; the one of the previous package must not stay.
    if (m_model.groups().count() == 0)
        m_page.clearConfigTitleView();
    else
        m_page.setConfigTitleView(m_model.groups().getIndexGroup(0));
}

void GroupListControl::itemChanged(int idx) {
    // A negative or too large row, or the row that is already current, changes nothing, so the
    // configuration pane is only rebuilt for a real change of group.
    if (idx < 0 || idx == m_model.groups().getGroupIndex() || idx >= m_model.groups().count())
        return;
    // The index moves before the page is told, because the title and the configuration shown next
    // read the current group from the model.
    m_model.groups().setGroupIndex(idx);
    m_page.setConfigExpand();
    m_page.setConfigTitleView(m_model.groups().getIndexGroup());
    m_page.showCurrentGroupConfig();
}

void GroupListControl::reflashGroupView(bool rst_data) {
    if (rst_data)
        initData();
    // Names come first; the states are then shown on the rows that resetListView has just built.
    m_page.resetListView(m_model.groups().names());
    reflashGroupStateView();
}

void GroupListControl::reflashGroupStateView() {
    m_page.setListStatesView(getGroupsState());
}

std::vector<GroupState> GroupListControl::getGroupsState() const {
    return m_model.groups().getGroupsState();
}

int GroupListControl::checkGroupState(const GroupRow& row) const {
    return m_model.groups().checkGroupState(row);
}

const GroupRows* GroupListControl::getIndexGroupInfo(int idx) const {
    return m_model.groups().getIndexGroupInfo(idx);
}

const std::vector<GroupRows>& GroupListControl::getGroupsInfos() const {
    return m_model.groups().getGroupsInfos();
}

QString GroupListControl::getIndexGroup(int idx) const {
    return m_model.groups().getIndexGroup(idx);
}

int GroupListControl::getGroupIndex() const {
    return m_model.groups().getGroupIndex();
}
