#pragma once

#include "pinout_define.h"

#include <QString>
#include <QStringList>
#include <vector>

class PinSelList;
class Vemo52xPackControl;

/// How usable a peripheral group is under the current selection.
enum GroupState {
    Unselect = 0,   ///< nothing of the group chosen, its pins free
    Select = 1,     ///< a function of the group chosen, no pin of it taken by a foreign function
    SelectWarn = 2, ///< a function chosen, some pins of the group carry other functions
    Warn = 3,       ///< nothing chosen, some pins free, some taken by other functions
    NotAllow = 4,   ///< every pin taken, or an interface group lacks one of its signals on free pins
};

/// The peripheral groups of the current package: names, rows, states and the current group.
/// The rows are computed once per initData and shared by reference with the parameter table and export.
class PinGroups {
public:
    /// Status of one group row.
    enum RowStatus { Free = 0, Carries = 1, Taken = 2 };

    PinGroups(const Vemo52xPackControl& pack, const PinSelList& sels);

    /// Reads group names and rows of the current package; the current group becomes the first.
    void initData();

    int count() const { return m_names.size(); }
    const QStringList& names() const { return m_names; }
    const std::vector<GroupRows>& getGroupsInfos() const { return m_rows; }
    /// The rows of group `idx` (-1: the current one); null when out of range.
    const GroupRows* getIndexGroupInfo(int idx = -1) const;
    /// The name of group `idx` (-1: the current one); a null text when out of range.
    QString getIndexGroup(int idx = -1) const;
    int getGroupIndex() const { return m_current; }
    /// Makes group `idx` current; false when it already is or does not exist.
    bool setGroupIndex(int idx);

    RowStatus checkGroupState(const GroupRow& row) const;
    GroupState groupState(const GroupRows& rows) const;
    std::vector<GroupState> getGroupsState() const;

private:
    const Vemo52xPackControl& m_pack;
    const PinSelList& m_sels;
    QStringList m_names;
    std::vector<GroupRows> m_rows;
    int m_current = 0;
};
