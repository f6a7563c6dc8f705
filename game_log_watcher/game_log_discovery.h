#pragma once
// Finding the game's Game.log.
//
// On Windows the game lives under the root of a drive. On Linux the game runs in a Wine or
// Proton prefix, whose "drives" are the prefix's drive_c folder and its dosdevices letters.
// The places to look at are given explicitly (GameLogSearchEnvironment), so nothing here reads
// the process environment unless asked to through from_process().
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix {

inline constexpr std::string_view GAME_LOG_FILE_NAME = "Game.log";

// Under the root of each drive, in this order. The launcher installs under Program Files by
// default, the test servers (PTU, EPTU) beside the live game.
inline constexpr std::array<std::string_view, 6> _INSTALL_SUBPATHS = {
    "Roberts Space Industries\\StarCitizen\\LIVE\\Game.log",
    "Roberts Space Industries\\StarCitizen\\PTU\\Game.log",
    "Roberts Space Industries\\StarCitizen\\EPTU\\Game.log",
    "Program Files\\Roberts Space Industries\\StarCitizen\\LIVE\\Game.log",
    "Program Files\\Roberts Space Industries\\StarCitizen\\PTU\\Game.log",
    "Program Files\\Roberts Space Industries\\StarCitizen\\EPTU\\Game.log",
};

// Drive letters in the order they are scanned (A and B are never scanned).
inline constexpr std::string_view DRIVE_LETTERS = "CDEFGHIJKLMNOPQRSTUVWXYZ";

struct GameLogSearchEnvironment {
  enum class Layout {
    windows_drives,  // "C:\" to "Z:\"
    wine_prefixes,   // the drives of the Wine prefixes listed below
  };
  Layout layout = default_layout();
  // $WINEPREFIX, when set and not empty.
  std::optional<std::filesystem::path> wine_prefix;
  // The user's home folder (for ~/Games/star-citizen, ~/.wine, the folders of ~/Games and the
  // launchers' folders below).
  std::optional<std::filesystem::path> home;
  // $XDG_DATA_HOME and $XDG_CONFIG_HOME when set to absolute paths; none: ~/.local/share and
  // ~/.config.
  std::optional<std::filesystem::path> data_home;
  std::optional<std::filesystem::path> config_home;

  // The drives of the system on Windows, the Wine prefixes elsewhere.
  static Layout default_layout();

  using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
  // Built from environment variables looked up through `lookup` (WINEPREFIX, HOME,
  // XDG_DATA_HOME, XDG_CONFIG_HOME; on Windows USERPROFILE for the home).
  static GameLogSearchEnvironment from_environment(const EnvLookup& lookup);
  // from_environment() over this process's environment.
  static GameLogSearchEnvironment from_process();
};

// The Wine prefixes to search, in order, without duplicates, each an existing folder:
// $WINEPREFIX, ~/Games/star-citizen, the prefixes of Lutris' game configurations, the bottles
// of Bottles, the Proton prefixes (steamapps/compatdata/*/pfx) of every Steam library, ~/.wine,
// then every folder directly under ~/Games by name. Steam and Bottles are looked for in their
// usual places and in their Flatpak folders.
std::vector<std::filesystem::path> wine_prefixes(const GameLogSearchEnvironment& environment);

// The "path" values of a Steam libraryfolders.vdf file.
std::vector<std::filesystem::path> steam_library_paths(std::string_view vdf_text);
// The "prefix:" value of a Lutris game configuration (YAML), or nothing.
std::optional<std::filesystem::path> lutris_prefix(
    std::string_view yaml_text, const std::optional<std::filesystem::path>& home);

// Where the search looked: the Wine prefixes (or, on Windows, the drive roots).
std::vector<std::filesystem::path> game_log_search_places(
    const GameLogSearchEnvironment& environment);
// "Game.log introuvable" with the places looked at and where to give the path instead.
std::string game_log_not_found_text(const std::vector<std::filesystem::path>& places,
                                    GameLogSearchEnvironment::Layout layout);

// The roots of the drives that exist, in search order, without duplicates. For a Wine prefix:
// drive_c, then the dosdevices letters "c:" to "z:" (a letter that leads to a drive already
// listed, such as dosdevices/c: to drive_c, is skipped).
std::vector<std::filesystem::path> drive_roots(const GameLogSearchEnvironment& environment);

// `subpath` (with backslashes) joined to `root` with the native separator.
std::filesystem::path join_install_subpath(const std::filesystem::path& root,
                                           std::string_view subpath);

// The first existing file among `extra_paths` (in order), then the install sub-paths under
// each drive root. None when there is none.
std::optional<std::filesystem::path> find_game_log_path(
    const std::vector<std::filesystem::path>& extra_paths,
    const GameLogSearchEnvironment& environment);

}  // namespace quorix
