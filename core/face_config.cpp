#include "face_config.h"
#include "atomic_file.h"
#include "face_config_dict.h"

#include <QFile>
#include <QTextCodec>
#include <limits>

FaceConfig::FaceConfig() : m_table(face_config_dict::defaults()) {}

void FaceConfig::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_table = face_config_dict::defaults();
}

bool FaceConfig::hasKey(const QString& key) {
    return face_config_dict::defaults().contains(key.toStdString());
}

const FaceConfig::json& FaceConfig::defaultValue(const QString& key) {
    static const json null_value;
    const auto& d = face_config_dict::defaults();
    const auto it = d.find(key.toStdString());
    return it == d.end() ? null_value : *it;
}

std::vector<FaceConfig::json> FaceConfig::getConfig(std::initializer_list<const char*> keys) const {
    QStringList list;
    for (const char* k : keys)
        list << QString::fromUtf8(k);
    return getConfig(list);
}

std::vector<FaceConfig::json> FaceConfig::getConfig(const QStringList& keys) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<json> out;
    for (const QString& k : keys) {
        const auto it = m_table.find(k.toStdString());
        if (it != m_table.end() && !it->is_null())
            out.push_back(*it);
    }
    return out;
}

bool FaceConfig::setConfig(std::initializer_list<Item> items) {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool stored = false;
    for (const auto& [key, v] : items) {
        const auto it = m_table.find(key);
        if (it == m_table.end())
            continue;
        *it = v;
        stored = true;
    }
    return stored;
}

bool FaceConfig::setConfig(const QString& key, const json& value) {
    const std::string k = key.toStdString();
    return setConfig({Item(k.c_str(), value)});
}

FaceConfig::json FaceConfig::value(const QString& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_table.find(key.toStdString());
    return it == m_table.end() ? json() : *it;
}

bool FaceConfig::readInt(const json& v, int* out) {
    if (!v.is_number_integer())
        return false;
    // Unsigned first: a value past INT64_MAX must not wrap into a negative int.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return false;
        *out = static_cast<int>(u);
        return true;
    }
    const auto i = v.get<std::int64_t>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
        return false;
    *out = static_cast<int>(i);
    return true;
}

int FaceConfig::getInt(const QString& key) const {
    int n = 0;
    if (readInt(value(key), &n))
        return n;
    const json& d = defaultValue(key);
    return d.is_number_integer() ? d.get<int>() : 0;
}

bool FaceConfig::getBool(const QString& key) const {
    const json v = value(key);
    if (v.is_boolean())
        return v.get<bool>();
    const json& d = defaultValue(key);
    return d.is_boolean() ? d.get<bool>() : false;
}

double FaceConfig::getNumber(const QString& key) const {
    const json v = value(key);
    if (v.is_number())
        return v.get<double>();
    const json& d = defaultValue(key);
    return d.is_number() ? d.get<double>() : 0.0;
}

QString FaceConfig::getText(const QString& key) const {
    const json v = value(key);
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    const json& d = defaultValue(key);
    return d.is_string() ? QString::fromStdString(d.get<std::string>()) : QString();
}

FaceConfig::json FaceConfig::getList(const QString& key) const {
    const json v = value(key);
    if (v.is_array())
        return v;
    const json& d = defaultValue(key);
    return d.is_array() ? d : json::array();
}

QByteArray FaceConfig::toFileText(const json& table) {
    // ensure_ascii writes every non-ASCII character as \u escapes of its UTF-16 code units; a text that is
    // not valid UTF-8 (only possible through code, never through loading) is written with replacements.
    std::string text = table.dump(4, ' ', true, json::error_handler_t::replace);
    QByteArray out;
    out.reserve(static_cast<int>(text.size() + text.size() / 16));
    for (char c : text) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    return out;
}

bool FaceConfig::saveToFile(const QString& path, const QString& head) const {
    json out = json::object();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (head.isEmpty()) {
            out = m_table;
        } else {
            for (const char* general : {"language", "fun_face"}) {
                const auto& v = m_table[general];
                if (!v.is_null())
                    out[general] = v;
            }
            const std::string h = head.toStdString();
            for (const auto& [k, v] : m_table.items())
                if (k.compare(0, h.size(), h) == 0)
                    out[k] = v;
        }
    }
    return atomic_file::write(path, toFileText(out));
}

namespace {
/// Whether the JSON text nests lists and objects deeper than `limit`. Copying and writing a value recurse
/// once per level, so a hand-made file of a few hundred kilobytes of brackets would overflow the stack.
bool nestsDeeperThan(const QByteArray& bytes, int limit) {
    int depth = 0;
    bool in_string = false;
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}
} // namespace

bool FaceConfig::loadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return false;
    // Ask for one byte more than the file holds: a file that grew since its size was read is caught
    // without reserving room for the largest file allowed.
    QByteArray bytes = file.read(file.size() + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxFileSize)
        return false;
    // The file is read in the system's code page, in which a UTF-8 byte-order mark is not JSON.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return false;
#ifdef Q_OS_WIN
    // Hand-edited files are in the ANSI code page there; elsewhere the system's text encoding is UTF-8.
    if (QTextCodec* locale = QTextCodec::codecForLocale(); locale && locale->mibEnum() != 106)
        bytes = locale->toUnicode(bytes).toUtf8();
#endif

    if (nestsDeeperThan(bytes, kMaxDepth))
        return false;
    json parsed = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return false;

    std::lock_guard<std::mutex> lock(m_mutex);
    bool stored = false;
    for (auto& [k, v] : parsed.items()) {
        const auto it = m_table.find(k);
        if (it == m_table.end())
            continue;
        *it = std::move(v);
        stored = true;
    }
    return stored;
}
