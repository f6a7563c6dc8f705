#pragma once
// The filters of a file dialog, given as "Archives ZIP (*.zip)" or "Images (*.png;*.jpg)":
// the whole text is shown, the patterns between the last parentheses select the files.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix {

struct FileTypeFilter {
  std::string name;
  // Glob patterns that ignore case: "*.zip" -> "*.[zZ][iI][pP]" ("*.*" -> "*").
  std::vector<std::string> patterns;
};

// Nothing when the text holds no pattern.
std::optional<FileTypeFilter> parse_file_type(std::string_view text);

// A glob pattern matching the same names as `pattern` whatever their case.
std::string case_insensitive_glob(std::string_view pattern);

}  // namespace quorix
