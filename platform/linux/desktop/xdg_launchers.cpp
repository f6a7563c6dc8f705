/*
 * Builds the text of a desktop launcher and puts it into the user's applications and desktop
 * folders. ensure_desktop_shortcut drives the work: it finds both folders from the environment,
 * removes the launcher under its old name and has write_launcher create the new one where none
 * exists. desktop_launcher_paths lists the same two places, so a change to the folder rules
 * reaches both.
 */
#include "platform/linux/desktop/xdg_launchers.h"

#include <fstream>
#include <sstream>

#include "platform/desktop_integration.h"
#include "support/json_file.h"
#include "support/path_text.h"
#include "support/text.h"

namespace quorix {

namespace fs = std::filesystem;

namespace {

// The value of XDG_DESKTOP_DIR in a user-dirs.dirs text: "$HOME/..." or an absolute path, in
// double quotes, with \ escapes.
std::optional<fs::path> parse_user_dirs(const std::string& text, const fs::path& home) {
  std::istringstream lines(text);
  std::string line;
  // Later lines overwrite earlier ones, so the last usable setting wins; a malformed line is
  // skipped and leaves the earlier value.
  std::optional<fs::path> found;
  while (std::getline(lines, line)) {
    std::string trimmed = trim(std::string_view(line));
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const std::string key = "XDG_DESKTOP_DIR=";
    if (trimmed.rfind(key, 0) != 0) continue;
    std::string value = trimmed.substr(key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // A backslash makes the next character literal; one at the very end is kept as it is.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    if (unescaped.rfind("$HOME", 0) == 0) {
      std::string rest = unescaped.substr(5);
      // Rejects names that merely begin with $HOME, such as "$HOMEWORK/x".
      if (!rest.empty() && rest[0] != '/') continue;
      // "$HOME/Bureau" leaves "/Bureau", which relative_path turns into "Bureau". Without that
      // step the absolute right side would replace the home folder in the join.
      found = rest.empty() ? home : home / fs::path(rest).relative_path();
    } else if (!unescaped.empty() && unescaped[0] == '/') {
      found = path_from_utf8(unescaped);
    }
  }
  return found;
}

void write_launcher(const fs::path& file, const std::string& text) {
  std::error_code ec;
  // symlink_status doesn't follow links, so even a dangling link counts as an existing launcher.
  if (fs::exists(fs::symlink_status(file, ec))) return;  // the player's own launcher stays
  write_file_atomic(file, text);
  // Desktops launch only executable launchers from the desktop folder.
  fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
}

}  // namespace

std::string desktop_string_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        // Readers of the format ignore spaces right after the equals sign, so a leading one must
        // be escaped; later ones are plain.
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Two layers of escaping, in this order: first the quoting of the command line, then that of the
// file. For example a$b becomes "a\$b" in quotes, and then "a\\$b"; 100% becomes "100%%".
std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return desktop_string_value(quoted);
}

std::string desktop_launcher_text(const fs::path& executable, const fs::path& base_dir,
                                  const std::optional<fs::path>& icon_file) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=QUORIX\n";
  text += "Comment=Commandes vocales pour Star Citizen\n";
  text += "Exec=" + desktop_exec_argument(executable.string()) + "\n";
  // Path is a plain string and not a command line, so it gets the file's escaping without quotes
  // or doubled percent signs.
  text += "Path=" + desktop_string_value(base_dir.string()) + "\n";
  // Without an icon file, the bare name is left for the icon theme to resolve.
  text += "Icon=" + (icon_file ? desktop_string_value(icon_file->string()) : "quorix") + "\n";
  text += "Terminal=false\n";
  text += "Categories=Game;Utility;\n";
  return text;
}

std::optional<fs::path> user_applications_dir(const EnvGetter& env) {
  if (auto data = absolute_env_path(env, "XDG_DATA_HOME")) return *data / "applications";
  if (auto home = absolute_env_path(env, "HOME"))
    return *home / ".local" / "share" / "applications";
  return std::nullopt;
}

std::optional<fs::path> user_desktop_dir(const EnvGetter& env) {
  auto home = absolute_env_path(env, "HOME");
  // A home is required even when XDG_CONFIG_HOME is set, because both "$HOME" in the file and the
  // fallback depend on it.
  if (!home) return std::nullopt;
  fs::path config = absolute_env_path(env, "XDG_CONFIG_HOME").value_or(*home / ".config");
  std::optional<fs::path> desktop;
  try {
    std::error_code ec;
    if (fs::is_regular_file(config / "user-dirs.dirs", ec))
      desktop = parse_user_dirs(read_file_bytes(config / "user-dirs.dirs"), *home);
  } catch (...) {
    // A file that can't be read is treated like a missing one, which leads to the fallback below.
    desktop.reset();
  }
  if (!desktop) desktop = *home / "Desktop";
  // "$HOME/" yields the home path with a trailing slash, and lexically_normal keeps that slash, so
  // both spellings are compared.
  if (desktop->lexically_normal() == home->lexically_normal() ||
      desktop->lexically_normal() == (*home / "").lexically_normal())
    return std::nullopt;
  return desktop;
}

std::vector<fs::path> desktop_launcher_paths(const EnvGetter& env) {
  std::vector<fs::path> paths;
  if (auto apps = user_applications_dir(env)) paths.push_back(*apps / DESKTOP_LAUNCHER_FILE);
  if (auto desktop = user_desktop_dir(env)) paths.push_back(*desktop / DESKTOP_LAUNCHER_FILE);
  return paths;
}

void ensure_desktop_shortcut(const fs::path& executable, const fs::path& base_dir,
                             const EnvGetter& env) noexcept {
  try {
    if (executable.empty() || is_development_run(executable)) return;
    std::error_code ec;
    std::optional<fs::path> icon;
    if (fs::is_regular_file(base_dir / "icon.ico", ec)) icon = base_dir / "icon.ico";
    const std::string text = desktop_launcher_text(executable, base_dir, icon);

    if (auto apps = user_applications_dir(env)) {
      // Each folder has its own try block, so a failure in the applications folder doesn't keep
      // the desktop from getting its launcher.
      try {
        // The error_code form reports failure without throwing, so a failed removal doesn't stop
        // the steps after it.
        fs::remove(*apps / OLD_DESKTOP_LAUNCHER_FILE, ec);
        fs::create_directories(*apps, ec);
        write_launcher(*apps / DESKTOP_LAUNCHER_FILE, text);
      } catch (...) {
      }
    }
    if (auto desktop = user_desktop_dir(env)) {
      try {
        fs::remove(*desktop / OLD_DESKTOP_LAUNCHER_FILE, ec);
        // A desktop folder that does not exist is not made: the session has no desktop.
        if (fs::is_directory(*desktop, ec)) write_launcher(*desktop / DESKTOP_LAUNCHER_FILE, text);
      } catch (...) {
      }
    }
  } catch (...) {
    // Every failure is silent: the program starts without its launcher.
  }
}

}  // namespace quorix
