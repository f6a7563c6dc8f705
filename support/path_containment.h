#pragma once
// Whether one path lies inside a folder, by their elements (both made canonical by the caller).
#include <filesystem>

namespace quorix {

// True when `file` is below `dir`: every element of `dir` starts `file`, and `file` has more.
bool is_strictly_inside(const std::filesystem::path& dir, const std::filesystem::path& file);

}  // namespace quorix
