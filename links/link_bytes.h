#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

/// The three ways callers hand bytes to a link: a byte string, a list of byte values, a text (UTF-8).
namespace link_bytes {

/// The bytes of a list of values; nothing when a value lies outside 0..255.
std::optional<QByteArray> fromList(const std::vector<int>& values);
inline QByteArray fromText(const QString& text) {
    return text.toUtf8();
}

} // namespace link_bytes
