#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

/// The settings store: 48 fixed keys with defaults, kept in memory, written to disk on request.
///
/// Values of any JSON shape are stored as they come (a hand-edited file may hold anything). Readers that
/// need a type use the typed getters, which fall back to the key's default when the stored value is null
/// or of another shape; an integer never stands in for a boolean or the other way round, and a number that
/// does not fit an int is out of shape too.
class FaceConfig {
public:
    using json = nlohmann::ordered_json;
    using Item = std::pair<const char*, json>;

    FaceConfig();
    /// Every key back to its default.
    void reset();

    /// Values of the keys in the order asked; unknown keys and null values give no entry.
    std::vector<json> getConfig(std::initializer_list<const char*> keys) const;
    std::vector<json> getConfig(const QStringList& keys) const;
    /// Stores each value whose key is known; true when at least one was stored.
    bool setConfig(std::initializer_list<Item> items);
    bool setConfig(const QString& key, const json& value);

    bool saveToFile(const QString& path, const QString& head = QString()) const;
    bool loadFromFile(const QString& path);

    /// The stored value (null when unknown or null).
    json value(const QString& key) const;
    static const json& defaultValue(const QString& key);
    static bool hasKey(const QString& key);

    int getInt(const QString& key) const;
    /// Whether `v` is a whole number that fits an int; then it is stored in `*out`.
    static bool readInt(const json& v, int* out);
    bool getBool(const QString& key) const;
    double getNumber(const QString& key) const;
    QString getText(const QString& key) const;
    json getList(const QString& key) const;

    /// The file text for `table` as saveToFile writes it (ASCII, 4-space indent, CR LF, no final break).
    static QByteArray toFileText(const json& table);
    /// Largest file loadFromFile reads; settings files are a few kilobytes.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    /// Deepest nesting of lists and objects loadFromFile takes; the settings themselves nest three levels.
    static constexpr int kMaxDepth = 64;

private:
    mutable std::mutex m_mutex;
    json m_table;
};
