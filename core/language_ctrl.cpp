/*
 * Adopts the two-language text table only after checking every entry, and hands out texts by the
 * current mode. The mode is an atomic index into each entry's pair of texts.
 */
#include "language_ctrl.h"

bool LanguageControl::load() {
    return load(language_string::table());
}

bool LanguageControl::load(const language_string::Table& table) {
    if (table.empty())
        return false;
    // Entries are collected apart, so a refused table leaves the current one untouched. A repeated
    // key keeps its last texts.
    QHash<QString, QStringList> adopted;
    for (const auto& [key, texts] : table) {
        if (texts.size() != kSupported)
            return false;
        adopted.insert(key, texts);
    }
    m_table = std::move(adopted);
    return true;
}

bool LanguageControl::setMode(const QVariant& mode) {
    // Only a true integer 0 or 1 is a language; texts, floats and booleans are refused.
    const int type = mode.userType();
    // QVariant(true) and QVariant(1.0) fail this check.
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
        type != QMetaType::ULongLong)
        return false;
    const qlonglong v = mode.toLongLong();
    if (v < 0 || v >= kSupported)
        return false;
    m_mode.store(static_cast<int>(v));
    return true;
}

QString LanguageControl::getStr(const QString& key) const {
    const auto it = m_table.constFind(key);
    // An unknown key gives an empty, non-null text.
    if (it == m_table.constEnd())
        return QString("");
    return it->at(getMode());
}
