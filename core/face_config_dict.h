#pragma once

#include <nlohmann/json.hpp>

namespace face_config_dict {
/// The 48 settings with their defaults, in the order they are written to files.
const nlohmann::ordered_json& defaults();
} // namespace face_config_dict
