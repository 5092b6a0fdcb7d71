#pragma once

#include "pinout_define.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class FaceConfig;
class Vemo52xPackControl;

/// The parameters of one configurable function on one pin. `cfg.have` is always true.
struct GpioParam {
    QString fun_name;
    int pin_num = 0;
    GpioConfig cfg;

    bool operator==(const GpioParam& o) const { return fun_name == o.fun_name && pin_num == o.pin_num && cfg == o.cfg; }
};
using GpioParams = std::vector<GpioParam>;

/// The GPIO parameter table: per group (in group order) the records of every group row whose function
/// can be configured as a GPIO or a timer pin. Mirrored in `pout_param` at every change.
class GpioParamTable {
public:
    using json = nlohmann::ordered_json;

    static constexpr int kMinFreq = 1;
    static constexpr int kMaxFreq = 64000000;

    /// How the stored table was taken at loadConfig.
    enum class Load {
        Stored,      ///< it fits and is now the table
        Repaired,    ///< it fits, but some values lay outside their choices: those records got their defaults; stored
        FreshKept,   ///< same number of groups but it does not fit: the fresh table stays, the store untouched
        FreshStored, ///< another number of groups: the fresh table stays and is stored
    };

    GpioParamTable(const Vemo52xPackControl& pack, FaceConfig& cfg);

    /// A fresh table for the given groups' rows; not stored.
    void initGpioParam(const std::vector<GroupRows>& groups);
    /// Replaces the table by `pout_param` where it fits.
    Load loadConfig();

    const std::vector<GpioParams>& table() const { return m_table; }
    /// The records of group `idx`; null when out of range.
    const GpioParams* group(int idx) const;

    /// Sets mode and pull of the GPIO record (`name`, `pin`) of group `idx` and stores the table. False,
    /// and nothing changes, when there is no such record or a value lies outside the record's choices
    /// (a fixed mode keeps its index).
    bool setGpioConfigParam(int idx, const QString& name, int pin, int mode, int pull);
    /// The same for a timer record: mode and frequency (kMinFreq to kMaxFreq Hz).
    bool setTimerGpioConfigParam(int idx, const QString& name, int pin, int mode, int freq);
    /// The parameters of the record (`name`, `pin`) of group `idx`; nothing when there is none.
    std::optional<GpioConfig> getIndexParamConfig(int idx, const QString& name, int pin) const;

    /// The table as `pout_param` holds it.
    json toJson() const;
    void store() const;

    // The choices of the two boxes, fixed English texts.
    static QStringList modeChoices(int view);
    static QStringList pullChoices(int view);
    /// Whether the values of `cfg` lie inside the choices of its views (and the frequency in range).
    static bool isValid(const GpioConfig& cfg);
    /// A frequency typed by the user: trimmed, decimal digits only, kMinFreq to kMaxFreq.
    static std::optional<int> parseFrequency(const QString& text);

    /// Decides how a stored table is taken against `fresh`; `taken` receives the table to use when the
    /// answer is Stored or Repaired.
    static Load checkStored(const json& stored, const std::vector<GpioParams>& fresh, std::vector<GpioParams>* taken);

private:
    GpioParam* find(int idx, const QString& name, int pin, bool gpio);

    const Vemo52xPackControl& m_pack;
    FaceConfig& m_cfg;
    std::vector<GpioParams> m_table;
};
