#pragma once
// The %XX escapes of addresses and queries.
#include <optional>
#include <string>
#include <string_view>

namespace quorix {

// Decodes %XX escapes; `plus_is_space` for query values. Nothing when an escape is broken.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space = false);

}  // namespace quorix
