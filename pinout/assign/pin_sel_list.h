#pragma once

#include "pinout_define.h"

#include <QString>
#include <vector>

class FaceConfig;
class Vemo52xPackControl;

/// The pin selection list of the current package: one [function index, PinMode] record per pin entry,
/// exposed pad included, in pin order. Every change of a record stores the whole list in `pout_sel`.
///
/// The list object itself lives as long as this one, so the chip drawing may keep a reference to it and
/// shows every change at its next paint. Pin numbers count from 1; numbers outside the list are ignored.
class PinSelList {
public:
    using json = nlohmann::ordered_json;

    /// What an assignment changed: nothing (`changed` false), or the pin itself followed by the pins it
    /// freed, in pin order.
    struct Change {
        bool changed = false;
        std::vector<int> pins;
    };

    /// How the stored list was taken at loadPinsSel.
    enum class Load {
        Stored,       ///< the stored list fits and is now the list
        Repaired,     ///< it fits but some pins named functions they do not have, or a pin that is no IO pin was in
                      ///< reset state; those pins got their defaults and it was stored
        DefaultKept,  ///< same length but it does not fit the package: the default is used, the store untouched
        DefaultStored ///< another length: the default is used and stored
    };

    PinSelList(const Vemo52xPackControl& pack, FaceConfig& cfg);

    const PinSels& getChipPinsSelInfo() const { return m_sels; }
    /// The record of pin `num`; null when there is none.
    const PinSel* getChipNumberPinSelInfo(int num) const;
    int count() const { return static_cast<int>(m_sels.size()); }

    /// Sets the function index of pin `num` and stores the list. A pin that is no IO pin is never put into
    /// reset state (-1): it keeps its function.
    void setChipPinSel(int num, int idx);
    bool checkChipPinSel(int num, int idx) const;
    /// Gives pin `num` function `idx` and takes a function of the same name away from every other IO pin of
    /// `pack` that carries it. Nothing changes when the pin already has `idx`, or for -1 on a pin that is no
    /// IO pin.
    Change setChipPinSelAndCancelSameFunSel(int num, int idx, const json& pack);
    Change setChipPinSelAndCancelSameFunSel(int num, int idx);
    void setChipPinSelFun(int num, const QString& fun_name);
    /// Whether pin `num` carries `fun_name`; for a function the pin lacks: true only for an empty name.
    bool checkChipPinSelFun(int num, const QString& fun_name) const;
    Change setChipPinSelFunAndCancelSameFunSel(int num, const QString& fun_name, const json& pack);
    Change setChipPinSelFunAndCancelSameFunSel(int num, const QString& fun_name);

    /// The name of the function pin `num` carries; empty in reset state or for an unknown pin.
    QString chosenFunName(int num) const;

    /// The default selection of the current package, stored in `pout_sel` (chip change).
    void resetDefault();
    /// The default selection of the current package, then the stored one where it fits.
    Load loadPinsSel();

    /// Decides how a stored list is taken against `defaults`; `repaired` receives the list to use when
    /// the answer is Stored or Repaired. `fun_counts` holds the number of functions of each pin entry.
    static Load checkStored(const json& stored, const PinSels& defaults, const std::vector<int>& fun_counts,
                            PinSels* repaired);

private:
    /// Whether pin `num` is no IO pin (power, crystal, reset...): its function is fixed, never none.
    bool fixedPin(int num) const;
    void store() const;
    std::vector<int> funCounts() const;

    const Vemo52xPackControl& m_pack;
    FaceConfig& m_cfg;
    PinSels m_sels;
};
