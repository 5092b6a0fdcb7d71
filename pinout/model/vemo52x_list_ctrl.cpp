/*
 * Holds the chip list as one ordered JSON array plus the index of the current chip. load() finds
 * the "chip_list" file through the resource control and hands it to load(path), which checks every
 * record before it keeps the document; on any failure the list stays empty and m_error holds the
 * reason. Accessors read the current chip or a given record through member and element, so a
 * missing key or an index out of range gives the shared null instead of throwing. The display name
 * "NAME (PACK)" is the key used to look up and select chips by name.
 */
#include "vemo52x_list_ctrl.h"
#include "res_ctrl.h"

#include <QDir>
#include <set>

using pinout_define::element;
using pinout_define::member;
using pinout_define::nullJson;

Vemo52xListControl::Vemo52xListControl(ResControl* res) : m_res(res) {}

// The static list is built once, on first call; load checks each chip against it.
const std::vector<const char*>& Vemo52xListControl::requiredKeys() {
    static const std::vector<const char*> keys = {"name",    "pack",      "pin_w",     "pin",      "io",   "pg_addr",
                                                  "pg_size", "info_addr", "info_size", "ram_size", "type", "temp"};
    return keys;
}

bool Vemo52xListControl::load() {
    // Without a resource folder there is no path to read, so the list is cleared first and a
    // previously loaded list does not outlive the failed call.
    if (!m_res) {
        clear();
        m_error = QStringLiteral("the chip list has no resource folder");
        return false;
    }
    return load(m_res->getFileRealPath(QStringLiteral("chip_list")));
}

bool Vemo52xListControl::load(const QString& path) {
    // Clearing first means every early return below leaves an empty list with current index -1,
    // and any error text from an earlier load is dropped.
    clear();
    const QString shown = QDir::toNativeSeparators(path);
    auto fail = [&](const QString& why) {
        m_error = QStringLiteral("%1: %2").arg(shown, why);
        return false;
    };
    json doc;
    QString error;
    // readDataFile's error already names the file, so it is stored as it stands; passing it
    // through fail would put the path in front a second time.
    if (!pinout_define::readDataFile(path, doc, &error)) {
        m_error = error;
        return false;
    }
    if (!doc.is_array())
        return fail(QStringLiteral("the chip list is not an array"));
    if (doc.empty())
        return fail(QStringLiteral("the chip list is empty"));
    // Names are compared as JSON values. For example, if chips 3 and 7 carry the same name, insert
    // returns false at chip 7 and the load fails with "chip 7".
    std::set<json> names;
    for (size_t i = 0; i < doc.size(); ++i) {
        const json& chip = doc[i];
        const QString where = QStringLiteral("chip %1").arg(i + 1);
        if (!chip.is_object())
            return fail(where + QStringLiteral(" is not an object"));
        for (const char* key : requiredKeys())
            if (member(chip, key).is_null())
                return fail(QStringLiteral("%1: key \"%2\" is missing or null").arg(where, QLatin1String(key)));
        if (!names.insert(chip["name"]).second)
            return fail(QStringLiteral("%1: the name %2 is used twice")
                            .arg(where, QString::fromStdString(chip["name"].dump())));
    }
    // The document is kept only after every record has passed, and the first chip becomes current.
    m_chips = std::move(doc);
    m_current = 0;
    return true;
}

void Vemo52xListControl::clear() {
    m_chips = json::array();
    m_current = -1;
    m_error.clear();
}

int Vemo52xListControl::count() const {
    return static_cast<int>(m_chips.size());
}

// After clear, m_current is -1, so element returns the shared null.
const Vemo52xListControl::json& Vemo52xListControl::getCurrentChip() const {
    return element(m_chips, m_current);
}

const Vemo52xListControl::json& Vemo52xListControl::getName(const json& chip) const {
    return member(chip, "name");
}
const Vemo52xListControl::json& Vemo52xListControl::getPack(const json& chip) const {
    return member(chip, "pack");
}
const Vemo52xListControl::json& Vemo52xListControl::getPinW(const json& chip) const {
    return member(chip, "pin_w");
}
const Vemo52xListControl::json& Vemo52xListControl::getPins(const json& chip) const {
    return member(chip, "pin");
}
const Vemo52xListControl::json& Vemo52xListControl::getIo(const json& chip) const {
    return member(chip, "io");
}
const Vemo52xListControl::json& Vemo52xListControl::getPgAddr(const json& chip) const {
    return member(chip, "pg_addr");
}
const Vemo52xListControl::json& Vemo52xListControl::getPgSize(const json& chip) const {
    return member(chip, "pg_size");
}
const Vemo52xListControl::json& Vemo52xListControl::getInfoAddr(const json& chip) const {
    return member(chip, "info_addr");
}
const Vemo52xListControl::json& Vemo52xListControl::getInfoSize(const json& chip) const {
    return member(chip, "info_size");
}
const Vemo52xListControl::json& Vemo52xListControl::getRamSize(const json& chip) const {
    return member(chip, "ram_size");
}
const Vemo52xListControl::json& Vemo52xListControl::getType(const json& chip) const {
    return member(chip, "type");
}
const Vemo52xListControl::json& Vemo52xListControl::getTemp(const json& chip) const {
    return member(chip, "temp");
}

const Vemo52xListControl::json& Vemo52xListControl::getIndexChip(int idx) const {
    return element(m_chips, idx);
}

// When no chip matches, the lookup returns -1, and getIndexChip turns that into null.
const Vemo52xListControl::json& Vemo52xListControl::getNameOfChip(const QString& name, bool add_pack) const {
    return getIndexChip(getChipNameIndex(name, add_pack));
}

// An index out of range gives null, and the current chip then stays as it was.
const Vemo52xListControl::json& Vemo52xListControl::setIndexChip(int idx) {
    const json& chip = getIndexChip(idx);
    if (!chip.is_null())
        m_current = idx;
    return chip;
}

const Vemo52xListControl::json& Vemo52xListControl::setNameOfChip(const QString& name, bool add_pack) {
    return setIndexChip(getChipNameIndex(name, add_pack));
}

// For example, name "N" and pack "P" give "N (P)". A name that is not a string shows in its JSON
// form through textOf.
QString Vemo52xListControl::getChipName(const json& chip, bool add_pack) const {
    if (!chip.is_object())
        return QString("");
    const QString name = pinout_define::textOf(getName(chip));
    if (!add_pack)
        return name;
    return name + QStringLiteral(" (") + pinout_define::textOf(getPack(chip)) + QStringLiteral(")");
}

QStringList Vemo52xListControl::getChipNameList(bool add_pack) const {
    QStringList names;
    for (const json& chip : m_chips)
        names << getChipName(chip, add_pack);
    return names;
}

QString Vemo52xListControl::getIndexChipName(int idx, bool add_pack) const {
    return getChipName(getIndexChip(idx), add_pack);
}

// Display names are compared in full, so with add_pack true the package suffix must match exactly.
// The scan is linear and the first match wins.
int Vemo52xListControl::getChipNameIndex(const QString& name, bool add_pack) const {
    for (int i = 0; i < count(); ++i)
        if (getChipName(m_chips[static_cast<size_t>(i)], add_pack) == name)
            return i;
    return -1;
}
