/*
 * Finds the log by turning an environment description into candidate folders, then testing fixed
 * sub-paths under each. Data flows one way: from_environment() fills the description,
 * wine_prefixes() gathers prefixes from launcher folders and configuration files, drive_roots()
 * turns them into drives, and find_game_log_path() stops at the first regular file. List order is
 * therefore search priority, and duplicates keep their earliest position. Nothing is cached, so
 * each call looks at the disk again. File system errors count as "not there", which lets the
 * search pass over missing or unreadable folders.
 */
#include "game_log_watcher/game_log_discovery.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "support/environment.h"
#include "support/path_text.h"

namespace quorix {
namespace fs = std::filesystem;
namespace {

// The error_code overload turns a failed query, such as a denied permission, into false instead of
// an exception that would end the whole search.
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
  // Missing folders are dropped here, so callers can pass guesses without checking them first, and
  // the comparison below only deals with folders that exist.
  if (!is_dir(path)) return;
  for (const auto& known : list) {
    std::error_code ec;
    // Plain equality is tried first; equivalent() then asks the file system, which recognises a
    // symbolic link to a listed folder. If that query fails it gives false and the path is kept.
    if (known == path || fs::equivalent(known, path, ec)) return;
  }
  list.push_back(path);
}

std::optional<fs::path> non_empty_path(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return path_from_utf8(*value);
}

// A relative value counts as unset, so data_home_of() and config_home_of() fall back to the
// folders under home instead of depending on the working directory.
std::optional<fs::path> absolute_path(const std::optional<std::string>& value) {
  auto path = non_empty_path(value);
  if (!path || !path->is_absolute()) return std::nullopt;
  return path;
}

// The folders directly inside `folder`, by name.
std::vector<fs::path> sub_folders(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A folder that can't be opened sets ec and gives an empty list; an error midway ends the loop
  // and keeps the entries already found.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) out.push_back(it->path());
  }
  // Directory iteration has no specified order, so sorting keeps the search priority the same from
  // run to run.
  std::sort(out.begin(), out.end());
  return out;
}

// The regular files directly inside `folder` whose name ends with `suffix`, by name.
std::vector<fs::path> files_ending(const fs::path& folder, std::string_view suffix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    const std::string name = path_to_utf8(it->path().filename());
    // The size test must come before the subtraction, which would wrap around for a name shorter
    // than the suffix.
    if (it->is_regular_file(type_ec) && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Configuration files are small; anything bigger is not one.
constexpr std::uintmax_t MAX_CONFIG_BYTES = 1u << 20;

std::string read_small_file(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  // The limit is checked before the buffer is allocated, so a huge file costs no memory. Callers
  // see an empty text, the same as for a missing file.
  if (ec || size > MAX_CONFIG_BYTES) return {};
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Cut to what was really read: a file that shrank since the size query gives a shorter text, and
  // one that could not be opened gives none.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Lines are split at the line feed alone, so a file with CRLF endings leaves a carriage return
  // at the end of each piece.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Needs home to be set whenever data_home is not, because it is dereferenced unchecked.
// wine_prefixes() meets this by calling the launcher helpers only inside its test of home.
fs::path data_home_of(const GameLogSearchEnvironment& environment) {
  if (environment.data_home) return *environment.data_home;
  return *environment.home / ".local" / "share";
}

fs::path config_home_of(const GameLogSearchEnvironment& environment) {
  if (environment.config_home) return *environment.config_home;
  return *environment.home / ".config";
}

// Flatpak installs keep an application's files under ~/.var/app/{id}.
fs::path flatpak_dir(const GameLogSearchEnvironment& environment, std::string_view id) {
  return *environment.home / ".var" / "app" / std::string(id);
}

void add_lutris_prefixes(std::vector<fs::path>& prefixes,
                         const GameLogSearchEnvironment& environment) {
  const fs::path lutris_flatpak = flatpak_dir(environment, "net.lutris.Lutris");
  for (const fs::path& games : {config_home_of(environment) / "lutris" / "games",
                                data_home_of(environment) / "lutris" / "games",
                                lutris_flatpak / "config" / "lutris" / "games",
                                lutris_flatpak / "data" / "lutris" / "games"}) {
    for (const fs::path& file : files_ending(games, ".yml")) {
      if (auto prefix = lutris_prefix(read_small_file(file), environment.home))
        add_unique_folder(prefixes, *prefix);
    }
  }
}

void add_bottles(std::vector<fs::path>& prefixes, const GameLogSearchEnvironment& environment) {
  for (const fs::path& bottles :
       {data_home_of(environment) / "bottles" / "bottles",
        flatpak_dir(environment, "com.usebottles.bottles") / "data" / "bottles" / "bottles"}) {
    for (const fs::path& bottle : sub_folders(bottles)) add_unique_folder(prefixes, bottle);
  }
}

void add_proton_prefixes(std::vector<fs::path>& prefixes,
                         const GameLogSearchEnvironment& environment) {
  const fs::path& home = *environment.home;
  const fs::path steam_flatpak = flatpak_dir(environment, "com.valvesoftware.Steam");
  std::vector<fs::path> libraries;
  for (const fs::path& root :
       {home / ".steam" / "steam", home / ".steam" / "root", data_home_of(environment) / "Steam",
        steam_flatpak / ".local" / "share" / "Steam", steam_flatpak / "data" / "Steam"}) {
    if (!is_dir(root)) continue;
    // The root is itself a library and goes in before those its files name. Roots that lead to the
    // same folder collapse into one entry, so its games are scanned once.
    add_unique_folder(libraries, root);
    for (const fs::path& vdf :
         {root / "steamapps" / "libraryfolders.vdf", root / "config" / "libraryfolders.vdf"}) {
      for (const fs::path& library : steam_library_paths(read_small_file(vdf)))
        add_unique_folder(libraries, library);
    }
  }
  for (const fs::path& library : libraries) {
    // Each game has its own folder here; one without a "pfx" folder inside is dropped by
    // add_unique_folder().
    for (const fs::path& game : sub_folders(library / "steamapps" / "compatdata"))
      add_unique_folder(prefixes, game / "pfx");
  }
}

}  // namespace

// Searches for the quoted key instead of parsing the nesting. For example, the line "path"
// "D:\\Games" gives D:\Games, its doubled backslash read as one.
std::vector<fs::path> steam_library_paths(std::string_view vdf_text) {
  std::vector<fs::path> paths;
  std::size_t pos = 0;
  const std::string_view key = "\"path\"";
  while ((pos = vdf_text.find(key, pos)) != std::string_view::npos) {
    pos += key.size();
    while (pos < vdf_text.size() && (vdf_text[pos] == ' ' || vdf_text[pos] == '\t')) ++pos;
    // A key without a quoted value after it is skipped. pos is already past the key, so the next
    // search moves forward.
    if (pos >= vdf_text.size() || vdf_text[pos] != '"') continue;
    std::string value;
    // Stopping at a line feed keeps a value with no closing quote from swallowing the following
    // lines; what was read up to there is still used.
    for (++pos; pos < vdf_text.size() && vdf_text[pos] != '"' && vdf_text[pos] != '\n'; ++pos) {
      if (vdf_text[pos] == '\\' && pos + 1 < vdf_text.size()) ++pos;  // "\\" is one backslash
      value += vdf_text[pos];
    }
    if (!value.empty()) paths.push_back(path_from_utf8(value));
  }
  return paths;
}

// Reads line by line, ignoring indentation, and returns the first usable value. With home /home/u,
// the line prefix: "~/Games/sc" gives /home/u/Games/sc.
std::optional<fs::path> lutris_prefix(std::string_view yaml_text,
                                      const std::optional<fs::path>& home) {
  std::size_t start = 0;
  while (start < yaml_text.size()) {
    std::size_t end = yaml_text.find('\n', start);
    if (end == std::string_view::npos) end = yaml_text.size();
    std::string_view line = trim_blanks(yaml_text.substr(start, end - start));
    start = end + 1;
    if (!line.starts_with("prefix:")) continue;
    std::string_view value = trim_blanks(line.substr(7));
    // At least two characters are required, so that a lone quote is not taken as both the opening
    // and the closing one.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (value.empty()) continue;
    if (value.starts_with("~/") && home) return *home / path_from_utf8(value.substr(2));
    // Relative values are passed over and the scan goes on. A "~/" value ends up here too when
    // home is unknown, since nothing can expand it.
    const fs::path path = path_from_utf8(value);
    if (path.is_absolute()) return path;
  }
  return std::nullopt;
}

GameLogSearchEnvironment GameLogSearchEnvironment::from_environment(const EnvLookup& lookup) {
  GameLogSearchEnvironment environment;
  // An empty std::function would throw when called, so it gives a description with no paths and
  // the default layout.
  if (!lookup) return environment;
  environment.wine_prefix = non_empty_path(lookup("WINEPREFIX"));
  environment.data_home = absolute_path(lookup("XDG_DATA_HOME"));
  environment.config_home = absolute_path(lookup("XDG_CONFIG_HOME"));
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
    add_lutris_prefixes(prefixes, environment);
    add_bottles(prefixes, environment);
    add_proton_prefixes(prefixes, environment);
    add_unique_folder(prefixes, home / ".wine");
    // Comes last as the broadest guess; folders already added above, such as star-citizen, keep
    // their earlier place.
    for (const auto& folder : sub_folders(home / "Games")) add_unique_folder(prefixes, folder);
  }
  return prefixes;
}

std::vector<fs::path> game_log_search_places(const GameLogSearchEnvironment& environment) {
  if (environment.layout == GameLogSearchEnvironment::Layout::windows_drives)
    return drive_roots(environment);
  return wine_prefixes(environment);
}

// The layout only matters when the list is empty, to choose which kind of place the message says
// was missing.
std::string game_log_not_found_text(const std::vector<fs::path>& places,
                                    GameLogSearchEnvironment::Layout layout) {
  std::string text = "Game.log introuvable";
  if (places.empty()) {
    text += layout == GameLogSearchEnvironment::Layout::wine_prefixes
                ? " : aucun préfixe Wine trouvé (WINEPREFIX, ~/Games, Lutris, Bottles, Steam, "
                  "~/.wine)"
                : " : aucun lecteur où chercher";
  } else {
    text += " (cherché dans : ";
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (i) text += ", ";
      text += path_to_utf8(places[i]);
    }
    text += ")";
  }
  return text + ". Indique son emplacement dans Système > Journal du jeu.";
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
  // All drives of one prefix come before those of the next, and duplicates are dropped across
  // prefixes, so two that map a letter to the same folder list it once.
  for (const auto& prefix : wine_prefixes(environment)) {
    add_unique_folder(roots, prefix / "drive_c");
    for (char letter : DRIVE_LETTERS) {
      // The dosdevices entries have lower-case names, and case matters on Linux file systems. The
      // cast is needed because tolower() is undefined for negative char values.
      std::string name(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
      name += ':';
      add_unique_folder(roots, prefix / "dosdevices" / name);
    }
  }
  return roots;
}

// Splits at backslashes because Linux treats them as ordinary name characters: A\B under /r
// becomes /r/A/B. Empty pieces are skipped, so doubled or trailing backslashes add nothing.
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
  // Explicit paths win, and a hit here returns before any drive or launcher folder is scanned.
  for (const auto& path : extra_paths) {
    if (is_file(path)) return path;
  }
  // The drive is the outer loop, so a PTU log on C: is returned before a LIVE log on D:. Swapping
  // the loops would change which installation is chosen.
  for (const auto& root : drive_roots(environment)) {
    for (std::string_view subpath : _INSTALL_SUBPATHS) {
      fs::path candidate = join_install_subpath(root, subpath);
      if (is_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace quorix
