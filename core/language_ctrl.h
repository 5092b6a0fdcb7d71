#pragma once

#include "language_string.h"
#include "texts.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <atomic>

/// The two-language text table and the current language (0 Chinese, 1 English).
/// After the start-up load the table is read-only, so workers may call getStr at any time.
class LanguageControl : public Texts {
public:
    static constexpr int kSupported = 2;

    /// Validates and adopts the built-in table.
    bool load();
    /// Validates and adopts `table`: false when it is empty or any value is not exactly two texts.
    bool load(const language_string::Table& table);

    bool setMode(const QVariant& mode);
    bool setMode(int mode) { return setMode(QVariant(mode)); }
    int getMode() const { return m_mode.load(); }
    bool isCn() const { return getMode() == 0; }
    bool isEn() const { return getMode() == 1; }
    QString getStr(const QString& key) const;
    QString str(const char* key) const override { return getStr(QLatin1String(key)); }

private:
    std::atomic<int> m_mode{0};
    QHash<QString, QStringList> m_table;
};
