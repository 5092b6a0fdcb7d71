/*
 * Holds the peripheral groups of the current package and rates each one against the shared pin
 * selection. initData copies the group names and their rows from the package control into two
 * parallel lists and makes group 0 current. The index getters read those lists, with -1 meaning
 * the current group. groupState rates each row through checkGroupState and merges the row statuses
 * into one GroupState. For a group whose functions start with an interface prefix, every signal of
 * that interface must also appear on a row that is not taken. getGroupsState rates each group in
 * row order.
 */
#include "pin_groups.h"
#include "pin_sel_list.h"
#include "vemo52x_pack_ctrl.h"

#include <set>

namespace {
using json = nlohmann::ordered_json;

// Collects the string entries of a JSON array as texts and skips other entries; any value that is
// not an array gives an empty list.
QStringList texts(const json& list) {
    QStringList out;
    if (list.is_array())
        for (const json& v : list)
            if (v.is_string())
                out << pinout_define::textOf(v);
    return out;
}
} // namespace

PinGroups::PinGroups(const Vemo52xPackControl& pack, const PinSelList& sels) : m_pack(pack), m_sels(sels) {}

void PinGroups::initData() {
    m_names = m_pack.getGroups();
    m_rows.clear();
    m_rows.reserve(static_cast<size_t>(m_names.size()));
    for (const QString& name : m_names)
        m_rows.push_back(m_pack.getGroupInfo(name));
    // A reload always goes back to the first group, even when the previous index would still be in
    // range.
    m_current = 0;
}

const GroupRows* PinGroups::getIndexGroupInfo(int idx) const {
    if (idx == -1)
        idx = m_current;
    if (idx < 0 || idx >= static_cast<int>(m_rows.size()))
        return nullptr;
    return &m_rows[static_cast<size_t>(idx)];
}

QString PinGroups::getIndexGroup(int idx) const {
    if (idx == -1)
        idx = m_current;
    if (idx < 0 || idx >= m_names.size())
        return QString();
    return m_names[idx];
}

bool PinGroups::setGroupIndex(int idx) {
    // Returning false for the current index lets a caller skip rebuilding data when nothing
    // changed.
    if (idx == m_current || idx < 0 || idx >= count())
        return false;
    m_current = idx;
    return true;
}

PinGroups::RowStatus PinGroups::checkGroupState(const GroupRow& row) const {
    const PinSel* sel = m_sels.getChipNumberPinSelInfo(row.pin_num);
    // A pin with no record, or in reset state (-1), counts as free.
    if (!sel || (*sel)[FUN_INDEX] < 0)
        return Free;
    // The match is by function name, so the pin counts as Carries whichever index holds the
    // group's function there; any other chosen function makes it Taken.
    return m_sels.chosenFunName(row.pin_num) == row.fun_name ? Carries : Taken;
}

GroupState PinGroups::groupState(const GroupRows& rows) const {
    struct Interface {
        const char* head;
        QStringList signal_names;
    };
    const Interface interfaces[] = {
        {"I2C", texts(m_pack.getI2cName())},
        {"SPI", texts(m_pack.getSpiTxName()) + texts(m_pack.getSpiRxName())},
        {"USB", texts(m_pack.getUsbName())},
        {"UART", texts(m_pack.getUartTxName()) + texts(m_pack.getUartRxName())},
    };
    // Indexed by RowStatus, whose values 0 to 2 match the three slots.
    bool seen[3] = {false, false, false};
    const Interface* found = nullptr;
    std::set<QString> offered;
    for (const GroupRow& row : rows) {
        const RowStatus status = checkGroupState(row);
        seen[status] = true;
        // Taken rows offer no signals: only free or carrying pins can provide an interface signal.
        if (status == Taken)
            continue;
        for (const Interface& i : interfaces) {
            if (!row.fun_name.startsWith(QLatin1String(i.head)))
                continue;
            found = &i;
            // Only the first signal name that the function contains is recorded for the row.
            for (const QString& s : i.signal_names)
                if (row.fun_name.contains(s)) {
                    offered.insert(s);
                    break;
                }
            // The first matching prefix wins; `found` ends up pointing at the interface of the
            // last row that matched one.
            break;
        }
    }
    GroupState state;
    // A carrying row makes the group selected, with a warning if some row is taken. Without one, a
    // free row gives Unselect or Warn. All rows taken, or no rows at all, gives NotAllow.
    if (seen[Carries])
        state = seen[Taken] ? SelectWarn : Select;
    else if (seen[Free])
        state = seen[Taken] ? Warn : Unselect;
    else
        state = NotAllow;
    // Example: an I2C group whose free or carrying rows offer only some of the I2C signal names
    // becomes NotAllow, even though it has free pins.
    if (state != NotAllow && found)
        for (const QString& s : found->signal_names)
            if (!offered.count(s))
                return NotAllow;
    return state;
}

std::vector<GroupState> PinGroups::getGroupsState() const {
    std::vector<GroupState> states;
    states.reserve(m_rows.size());
    for (const GroupRows& rows : m_rows)
        states.push_back(groupState(rows));
    return states;
}
