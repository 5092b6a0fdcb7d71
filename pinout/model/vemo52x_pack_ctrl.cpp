/*
 * Holds two documents from the resource folder. The first is a package array; each package has a
 * pin count, a four-side view and, for each pin, its functions and groups. The second is a
 * pin-define object made of name lists and text templates. load() reads and checks both, packages
 * first, and keeps neither unless both pass. Accessors walk from package to pin entry to function
 * array through member and element, so a bad index gives null or an empty array. On top of these
 * sit lookups of pins sharing a function, sorted peripheral group rows, each pin's default
 * selection, and the mapping from a function's name and io type to a GPIO configuration.
 */
#include "vemo52x_pack_ctrl.h"
#include "res_ctrl.h"

#include <QDir>
#include <algorithm>
#include <set>

using pinout_define::element;
using pinout_define::emptyArray;
using pinout_define::member;
using pinout_define::nullJson;
using pinout_define::textOf;

namespace {
using json = nlohmann::ordered_json;

// An empty array counts as a text array, because all_of holds on an empty range.
bool isTextArray(const json& v) {
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
}

// This is the [heads, list] shape: exactly two arrays, each holding only texts.
bool isHeadsAndList(const json& v) {
    return v.is_array() && v.size() == 2 && isTextArray(v[0]) && isTextArray(v[1]);
}

/// True when `text` has exactly one "%s" and every other percent sign is doubled.
bool hasOneTextPlaceholder(const std::string& text) {
    // Each '%' consumes the character after it. For example, "a%%b%s" skips "%%" and counts "%s"
    // once, so it passes. "%s%s" counts two and fails, "%d" fails, and a trailing "%" fails.
    int placeholders = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (i + 1 >= text.size())
            return false;
        if (text[i + 1] == 's')
            ++placeholders;
        else if (text[i + 1] != '%')
            return false;
        ++i;
    }
    return placeholders == 1;
}

// Only string entries are compared, and a value that is not an array contains nothing.
bool contains(const json& list, const std::string& value) {
    if (!list.is_array())
        return false;
    for (const json& e : list)
        if (e.is_string() && e.get_ref<const std::string&>() == value)
            return true;
    return false;
}

// A text shorter than head compares unequal, so it fails. An empty head matches every text.
bool startsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

/// Position of the first entry of `list` equal to `value`; -1 when none.
int positionOf(const json& list, const std::string& value) {
    if (!list.is_array())
        return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].is_string() && list[i].get_ref<const std::string&>() == value)
            return static_cast<int>(i);
    return -1;
}

/// Position of the first entry of `list` (in list order) that occurs anywhere in `name`; -1 when none.
int signalOf(const json& list, const std::string& name) {
    // This is a substring test, so the list order decides. With list ["TX","RX"], the name
    // "UART0_RXD" gives 1, because "TX" does not occur in it and "RX" does.
    if (!list.is_array())
        return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].is_string() && name.find(list[i].get_ref<const std::string&>()) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

/// Whether `name` begins with one of the heads of a [heads, list] pin-define value.
bool beginsWithHead(const json& info, const std::string& name) {
    // The heads sit at position 0. A missing or non-array value matches nothing.
    const json& heads = element(info, 0);
    if (!heads.is_array())
        return false;
    for (const json& h : heads)
        if (h.is_string() && startsWith(name, h.get_ref<const std::string&>()))
            return true;
    return false;
}

// The pointer refers into the document and stays valid only while that document is loaded. It is
// null when position 0 is not a string.
const std::string* nameOf(const json& fun) {
    const json& n = element(fun, 0);
    return n.is_string() ? &n.get_ref<const std::string&>() : nullptr;
}
} // namespace

Vemo52xPackControl::Vemo52xPackControl(ResControl* res) : m_res(res) {}

bool Vemo52xPackControl::load() {
    // Without a resource folder neither file has a path; the database is cleared so that earlier
    // data does not outlive the failed call.
    if (!m_res) {
        clear();
        m_error = QStringLiteral("the package database has no resource folder");
        return false;
    }
    return load(m_res->getFileRealPath(QStringLiteral("chip_pack")),
                m_res->getFileRealPath(QStringLiteral("chip_define")));
}

// The define file is read only when the packages passed. On a define failure the packages already
// stored by loadPacks are cleared as well, and the error is saved across that clear.
bool Vemo52xPackControl::load(const QString& pack_path, const QString& define_path) {
    clear();
    if (!loadPacks(pack_path) || !loadDefine(define_path)) {
        const QString error = m_error;
        clear();
        m_error = error;
        return false;
    }
    return true;
}

bool Vemo52xPackControl::loadPacks(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    json doc;
    // readDataFile writes its message, which names the file, straight into m_error.
    if (!pinout_define::readDataFile(path, doc, &m_error))
        return false;
    auto fail = [&](const QString& why) {
        m_error = QStringLiteral("%1: %2").arg(shown, why);
        return false;
    };
    if (!doc.is_array())
        return fail(QStringLiteral("the package list is not an array"));
    if (doc.empty())
        return fail(QStringLiteral("the package list is empty"));
    std::set<json> names;
    for (size_t p = 0; p < doc.size(); ++p) {
        const json& pack = doc[p];
        QString where = QStringLiteral("package %1").arg(p + 1);
        if (!pack.is_object())
            return fail(where + QStringLiteral(" is not an object"));
        // Each of the four keys must be present and not null before its type is checked.
        for (const char* key : {"pack", "pins", "view", "pins_info"})
            if (member(pack, key).is_null())
                return fail(QStringLiteral("%1: key \"%2\" is missing or null").arg(where, QLatin1String(key)));
        where += QStringLiteral(" (%1)").arg(textOf(pack["pack"]));
        const json& pins = pack["pins"];
        if (!pins.is_number_integer())
            return fail(where + QStringLiteral(": \"pins\" is not a whole number"));
        const long long pin_count = pins.get<long long>();
        const json& view = pack["view"];
        if (!view.is_array())
            return fail(where + QStringLiteral(": \"view\" is not an array"));
        // The drawing has four sides; any other count of sides cannot be shown.
        if (view.size() != 4)
            return fail(
                where +
                QStringLiteral(": \"view\" holds %1 pin counts, not four (left, bottom, right, top)").arg(view.size()));
        // For example, view [8,8,8,8] adds up to 32 and must equal a "pins" value of 32.
        long long sum = 0;
        for (const json& side : view) {
            // A negative side would cancel another in the sum and leave an undrawable package.
            if (!side.is_number_integer() || side.get<long long>() < 0)
                return fail(where + QStringLiteral(": \"view\" holds something other than a pin count"));
            sum += side.get<long long>();
        }
        if (sum != pin_count)
            return fail(where + QStringLiteral(": \"view\" adds up to %1, \"pins\" is %2").arg(sum).arg(pin_count));
        const json& infos = pack["pins_info"];
        if (!infos.is_array())
            return fail(where + QStringLiteral(": \"pins_info\" is not an array"));
        const long long entries = static_cast<long long>(infos.size());
        // One entry more than the pin count is accepted only when the package name contains "QFN".
        // For example, 33 entries pass for 32 pins only in such a package.
        const bool qfn =
            pack["pack"].is_string() && pack["pack"].get_ref<const std::string&>().find("QFN") != std::string::npos;
        if (entries != pin_count && !(qfn && entries == pin_count + 1))
            return fail(where + QStringLiteral(": %1 pin entries for %2 pins").arg(entries).arg(pin_count));
        for (size_t i = 0; i < infos.size(); ++i) {
            const json& funs = member(infos[i], "fun");
            if (!funs.is_array())
                return fail(where + QStringLiteral(": pin %1 has no \"fun\" array").arg(i + 1));
            for (size_t f = 0; f < funs.size(); ++f) {
                const json& fun = funs[f];
                // Every function needs at least four non-null fields at positions 0 to 3: the
                // name, the io type and the two explanations, which the getPinFun accessors read.
                bool ok = fun.is_array() && fun.size() >= 4;
                for (size_t e = 0; ok && e < 4; ++e)
                    ok = !fun[e].is_null();
                if (!ok)
                    return fail(where + QStringLiteral(": pin %1, function %2 needs a name, an io type and two "
                                                       "explanations")
                                            .arg(i + 1)
                                            .arg(f + 1));
            }
        }
        // Groups are checked in a second pass. A function error on any pin is therefore reported
        // before a missing group on an earlier pin.
        for (size_t i = 0; i < infos.size(); ++i)
            if (member(infos[i], "group").is_null())
                return fail(where + QStringLiteral(": pin %1 has no \"group\"").arg(i + 1));
        // Package names are compared as JSON values. The second package with an equal name fails.
        if (!names.insert(pack["pack"]).second)
            return fail(where + QStringLiteral(": the package name is used twice"));
    }
    // The array is kept only after all packages have passed, and the first package becomes
    // current.
    m_packs = std::move(doc);
    m_current = 0;
    return true;
}

bool Vemo52xPackControl::loadDefine(const QString& path) {
    json doc;
    if (!pinout_define::readDataFile(path, doc, &m_error))
        return false;
    QString key, why;
    // On failure the message has the form "path: key \"k\" reason".
    if (!checkPinDefine(doc, &key, &why)) {
        m_error = QStringLiteral("%1: key \"%2\" %3").arg(QDir::toNativeSeparators(path), key, why);
        return false;
    }
    m_define = std::move(doc);
    return true;
}

// The rules are checked in table order and the first failure is reported. key and why are written
// only on failure, and each only when it is non-null.
bool Vemo52xPackControl::checkPinDefine(const json& doc, QString* key, QString* why) {
    enum Form { TextList, HeadsAndList, Text, Head, Pair };
    struct Rule {
        const char* key;
        Form form;
    };
    static const Rule rules[] = {
        {"pow_type", TextList},
        {"xtl_name", TextList},
        {"rst_name", TextList},
        {"ant_name", TextList},
        {"nc_name", TextList},
        {"dld_pin", TextList},
        {"i2c", TextList},
        {"spi_tx", TextList},
        {"spi_rx", TextList},
        {"usb", TextList},
        {"uart_tx", TextList},
        {"uart_rx", TextList},
        {"gpio", HeadsAndList},
        {"gpio_i2c", HeadsAndList},
        {"gpio_spi", HeadsAndList},
        {"gpio_uart", HeadsAndList},
        {"gpio_timer", HeadsAndList},
        {"gpio_type", TextList},
        {"overlay_pci", TextList},
        {"overlay_rpci", TextList},
        {"overlay_head", Head},
        {"overlay_cfg_head", Text},
        {"overlay_cfg_tail", Text},
        {"port_head", Text},
        {"pfun_head", Text},
        {"input_en", Text},
        {"pin_ctrl", Text},
        {"status_ok", Text},
        {"freq", Text},
        {"p_gpio", Text},
        {"p_pull", Pair},
    };
    auto fail = [&](const char* k, const char* text) {
        if (key)
            *key = QString::fromLatin1(k);
        if (why)
            *why = QString::fromLatin1(text);
        return false;
    };
    if (!doc.is_object())
        return fail("", "is missing: the file is not a JSON object");
    for (const Rule& r : rules) {
        // member gives null both for a missing key and for a key whose value is JSON null, so both
        // count as missing.
        const json& v = member(doc, r.key);
        if (v.is_null())
            return fail(r.key, "is missing");
        switch (r.form) {
        case TextList:
            if (!isTextArray(v))
                return fail(r.key, "must be an array of texts");
            break;
        case HeadsAndList:
            if (!isHeadsAndList(v))
                return fail(r.key, "must be an array of two arrays of texts");
            break;
        case Text:
            if (!v.is_string())
                return fail(r.key, "must be a text");
            break;
        case Head:
            // For example, "P%s" and "P%s%%" pass, while "P" and "%d" fail.
            if (!v.is_string() || !hasOneTextPlaceholder(v.get_ref<const std::string&>()))
                return fail(r.key, "must be a text with exactly one \"%s\" (write a percent sign as \"%%\")");
            break;
        case Pair:
            if (!isTextArray(v) || v.size() != 2)
                return fail(r.key, "must be an array of two texts");
            break;
        }
    }
    // Both values are known to be text arrays at this point, so size() compares their entry
    // counts. This check depends on the loop having run first.
    if (doc["overlay_rpci"].size() != doc["overlay_pci"].size())
        return fail("overlay_rpci", "must have as many entries as \"overlay_pci\"");
    return true;
}

// m_define is reset to an empty object, so lookups into the pin-define after a failed load find
// nothing.
void Vemo52xPackControl::clear() {
    m_packs = json::array();
    m_define = json::object();
    m_current = -1;
    m_error.clear();
}

// Packages

const json& Vemo52xPackControl::getName(const json& pack) const {
    return member(pack, "pack");
}
const json& Vemo52xPackControl::getPins(const json& pack) const {
    return member(pack, "pins");
}
const json& Vemo52xPackControl::getView(const json& pack) const {
    return member(pack, "view");
}
const json& Vemo52xPackControl::getPinsInfo(const json& pack) const {
    return member(pack, "pins_info");
}

// Falls back to the shared empty array, so callers can loop without checking the type first.
const json& Vemo52xPackControl::getPinsInfos(const json& pack) const {
    const json& infos = getPinsInfo(pack);
    return infos.is_array() ? infos : emptyArray();
}

const json& Vemo52xPackControl::getIndexPinInfo(int idx, const json& pins_info) const {
    return element(pins_info, idx);
}

// Pin entries and function entries

const json& Vemo52xPackControl::getPinFuns(const json& pin_info) const {
    return member(pin_info, "fun");
}

const json& Vemo52xPackControl::getPinsFuns(const json& pin_info) const {
    const json& funs = getPinFuns(pin_info);
    return funs.is_array() ? funs : emptyArray();
}

const json& Vemo52xPackControl::getIndexPinFun(int idx, const json& pin_info) const {
    return element(getPinFuns(pin_info), idx);
}

const json& Vemo52xPackControl::getPinGroup(const json& pin_info) const {
    return member(pin_info, "group");
}
const json& Vemo52xPackControl::getPinFunName(const json& fun) const {
    return element(fun, 0);
}
const json& Vemo52xPackControl::getPinFunIoType(const json& fun) const {
    return element(fun, 1);
}
const json& Vemo52xPackControl::getPinFunCnExplain(const json& fun) const {
    return element(fun, 2);
}
const json& Vemo52xPackControl::getPinFunEnExplain(const json& fun) const {
    return element(fun, 3);
}

// Current package

const json& Vemo52xPackControl::setIndexPack(int idx) {
    // An index out of range yields null and leaves the current package unchanged.
    const json& pack = getIndexPack(idx);
    if (!pack.is_null())
        m_current = idx;
    return pack;
}

// The name must match exactly. A package whose name is not a string never matches, and when
// nothing matches the current package stays as it was.
const json& Vemo52xPackControl::setNamePack(const QString& name) {
    const std::string n = name.toStdString();
    for (size_t i = 0; i < m_packs.size(); ++i) {
        const json& pack_name = getName(m_packs[i]);
        if (pack_name.is_string() && pack_name.get_ref<const std::string&>() == n)
            return setIndexPack(static_cast<int>(i));
    }
    return nullJson();
}

const json& Vemo52xPackControl::getCurrentPack() const {
    return element(m_packs, m_current);
}
const json& Vemo52xPackControl::getIndexPack(int idx) const {
    return element(m_packs, idx);
}

const json& Vemo52xPackControl::getNameOfPack(const QString& name) const {
    const std::string n = name.toStdString();
    for (const json& pack : m_packs) {
        const json& pack_name = getName(pack);
        if (pack_name.is_string() && pack_name.get_ref<const std::string&>() == n)
            return pack;
    }
    return nullJson();
}

QStringList Vemo52xPackControl::getPackNameList() const {
    QStringList names;
    for (const json& pack : m_packs)
        names << textOf(getName(pack));
    return names;
}

// Pins by number

const json& Vemo52xPackControl::getNumberOfPinFuns(int num, const json& pack) const {
    // num counts from 1. It is widened before subtracting 1, so even the lowest int cannot
    // overflow; num 0 becomes index -1, which gives null.
    return getPinFuns(element(getPinsInfo(pack), static_cast<long long>(num) - 1));
}

const json& Vemo52xPackControl::getPinIndexFun(int num, int idx, const json& pack) const {
    return element(getNumberOfPinFuns(num, pack), idx);
}

const json& Vemo52xPackControl::getNumberPinIndexFun(int num, int idx, const json& pins_info) const {
    return element(getPinFuns(element(pins_info, static_cast<long long>(num) - 1)), idx);
}

const json& Vemo52xPackControl::getNumberPinIndexFunName(int num, int idx) const {
    return getNumberPinIndexFunName(num, idx, getCurrentPack());
}
const json& Vemo52xPackControl::getNumberPinIndexFunName(int num, int idx, const json& pack) const {
    return getPinFunName(getPinIndexFun(num, idx, pack));
}
const json& Vemo52xPackControl::getNumberPinIndexFunIoType(int num, int idx) const {
    return getNumberPinIndexFunIoType(num, idx, getCurrentPack());
}
const json& Vemo52xPackControl::getNumberPinIndexFunIoType(int num, int idx, const json& pack) const {
    return getPinFunIoType(getPinIndexFun(num, idx, pack));
}
const json& Vemo52xPackControl::getNumberPinIndexFunCnExplain(int num, int idx) const {
    return getNumberPinIndexFunCnExplain(num, idx, getCurrentPack());
}
const json& Vemo52xPackControl::getNumberPinIndexFunCnExplain(int num, int idx, const json& pack) const {
    return getPinFunCnExplain(getPinIndexFun(num, idx, pack));
}
const json& Vemo52xPackControl::getNumberPinIndexFunEnExplain(int num, int idx) const {
    return getNumberPinIndexFunEnExplain(num, idx, getCurrentPack());
}
const json& Vemo52xPackControl::getNumberPinIndexFunEnExplain(int num, int idx, const json& pack) const {
    return getPinFunEnExplain(getPinIndexFun(num, idx, pack));
}

int Vemo52xPackControl::getNumberPinFunIndex(int num, const QString& fun_name) const {
    const std::string name = fun_name.toStdString();
    // Returns the position of the first function on pin num whose name equals fun_name, or -1 when
    // the pin has no function array or no match.
    const json& funs = getNumberOfPinFuns(num);
    if (!funs.is_array())
        return -1;
    for (size_t i = 0; i < funs.size(); ++i) {
        const std::string* n = nameOf(funs[i]);
        if (n && *n == name)
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<Vemo52xPackControl::SameFun> Vemo52xPackControl::getNumberPinFunSameFun(int num,
                                                                                    const QString& fun_name) const {
    return getNumberPinFunSameFun(num, fun_name, getCurrentPack());
}

std::vector<Vemo52xPackControl::SameFun> Vemo52xPackControl::getNumberPinFunSameFun(int num, const QString& fun_name,
                                                                                    const json& pack) const {
    // Walks every pin except num, taking at most the first matching function of each. For example,
    // asking from pin 5 for a name found on pin 2 at index 1 and on pin 9 at index 3 gives
    // [(2,1),(9,3)].
    std::vector<SameFun> same;
    const std::string name = fun_name.toStdString();
    const json& infos = getPinsInfos(pack);
    for (size_t p = 0; p < infos.size(); ++p) {
        const int pin_num = static_cast<int>(p) + 1;
        if (pin_num == num)
            continue;
        const json& funs = getPinsFuns(infos[p]);
        for (size_t i = 0; i < funs.size(); ++i) {
            const std::string* n = nameOf(funs[i]);
            if (n && *n == name) {
                same.emplace_back(pin_num, static_cast<int>(i));
                break;
            }
        }
    }
    return same;
}

std::vector<Vemo52xPackControl::SameFun> Vemo52xPackControl::getNumberPinIndexSameFun(int num, int idx) const {
    return getNumberPinIndexSameFun(num, idx, getCurrentPack());
}

std::vector<Vemo52xPackControl::SameFun> Vemo52xPackControl::getNumberPinIndexSameFun(int num, int idx,
                                                                                      const json& pack) const {
    // When the function has no text name, there is nothing to compare, so the result is empty.
    const json& name = getNumberPinIndexFunName(num, idx, pack);
    if (!name.is_string())
        return {};
    return getNumberPinFunSameFun(num, textOf(name), pack);
}

// Peripheral groups

QStringList Vemo52xPackControl::getGroups(const json& pack) const {
    // std::string order is byte order of UTF-8, which is code point order.
    std::set<std::string> names;
    // The set drops duplicate group names and keeps them sorted, so each group appears once even
    // when many pins list it.
    for (const json& info : getPinsInfos(pack)) {
        const json& groups = getPinGroup(info);
        if (!groups.is_array())
            continue;
        for (const json& g : groups)
            if (g.is_string())
                names.insert(g.get<std::string>());
    }
    QStringList list;
    for (const std::string& n : names)
        list << QString::fromStdString(n);
    return list;
}

// Collects a row for every function whose name starts with group; this is a prefix test, so group
// "G" takes both "G0" and "GX". An empty group would match every function and is rejected first.
GroupRows Vemo52xPackControl::getGroupInfo(const QString& group, const json& pack) const {
    if (group.isEmpty())
        return {};
    const std::string head = group.toStdString();
    std::vector<std::pair<std::string, GroupRow>> rows;
    const json& infos = getPinsInfos(pack);
    for (size_t p = 0; p < infos.size(); ++p) {
        const json& funs = getPinsFuns(infos[p]);
        // The row's pin name is the name of the pin's function at index 0. It is empty text when
        // the pin has no functions.
        const QString pin_name = textOf(getPinFunName(element(funs, 0)));
        for (const json& fun : funs) {
            const std::string* n = nameOf(fun);
            if (!n || !startsWith(*n, head))
                continue;
            GroupRow row;
            row.fun_name = QString::fromStdString(*n);
            row.pin_name = pin_name;
            row.pin_num = static_cast<int>(p) + 1;
            row.io_type = textOf(getPinFunIoType(fun));
            row.cn_desc = textOf(getPinFunCnExplain(fun));
            row.en_desc = textOf(getPinFunEnExplain(fun));
            rows.emplace_back(*n, std::move(row));
        }
    }
    // The stable sort orders rows by function name and keeps pin order among equal names. For
    // example, "B" on pin 1 and "A" on pin 4 come out with the "A" row first.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    GroupRows out;
    out.reserve(rows.size());
    for (auto& r : rows)
        out.push_back(std::move(r.second));
    return out;
}

// Default selection and GPIO parameters

PinSels Vemo52xPackControl::getPinsDefaultSel(const json& pack) const {
    // The table order decides which list wins when a name appears in several. Each matched
    // function gets its index and mode, including dld_pin, whose mode is IO_PIN.
    static const std::pair<const char*, PinMode> fixed[] = {
        {"xtl_name", XTL_PIN}, {"rst_name", RST_PIN}, {"ant_name", ANT_PIN}, {"nc_name", NC_PIN}, {"dld_pin", IO_PIN},
    };
    PinSels sels;
    for (const json& info : getPinsInfos(pack)) {
        // Each pin starts in the reset state: no function (-1) and IO_PIN.
        PinSel sel{{-1, IO_PIN}};
        const json& funs = getPinsFuns(info);
        // Later functions overwrite earlier matches, so the last matching function on the pin
        // decides its default. A power io type is checked before any name and skips the name lists
        // for that function.
        for (size_t i = 0; i < funs.size(); ++i) {
            const json& type = getPinFunIoType(funs[i]);
            if (type.is_string() && contains(getPowType(), type.get_ref<const std::string&>())) {
                sel = {{static_cast<int>(i), POW_PIN}};
                continue;
            }
            const std::string* n = nameOf(funs[i]);
            if (!n)
                continue;
            for (const auto& [key, mode] : fixed) {
                if (contains(define(key), *n)) {
                    sel = {{static_cast<int>(i), mode}};
                    break;
                }
            }
        }
        sels.push_back(sel);
    }
    return sels;
}

// The cases are tried in order: gpio, i2c, spi, timer, uart, then the overlay fallback. The first
// case that yields a configuration returns. A case whose head matches but whose list does not
// falls through to the next case.
GpioConfig Vemo52xPackControl::checkGpioHaveConfig(const QString& fun_name, const QString& fun_type) const {
    const std::string name = fun_name.toStdString();
    const std::string type = fun_type.toStdString();

    // Within a case every head gives the same answer once it matches, so one matching head decides the case.
    const json& gpio = getGpioInfo();
    if (beginsWithHead(gpio, name)) {
        // The io type is looked up in the gpio list. Position 1 gives mode {1,1}, and any other
        // position gives {0,0}; the pull is {0,0} in both cases.
        const int k = positionOf(element(gpio, 1), type);
        if (k >= 0)
            return GpioConfig::gpioParam(k == 1 ? std::array<int, 2>{{1, 1}} : std::array<int, 2>{{0, 0}}, {{0, 0}});
    }
    const json& i2c = getI2cInfo();
    if (beginsWithHead(i2c, name)) {
        // The signal is taken from the function name. Entry 1 gives mode {1,2}, and any other
        // entry gives {1,0}; the pull is {1,1}.
        const int k = signalOf(element(i2c, 1), name);
        if (k >= 0)
            return GpioConfig::gpioParam(k == 1 ? std::array<int, 2>{{1, 2}} : std::array<int, 2>{{1, 0}}, {{1, 1}});
    }
    const json& spi = getSpiInfo();
    if (beginsWithHead(spi, name)) {
        const int k = signalOf(element(spi, 1), name);
        if (k >= 0) {
            // Signal 1 gives mode {0,0}, signal 2 gives {1,1}, and signal 0 or any position from 3
            // upward keeps {1,0}.
            std::array<int, 2> mode{{1, 0}};
            if (k == 1)
                mode = {{0, 0}};
            else if (k == 2)
                mode = {{1, 1}};
            return GpioConfig::gpioParam(mode, {{0, 0}});
        }
    }
    const json& timer = getTimerInfo();
    if (beginsWithHead(timer, name)) {
        // An io type at position 1 of the timer list gives a timer configuration at
        // kTimerDefaultFreq. Any other position gives GPIO mode {1,1}.
        const int k = positionOf(element(timer, 1), type);
        if (k == 1)
            return GpioConfig::timerParam({{1, 0}}, pinout_define::kTimerDefaultFreq);
        if (k >= 0)
            return GpioConfig::gpioParam({{1, 1}}, {{0, 0}});
    }
    const json& uart = getUartInfo();
    if (beginsWithHead(uart, name)) {
        // Signals 1 and 3 give mode {1,0}; every other matched signal gives {1,1}.
        const int k = signalOf(element(uart, 1), name);
        if (k >= 0)
            return GpioConfig::gpioParam(k == 1 || k == 3 ? std::array<int, 2>{{1, 0}} : std::array<int, 2>{{1, 1}},
                                         {{0, 0}});
    }
    // The fallback needs both conditions: the io type must be in gpio_type and the name must start
    // with an overlay_pci prefix.
    if (contains(getGpioType(), type)) {
        for (const json& prefix : getOverlayPci())
            if (prefix.is_string() && startsWith(name, prefix.get_ref<const std::string&>()))
                return GpioConfig::gpioParam({{1, 1}}, {{0, 0}});
    }
    return GpioConfig::none();
}
