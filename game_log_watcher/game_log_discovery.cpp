#include "game_log_watcher/game_log_discovery.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "support/environment.h"
#include "support/path_text.h"

namespace quorix {
namespace fs = std::filesystem;
namespace {

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Adds `path` unless it names a folder already listed (same folder through another name).
void add_unique_folder(std::vector<fs::path>& list, const fs::path& path) {
  if (!is_dir(path)) return;
  for (const auto& known : list) {
    std::error_code ec;
    if (known == path || fs::equivalent(known, path, ec)) return;
  }
  list.push_back(path);
}

std::optional<fs::path> non_empty_path(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return path_from_utf8(*value);
}

}  // namespace

GameLogSearchEnvironment GameLogSearchEnvironment::from_environment(const EnvLookup& lookup) {
  GameLogSearchEnvironment environment;
  if (!lookup) return environment;
  environment.wine_prefix = non_empty_path(lookup("WINEPREFIX"));
  environment.home =
      non_empty_path(lookup(host_system() == HostSystem::Windows ? "USERPROFILE" : "HOME"));
  return environment;
}

GameLogSearchEnvironment::Layout GameLogSearchEnvironment::default_layout() {
  return host_system() == HostSystem::Windows ? Layout::windows_drives : Layout::wine_prefixes;
}

GameLogSearchEnvironment GameLogSearchEnvironment::from_process() {
  return from_environment(environment_variable);
}

std::vector<fs::path> wine_prefixes(const GameLogSearchEnvironment& environment) {
  std::vector<fs::path> prefixes;
  if (environment.wine_prefix) add_unique_folder(prefixes, *environment.wine_prefix);
  if (environment.home) {
    const fs::path& home = *environment.home;
    add_unique_folder(prefixes, home / "Games" / "star-citizen");
    add_unique_folder(prefixes, home / ".wine");
    std::vector<fs::path> games;
    std::error_code ec;
    for (fs::directory_iterator it(home / "Games", ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_directory(type_ec)) games.push_back(it->path());
    }
    std::sort(games.begin(), games.end());
    for (const auto& folder : games) add_unique_folder(prefixes, folder);
  }
  return prefixes;
}

std::vector<fs::path> drive_roots(const GameLogSearchEnvironment& environment) {
  std::vector<fs::path> roots;
  if (environment.layout == GameLogSearchEnvironment::Layout::windows_drives) {
    for (char letter : DRIVE_LETTERS) {
      fs::path root(std::string(1, letter) + ":\\");
      if (is_dir(root)) roots.push_back(root);
    }
    return roots;
  }
  for (const auto& prefix : wine_prefixes(environment)) {
    add_unique_folder(roots, prefix / "drive_c");
    for (char letter : DRIVE_LETTERS) {
      std::string name(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
      name += ':';
      add_unique_folder(roots, prefix / "dosdevices" / name);
    }
  }
  return roots;
}

fs::path join_install_subpath(const fs::path& root, std::string_view subpath) {
  fs::path path = root;
  std::size_t begin = 0;
  while (begin <= subpath.size()) {
    std::size_t end = subpath.find('\\', begin);
    if (end == std::string_view::npos) end = subpath.size();
    if (end > begin) path /= std::string(subpath.substr(begin, end - begin));
    begin = end + 1;
  }
  return path;
}

std::optional<fs::path> find_game_log_path(const std::vector<fs::path>& extra_paths,
                                           const GameLogSearchEnvironment& environment) {
  for (const auto& path : extra_paths) {
    if (is_file(path)) return path;
  }
  for (const auto& root : drive_roots(environment)) {
    for (std::string_view subpath : _INSTALL_SUBPATHS) {
      fs::path candidate = join_install_subpath(root, subpath);
      if (is_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace quorix
