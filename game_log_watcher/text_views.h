#pragma once
// Trimming UTF-8 text without copying it: a view into the text instead of decoding it into code
// points and building it again.
#include <cstddef>
#include <string_view>

namespace quorix {

// The same as trim() (blanks removed at both ends) for valid UTF-8 text, as a view into it. Of
// text that is not valid UTF-8, only the valid characters at each end can be trimmed away.
std::string_view trim_view(std::string_view text);

}  // namespace quorix
