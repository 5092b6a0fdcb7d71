/*
 * Keeps one [function index, pin mode] record per pin of the current package and rewrites the
 * whole list under one settings key after every change. Pins are addressed by 1-based number, and
 * out-of-range numbers are ignored or give null. The cancelling setters also clear the same
 * function from the other pins that the package control reports, and a pin that is no IO pin is
 * never put into reset state. loadPinsSel starts from the package default, then checkStored
 * decides whether the stored list is adopted, repaired or rejected, and the list is stored again
 * when it must replace what is saved.
 */
#include "pin_sel_list.h"
#include "face_config.h"
#include "vemo52x_pack_ctrl.h"

namespace {
using json = nlohmann::ordered_json;

const QString kSelKey = QStringLiteral("pout_sel");

// Each record becomes a two-element array in [function index, pin mode] order, the order
// checkStored reads back.
json toJson(const PinSels& sels) {
    json list = json::array();
    for (const PinSel& s : sels)
        list.push_back(json::array({s[FUN_INDEX], s[PIN_MODE_IDX]}));
    return list;
}
} // namespace

PinSelList::PinSelList(const Vemo52xPackControl& pack, FaceConfig& cfg) : m_pack(pack), m_cfg(cfg) {}

const PinSel* PinSelList::getChipNumberPinSelInfo(int num) const {
    if (num < 1 || num > count())
        return nullptr;
    // Pin 1 is record 0.
    return &m_sels[static_cast<size_t>(num - 1)];
}

bool PinSelList::fixedPin(int num) const {
    const PinSel* sel = getChipNumberPinSelInfo(num);
    // An unknown pin number is not fixed.
    return sel && (*sel)[PIN_MODE_IDX] != IO_PIN;
}

void PinSelList::setChipPinSel(int num, int idx) {
    if (num < 1 || num > count())
        return;
    // A pin that is no IO pin always carries one of its functions: a list with such a pin in reset state
    // would not be taken back at the next start.
    if (idx < 0 && fixedPin(num))
        return;
    m_sels[static_cast<size_t>(num - 1)][FUN_INDEX] = idx;
    // Every single change rewrites the whole list.
    store();
}

bool PinSelList::checkChipPinSel(int num, int idx) const {
    const PinSel* sel = getChipNumberPinSelInfo(num);
    return sel && (*sel)[FUN_INDEX] == idx;
}

PinSelList::Change PinSelList::setChipPinSelAndCancelSameFunSel(int num, int idx, const json& pack) {
    Change change;
    // An unknown pin, an unchanged assignment or a reset of a fixed pin returns an empty Change
    // (changed false), and nothing is stored.
    if (num < 1 || num > count() || checkChipPinSel(num, idx) || (idx < 0 && fixedPin(num)))
        return change;
    // Every record is changed first and the list stored once: a half-applied exclusivity never reaches disk.
    m_sels[static_cast<size_t>(num - 1)][FUN_INDEX] = idx;
    change.changed = true;
    change.pins.push_back(num);
    // A reset (-1) frees no other pin; only a real function is made exclusive.
    if (idx >= 0) {
        for (const auto& [other, position] : m_pack.getNumberPinIndexSameFun(num, idx, pack)) {
            // Pins beyond the list and fixed pins are left as they are.
            if (other > count() || fixedPin(other))
                continue; // a fixed pin keeps its function
            PinSel& sel = m_sels[static_cast<size_t>(other - 1)];
            // The package control gives, for each other pin, the index that the same function has
            // there. Only a pin currently set to exactly that index is cleared: for example, if
            // pin 7 is listed with position 2, it is cleared only when its index is 2.
            if (sel[FUN_INDEX] == position) {
                sel[FUN_INDEX] = -1;
                change.pins.push_back(other);
            }
        }
    }
    store();
    return change;
}

PinSelList::Change PinSelList::setChipPinSelAndCancelSameFunSel(int num, int idx) {
    return setChipPinSelAndCancelSameFunSel(num, idx, m_pack.getCurrentPack());
}

void PinSelList::setChipPinSelFun(int num, const QString& fun_name) {
    // A name this pin lacks resolves to an index that setChipPinSel writes as it is; on a fixed
    // pin, a negative index changes nothing.
    setChipPinSel(num, m_pack.getNumberPinFunIndex(num, fun_name));
}

bool PinSelList::checkChipPinSelFun(int num, const QString& fun_name) const {
    // The name is resolved against this pin's own functions, so the same name on another pin is
    // never matched.
    const int idx = m_pack.getNumberPinFunIndex(num, fun_name);
    if (idx >= 0)
        return checkChipPinSel(num, idx);
    return fun_name.isEmpty();
}

PinSelList::Change PinSelList::setChipPinSelFunAndCancelSameFunSel(int num, const QString& fun_name, const json& pack) {
    return setChipPinSelAndCancelSameFunSel(num, m_pack.getNumberPinFunIndex(num, fun_name), pack);
}

PinSelList::Change PinSelList::setChipPinSelFunAndCancelSameFunSel(int num, const QString& fun_name) {
    return setChipPinSelFunAndCancelSameFunSel(num, fun_name, m_pack.getCurrentPack());
}

QString PinSelList::chosenFunName(int num) const {
    const PinSel* sel = getChipNumberPinSelInfo(num);
    if (!sel || (*sel)[FUN_INDEX] < 0)
        return QString();
    // The stored index is turned back into a function name through the package control.
    return pinout_define::textOf(m_pack.getNumberPinIndexFunName(num, (*sel)[FUN_INDEX]));
}

void PinSelList::resetDefault() {
    // Replaces every record, so earlier choices are lost, and stores the result at once.
    m_sels = m_pack.getPinsDefaultSel();
    store();
}

PinSelList::Load PinSelList::loadPinsSel() {
    // The default is set first, so checkStored compares against this package and m_sels is already
    // usable if the stored list is rejected.
    m_sels = m_pack.getPinsDefaultSel();
    PinSels taken;
    // `taken` is filled only when the answer is Stored or Repaired.
    const Load load = checkStored(m_cfg.getList(kSelKey), m_sels, funCounts(), &taken);
    switch (load) {
    case Load::Stored:
        m_sels = std::move(taken);
        break;
    case Load::Repaired:
        m_sels = std::move(taken);
        store();
        break;
    case Load::DefaultKept:
        break;
    case Load::DefaultStored:
        store();
        break;
    }
    return load;
}

PinSelList::Load PinSelList::checkStored(const json& stored, const PinSels& defaults,
                                         const std::vector<int>& fun_counts, PinSels* repaired) {
    // A value that is not an array, or a list of another length, is unusable; the caller then
    // stores the default over it.
    if (!stored.is_array() || stored.size() != defaults.size())
        return Load::DefaultStored;
    PinSels list;
    list.reserve(defaults.size());
    for (size_t i = 0; i < defaults.size(); ++i) {
        const json& rec = stored[i];
        PinSel sel{};
        if (!rec.is_array() || rec.size() != 2 || !FaceConfig::readInt(rec[0], &sel[FUN_INDEX]) ||
            !FaceConfig::readInt(rec[1], &sel[PIN_MODE_IDX]))
            return Load::DefaultKept;
        // A pin mode that differs from the default's means the list does not describe this
        // package's pins.
        if (sel[PIN_MODE_IDX] != defaults[i][PIN_MODE_IDX])
            return Load::DefaultKept;
        list.push_back(sel);
    }
    // The list fits the package. A function index the pin does not have names no function, and a pin that is
    // no IO pin has no reset state: such a pin alone goes back to where the default puts it (reset state for
    // an assignable pin), the rest stays.
    bool repair = false;
    for (size_t i = 0; i < list.size(); ++i) {
        // A pin with no function count has zero functions, so any index of 0 or more on it gets
        // repaired.
        const int funs = i < fun_counts.size() ? fun_counts[i] : 0;
        const int idx = list[i][FUN_INDEX];
        const bool fixed = list[i][PIN_MODE_IDX] != IO_PIN;
        // Example: a pin with 3 functions accepts -1, 0, 1 and 2; an index of 3 or -2 is repaired,
        // and so is -1 on a fixed pin.
        if (idx >= funs || idx < -1 || (fixed && idx < 0)) {
            // An IO pin goes to reset state and a fixed pin to its default record.
            list[i] = list[i][PIN_MODE_IDX] == IO_PIN ? PinSel{{-1, IO_PIN}} : defaults[i];
            repair = true;
        }
    }
    // `repaired` may be null when only the classification is wanted.
    if (repaired)
        *repaired = std::move(list);
    return repair ? Load::Repaired : Load::Stored;
}

void PinSelList::store() const {
    m_cfg.setConfig(kSelKey, toJson(m_sels));
}

std::vector<int> PinSelList::funCounts() const {
    std::vector<int> counts;
    for (const json& info : m_pack.getPinsInfos())
        counts.push_back(static_cast<int>(m_pack.getPinsFuns(info).size()));
    return counts;
}
