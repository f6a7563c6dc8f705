/*
 * Derives the data and tool folders from environment values and from what the caller passes in.
 * Values naming a profile or application-data folder, and the expanded tool places, go through the
 * same absolute-path test before use, so a relative one is passed over. The tool places are built
 * as templates and expanded first, then tested.
 */
#include "platform/windows/windows_data_folder.h"

#include <algorithm>

#include "platform/desktop_integration.h"
#include "support/path_text.h"

namespace quorix::windows {

namespace fs = std::filesystem;

namespace {

bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// Only the first three characters count: "C:\" passes, "C:a" fails, and "\\s" is enough for a
// share.
bool is_absolute_windows_path(std::string_view text) {
  if (text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && is_path_separator(text[2]))
    return true;
  // A share: two separators, then a server name.
  return text.size() >= 3 && is_path_separator(text[0]) && is_path_separator(text[1]) &&
         !is_path_separator(text[2]);
}

fs::path windows_base_dir(const EnvGetter& env, const fs::path& exe_dir,
                          const std::function<bool(const fs::path&)>& is_writable,
                          const std::optional<fs::path>& local_app_data) {
  if (auto first = forced_or_portable_data_dir(env, exe_dir, is_writable)) return *first;
  const fs::path folder_name = path_from_utf8(WINDOWS_DATA_FOLDER_NAME);
  if (local_app_data && is_absolute_windows_path(path_to_utf8(*local_app_data)))
    return *local_app_data / folder_name;
  if (env) {
    if (auto local = env("LOCALAPPDATA"); local && is_absolute_windows_path(*local))
      return path_from_utf8(*local) / folder_name;
  }
  return exe_dir;
}

fs::path windows_ollama_data_dir(const EnvGetter& env) {
  const std::optional<std::string> profile = env ? env("USERPROFILE") : std::nullopt;
  if (!profile || !is_absolute_windows_path(*profile)) return {};
  return path_from_utf8(*profile) / path_from_utf8(".ollama");
}

// Scans once from left to right; inserted values are not expanded again. With X set to 1, "a%X%b"
// gives "a1b". The closing sign is used up even when the name is undefined, so in "%A%B%" only A
// is looked up.
std::string expand_percent_variables(std::string_view text, const EnvGetter& env) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find('%', i);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    std::string_view name = text.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    if (!name.empty() && env) value = env(name);
    if (value) {
      out += *value;
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    i = close + 1;
  }
  // Copies what follows the last pair, including a lone sign: "50% off" comes out unchanged.
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::vector<fs::path> windows_tool_fallback_paths(std::string_view tool, const EnvGetter& env) {
  std::vector<fs::path> paths;
  if (tool.empty()) return paths;
  std::string folder(tool);
  if (folder[0] >= 'a' && folder[0] <= 'z') folder[0] = static_cast<char>(folder[0] - 'a' + 'A');
  const std::string file = std::string(tool) + ".exe";
  for (std::string_view root : {"%LOCALAPPDATA%\\Programs\\", "%PROGRAMFILES%\\"}) {
    const std::string place =
        expand_percent_variables(std::string(root) + folder + "\\" + file, env);
    // An undefined variable leaves its "%" at the start of the text, which fails this test and
    // drops the place.
    if (is_absolute_windows_path(place)) paths.push_back(path_from_utf8(place));
  }
  return paths;
}

}  // namespace quorix::windows
