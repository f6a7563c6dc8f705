/*
 * Works out the program's data folder and the user's `.ollama` folder from environment variables
 * read through the caller's function. The data folder is the first that fits: the forced one, the
 * executable's folder if writable, a folder under the local application data, and otherwise the
 * executable's folder after all.
 */
#include "app/windows/data_folder.h"

#include <optional>
#include <string>

#include "platform/desktop_integration.h"
#include "support/path_text.h"

namespace quorix {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool is_absolute_windows_path(std::string_view text) {
  // "C:\data" passes; "C:data" and "\data" do not, as they depend on the current directory or
  // drive.
  if (text.size() >= 3 && is_drive_letter(text[0]) && text[1] == ':' && is_separator(text[2]))
    return true;
  // A share: two separators, then a server name.
  return text.size() >= 3 && is_separator(text[0]) && is_separator(text[1]) &&
         !is_separator(text[2]);
}

fs::path windows_base_dir(const EnvGetter& env, const fs::path& exe_dir,
                          const std::function<bool(const fs::path&)>& is_writable) {
  if (env) {
    if (auto forced = env("QUORIX_BASE_DIR"); forced && !forced->empty())
      return path_from_utf8(*forced);
  }
  bool writable = false;
  try {
    // A write test that throws counts as not writable, so the choice moves on.
    writable = is_writable ? is_writable(exe_dir) : is_writable_dir(exe_dir);
  } catch (...) {
    writable = false;
  }
  if (writable) return exe_dir;
  if (env) {
    if (auto local = env("LOCALAPPDATA"); local && is_absolute_windows_path(*local))
      return path_from_utf8(*local) / path_from_utf8(WINDOWS_DATA_FOLDER_NAME);
  }
  return exe_dir;
}

fs::path windows_ollama_data_dir(const EnvGetter& env) {
  const std::optional<std::string> profile = env ? env("USERPROFILE") : std::nullopt;
  // An empty path tells the caller that no usable profile folder is known.
  if (!profile || !is_absolute_windows_path(*profile)) return {};
  return path_from_utf8(*profile) / path_from_utf8(".ollama");
}

}  // namespace quorix
