#pragma once

#include "pinout_define.h"

#include <QString>
#include <QStringList>

class ResControl;

/// The chip list read from the chip list data file, with a current chip.
///
/// Every record returned is a reference into the loaded document, valid until the next load or clear;
/// absent values are the shared null, never an exception.
class Vemo52xListControl {
public:
    using json = nlohmann::ordered_json;

    explicit Vemo52xListControl(ResControl* res);

    /// Loads the chip list file of the resource folder; the first chip becomes current.
    bool load();
    /// Loads the chip list from `path`; on failure the list is left empty.
    bool load(const QString& path);
    void clear();
    /// Why the last load failed, naming the file; empty after a success.
    QString lastError() const { return m_error; }

    const json& getCurrentChip() const;

    const json& getName() const { return getName(getCurrentChip()); }
    const json& getName(const json& chip) const;
    const json& getPack() const { return getPack(getCurrentChip()); }
    const json& getPack(const json& chip) const;
    const json& getPinW() const { return getPinW(getCurrentChip()); }
    const json& getPinW(const json& chip) const;
    const json& getPins() const { return getPins(getCurrentChip()); }
    const json& getPins(const json& chip) const;
    const json& getIo() const { return getIo(getCurrentChip()); }
    const json& getIo(const json& chip) const;
    const json& getPgAddr() const { return getPgAddr(getCurrentChip()); }
    const json& getPgAddr(const json& chip) const;
    const json& getPgSize() const { return getPgSize(getCurrentChip()); }
    const json& getPgSize(const json& chip) const;
    const json& getInfoAddr() const { return getInfoAddr(getCurrentChip()); }
    const json& getInfoAddr(const json& chip) const;
    const json& getInfoSize() const { return getInfoSize(getCurrentChip()); }
    const json& getInfoSize(const json& chip) const;
    const json& getRamSize() const { return getRamSize(getCurrentChip()); }
    const json& getRamSize(const json& chip) const;
    const json& getType() const { return getType(getCurrentChip()); }
    const json& getType(const json& chip) const;
    const json& getTemp() const { return getTemp(getCurrentChip()); }
    const json& getTemp(const json& chip) const;

    const json& getIndexChip(int idx) const;
    const json& getNameOfChip(const QString& name, bool add_pack = true) const;
    /// Makes the chip current and returns it; null and no change when there is none.
    const json& setIndexChip(int idx);
    const json& setNameOfChip(const QString& name, bool add_pack = true);

    /// Display name "NAME (PACK)", or the bare name when `add_pack` is false; "" for no chip.
    QString getChipName(bool add_pack = true) const { return getChipName(getCurrentChip(), add_pack); }
    QString getChipName(const json& chip, bool add_pack = true) const;
    QStringList getChipNameList(bool add_pack = true) const;
    QString getIndexChipName(int idx, bool add_pack = true) const;
    int getChipNameIndex(const QString& name, bool add_pack = true) const;
    int getCurrentIndex() const { return m_current; }
    int count() const;

    /// The keys every chip must carry, not null.
    static const std::vector<const char*>& requiredKeys();

private:
    ResControl* m_res;
    json m_chips = json::array();
    int m_current = -1;
    QString m_error;
};
