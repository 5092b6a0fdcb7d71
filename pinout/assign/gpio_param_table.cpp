/*
 * Holds, per group, the records of every configurable function, built fresh from the pack control
 * and then reconciled with the stored JSON under `pout_param`. The order is initGpioParam, then
 * loadConfig, then edits. checkStored decides record by record whether stored values can replace
 * the fresh defaults. Each setter finds its record, validates a changed copy, commits it, and
 * writes the whole table back.
 */
#include "gpio_param_table.h"
#include "face_config.h"
#include "vemo52x_pack_ctrl.h"

namespace {
using json = nlohmann::ordered_json;

const QString kParamKey = QStringLiteral("pout_param");

/// An [a, b] pair of whole numbers.
bool readPair(const json& v, std::array<int, 2>* out) {
    // On failure `out` may already be partly written.
    return v.is_array() && v.size() == 2 && FaceConfig::readInt(v[0], &(*out)[0]) &&
           FaceConfig::readInt(v[1], &(*out)[1]);
}

bool inRange(int index, const QStringList& choices) {
    return index >= 0 && index < choices.size();
}
} // namespace

GpioParamTable::GpioParamTable(const Vemo52xPackControl& pack, FaceConfig& cfg) : m_pack(pack), m_cfg(cfg) {}

void GpioParamTable::initGpioParam(const std::vector<GroupRows>& groups) {
    // One entry per group, even an empty one, keeps the table's indices the same as the group
    // indices.
    m_table.clear();
    m_table.reserve(groups.size());
    for (const GroupRows& rows : groups) {
        GpioParams params;
        for (const GroupRow& row : rows) {
            const GpioConfig cfg = m_pack.checkGpioHaveConfig(row.fun_name, row.io_type);
            if (cfg.have)
                params.push_back({row.fun_name, row.pin_num, cfg});
        }
        m_table.push_back(std::move(params));
    }
}

GpioParamTable::Load GpioParamTable::loadConfig() {
    std::vector<GpioParams> taken;
    const Load load = checkStored(m_cfg.getList(kParamKey), m_table, &taken);
    switch (load) {
    case Load::Stored:
        m_table = std::move(taken);
        break;
    case Load::Repaired:
        m_table = std::move(taken);
        // Repaired and FreshStored write the table back; FreshKept leaves the store untouched.
        store();
        break;
    case Load::FreshKept:
        break;
    case Load::FreshStored:
        store();
        break;
    }
    return load;
}

GpioParamTable::Load GpioParamTable::checkStored(const json& stored, const std::vector<GpioParams>& fresh,
                                                 std::vector<GpioParams>* taken) {
    // The first mismatch in shape or identity rejects the whole store. Each record must read [name
    // string, pin, bool, pair, pair or number] and match the fresh record at the same position in
    // name, pin and gpio kind. A bad value only resets that record. Example: a fixed mode (view 1)
    // with default index 2 stored as [1, 0] fails the last test; the record keeps 2 and the result
    // becomes Repaired. The view taken from a stored pair is ignored; only its index is used.
    if (!stored.is_array() || stored.size() != fresh.size())
        return Load::FreshStored;
    std::vector<GpioParams> table = fresh;
    bool repaired = false;
    for (size_t g = 0; g < fresh.size(); ++g) {
        const json& entry = stored[g];
        if (!entry.is_array() || entry.size() != fresh[g].size())
            return Load::FreshKept;
        for (size_t r = 0; r < fresh[g].size(); ++r) {
            const json& rec = entry[r];
            const GpioParam& want = fresh[g][r];
            int pin = 0;
            if (!rec.is_array() || rec.size() != 5 || !rec[0].is_string() || !FaceConfig::readInt(rec[1], &pin) ||
                !rec[2].is_boolean())
                return Load::FreshKept;
            if (pinout_define::textOf(rec[0]) != want.fun_name || pin != want.pin_num ||
                rec[2].get<bool>() != want.cfg.gpio)
                return Load::FreshKept;
            // The views belong to the function, not to the user: they come from the fresh record, only
            // the chosen indices and the frequency from the store. A value outside its choices gets the
            // record's default back, alone.
            GpioConfig cfg = want.cfg;
            std::array<int, 2> mode{};
            bool ok = readPair(rec[3], &mode);
            cfg.mode[1] = mode[1];
            if (cfg.gpio) {
                std::array<int, 2> pull{};
                ok = ok && readPair(rec[4], &pull);
                cfg.pull[1] = pull[1];
            } else {
                ok = ok && FaceConfig::readInt(rec[4], &cfg.freq);
            }
            if (ok && isValid(cfg) && (cfg.mode[0] != 1 || cfg.mode[1] == want.cfg.mode[1]))
                table[g][r].cfg = cfg;
            else
                repaired = true;
        }
    }
    if (taken)
        *taken = std::move(table);
    return repaired ? Load::Repaired : Load::Stored;
}

const GpioParams* GpioParamTable::group(int idx) const {
    if (idx < 0 || idx >= static_cast<int>(m_table.size()))
        return nullptr;
    return &m_table[static_cast<size_t>(idx)];
}

// Matching the gpio kind as well keeps a GPIO setter from editing a timer record with the same
// name and pin.
GpioParam* GpioParamTable::find(int idx, const QString& name, int pin, bool gpio) {
    if (idx < 0 || idx >= static_cast<int>(m_table.size()))
        return nullptr;
    for (GpioParam& p : m_table[static_cast<size_t>(idx)])
        if (p.fun_name == name && p.pin_num == pin && p.cfg.gpio == gpio)
            return &p;
    return nullptr;
}

bool GpioParamTable::setGpioConfigParam(int idx, const QString& name, int pin, int mode, int pull) {
    GpioParam* p = find(idx, name, pin, true);
    if (!p)
        return false;
    GpioConfig cfg = p->cfg;
    cfg.mode[1] = mode;
    cfg.pull[1] = pull;
    // Validation runs on the copy, so a rejected call changes nothing. Example: a mode of view 0
    // has two choices, so mode 2 is rejected; a pull of view 1 rejects pull 2.
    if (!isValid(cfg) || (cfg.mode[0] == 1 && mode != p->cfg.mode[1]))
        return false;
    p->cfg = cfg;
    store();
    return true;
}

bool GpioParamTable::setTimerGpioConfigParam(int idx, const QString& name, int pin, int mode, int freq) {
    GpioParam* p = find(idx, name, pin, false);
    if (!p)
        return false;
    GpioConfig cfg = p->cfg;
    cfg.mode[1] = mode;
    cfg.freq = freq;
    // Example: a frequency of 0 or 64000001 is rejected by isValid.
    if (!isValid(cfg) || (cfg.mode[0] == 1 && mode != p->cfg.mode[1]))
        return false;
    p->cfg = cfg;
    store();
    return true;
}

std::optional<GpioConfig> GpioParamTable::getIndexParamConfig(int idx, const QString& name, int pin) const {
    const GpioParams* params = group(idx);
    if (!params)
        return std::nullopt;
    // Matches name and pin only, returning the first record of either kind.
    for (const GpioParam& p : *params)
        if (p.fun_name == name && p.pin_num == pin)
            return p.cfg;
    return std::nullopt;
}

GpioParamTable::json GpioParamTable::toJson() const {
    json table = json::array();
    for (const GpioParams& params : m_table) {
        json entry = json::array();
        for (const GpioParam& p : params) {
            // [name, pin] followed by [gpio kind, mode pair, pull pair or frequency].
            json rec = json::array({p.fun_name.toStdString(), p.pin_num});
            // Element 0 of cfg.toJson() is dropped, and the rest land at rec[2] onward, where
            // checkStored reads them back.
            const json cfg = p.cfg.toJson();
            for (size_t i = 1; i < cfg.size(); ++i)
                rec.push_back(cfg[i]);
            entry.push_back(std::move(rec));
        }
        table.push_back(std::move(entry));
    }
    return table;
}

void GpioParamTable::store() const {
    m_cfg.setConfig(kParamKey, toJson());
}

QStringList GpioParamTable::modeChoices(int view) {
    // View 1 offers three modes and any other view two; isValid rejects views other than 0 and 1
    // first.
    if (view == 1)
        return {QStringLiteral("Output mode"), QStringLiteral("Input mode"), QStringLiteral("Output/Input mode")};
    return {QStringLiteral("Output mode"), QStringLiteral("Input mode")};
}

QStringList GpioParamTable::pullChoices(int view) {
    if (view == 1)
        return {QStringLiteral("No pull-up and pull-down"), QStringLiteral("Pull-up")};
    return {QStringLiteral("No pull-up and pull-down"), QStringLiteral("Pull-up"), QStringLiteral("Pull-down")};
}

bool GpioParamTable::isValid(const GpioConfig& cfg) {
    if (!cfg.have)
        return false;
    // A timer record's pull is not checked; a GPIO record's frequency is not checked.
    if ((cfg.mode[0] != 0 && cfg.mode[0] != 1) || !inRange(cfg.mode[1], modeChoices(cfg.mode[0])))
        return false;
    if (cfg.gpio)
        return (cfg.pull[0] == 0 || cfg.pull[0] == 1) && inRange(cfg.pull[1], pullChoices(cfg.pull[0]));
    return cfg.freq >= kMinFreq && cfg.freq <= kMaxFreq;
}

std::optional<int> GpioParamTable::parseFrequency(const QString& text) {
    const QString t = text.trimmed();
    // At most 8 digits keeps the value at or below 99999999, within int, before toInt. Example: "
    // 1000 " gives 1000; "+5", "-1" and "1e3" fail the digit test, and "0" or "64000001" fail the
    // range.
    if (t.isEmpty() || t.size() > 8)
        return std::nullopt;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = t.toInt();
    if (value < kMinFreq || value > kMaxFreq)
        return std::nullopt;
    return value;
}
