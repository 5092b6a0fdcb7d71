#pragma once

#include <QString>
#include <utility>
#include <vector>

namespace res_dict {
/// Icon key to file name under res/image, in table order.
const std::vector<std::pair<QString, QString>>& iconNames();
/// Data-file key to file name under res/file, in table order.
const std::vector<std::pair<QString, QString>>& fileNames();
} // namespace res_dict
