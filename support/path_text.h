#pragma once
// Paths and the UTF-8 text the program holds everywhere else. A std::filesystem::path made from
// a plain std::string, or read back with string(), goes through the system's narrow code page
// on Windows, which mangles or refuses any name outside it ("Hélène", "modèle"); these two
// conversions are exact on every system.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorix {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace quorix
