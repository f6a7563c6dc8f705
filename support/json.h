#pragma once
// The JSON value type used everywhere: objects keep the order of their keys, as the files do.
#include <nlohmann/json.hpp>

namespace quorix {
using Json = nlohmann::ordered_json;
}  // namespace quorix
