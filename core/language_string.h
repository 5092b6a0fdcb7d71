#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace language_string {
/// Key to [Chinese text, English text].
using Table = std::vector<std::pair<QString, QStringList>>;
/// The built-in table of every text the program shows, in its fixed key order.
const Table& table();
} // namespace language_string
