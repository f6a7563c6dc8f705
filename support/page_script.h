#pragma once
// The text of one call of a page function: name(arg, arg, ...), each argument a JSON value
// with every non-ASCII character as a \u escape (surrogate pairs beyond U+FFFF), so that the
// script is pure ASCII whatever the page's or host's encoding.
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace quorix {

std::string page_call(std::string_view function_name, const std::vector<Json>& args);

}  // namespace quorix
