#pragma once
// The launcher of an installed program: "quorix.desktop" in the user's applications folder and
// on the desktop, made at each start when missing, never in a development run.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop/xdg_folders.h"

namespace quorix {

inline constexpr std::string_view DESKTOP_LAUNCHER_FILE = "quorix.desktop";
inline constexpr std::string_view OLD_DESKTOP_LAUNCHER_FILE = "Zezevevur Eruvevi.desktop";
// One argument of an Exec line: in double quotes, with ", `, $ and \ escaped by a backslash and
// % doubled, then escaped as a string value of the file (so a backslash becomes four).
std::string desktop_exec_argument(std::string_view argument);
// A string value of the file: \ doubled, line breaks and tabs escaped, a leading space as \s.
std::string desktop_string_value(std::string_view value);

// The launcher's content.
std::string desktop_launcher_text(const std::filesystem::path& executable,
                                  const std::filesystem::path& base_dir,
                                  const std::optional<std::filesystem::path>& icon_file);

// The desktop folder: XDG_DESKTOP_DIR of the user-dirs.dirs file of the configuration folder
// ($XDG_CONFIG_HOME or ~/.config), else ~/Desktop. Nothing without a home, or when the desktop
// is the home folder itself (the user turned it off).
std::optional<std::filesystem::path> user_desktop_dir(const EnvGetter& env);
// $XDG_DATA_HOME/applications, or ~/.local/share/applications; nothing without a home.
std::optional<std::filesystem::path> user_applications_dir(const EnvGetter& env);

// Where the launchers go (the applications folder, then the desktop): also what a reset
// removes.
std::vector<std::filesystem::path> desktop_launcher_paths(const EnvGetter& env);

// Removes the old launcher from both folders and writes each missing launcher; an existing
// launcher is left as it is. Does nothing in a development run. Never fails: a missing launcher
// never keeps the program from starting.
void ensure_desktop_shortcut(const std::filesystem::path& executable,
                             const std::filesystem::path& base_dir, const EnvGetter& env) noexcept;

}  // namespace quorix
