#pragma once
// What the program needs from the desktop it runs on: where its data goes, the launchers of an
// installed build, opening a web address in the browser, the command that plays a WAV file and
// the places where outside tools are looked for beyond the search path.
//
// Each system has its backend (platform/linux/desktop/xdg_desktop_integration.h; a Windows one
// goes beside it in platform/windows/ with the known folders, the shell's shortcuts, its sound
// player and its URL opener), and tests use platform/test/recording_desktop_integration.h.
//
// Thread safety: every method may be called from any thread; backends keep no state that the
// calls change, or guard it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_texts.h"
#include "support/environment.h"

namespace quorix {

// The address as it is opened: trimmed, starting with "http://" or "https://" (in lower case),
// with no control character. Nothing for anything else (a file, a script, an address that a
// line break would split into two arguments).
std::optional<std::string> web_address_to_open(std::string_view url);

// True when a file can be created in `dir` (tried with a uniquely named file, removed at once).
bool is_writable_dir(const std::filesystem::path& dir);

// The steps that every system's data-folder rule starts with: QUORIX_BASE_DIR when it is set,
// else the program's folder when a file can be created there (a portable copy keeps its data
// beside it; `is_writable` null: is_writable_dir, and a test that throws counts as "no").
// Nothing when the system's own folder comes next.
std::optional<std::filesystem::path> forced_or_portable_data_dir(
    const EnvGetter& env, const std::filesystem::path& exe_dir,
    const std::function<bool(const std::filesystem::path&)>& is_writable);

// How far above the executable's folder a CMakeCache.txt marks a build tree.
inline constexpr int BUILD_TREE_SEARCH_LEVELS = 3;

// True when the executable lies inside a build tree: a CMakeCache.txt in its folder or in one
// of the BUILD_TREE_SEARCH_LEVELS folders above it. A development run makes no launcher.
bool is_development_run(const std::filesystem::path& executable);

class DesktopIntegration {
 public:
  virtual ~DesktopIntegration() = default;

  // The data folder (BASE_DIR) of a program whose executable lies in `exe_dir`.
  std::filesystem::path data_dir(const std::filesystem::path& exe_dir) const {
    return data_dir_impl(exe_dir);
  }
  // Where an installed build keeps its launchers (the applications menu, the desktop): also
  // what a reset removes.
  std::vector<std::filesystem::path> launcher_paths() const { return launcher_paths_impl(); }
  // Writes each missing launcher of `executable`, started in `base_dir`. Never fails: a missing
  // launcher never keeps the program from starting.
  void ensure_launchers(const std::filesystem::path& executable,
                        const std::filesystem::path& base_dir) noexcept;
  // Opens an http:// or https:// address in the desktop's browser. False, and nothing opened,
  // for any other address (see web_address_to_open). Throws ProcessError (or another
  // std::exception) with a French text when the opener cannot be started.
  bool open_url(std::string_view url);
  // The argument vector that plays `wav_file` to its end; nothing when the system has no player.
  std::optional<std::vector<std::string>> wav_player_command(
      const std::filesystem::path& wav_file) const {
    return wav_player_command_impl(wav_file);
  }
  // What the player is told when wav_player_command gives nothing: the players this system
  // looks for, in French.
  std::string missing_wav_player_text() const { return missing_wav_player_text_impl(); }
  // Where the outside program `tool` (such as "ollama") is looked for, in order, when it is not
  // on the search path.
  std::vector<std::filesystem::path> tool_fallback_paths(std::string_view tool) const {
    return tool_fallback_paths_impl(tool);
  }

 protected:
  virtual std::filesystem::path data_dir_impl(const std::filesystem::path& exe_dir) const = 0;
  virtual std::vector<std::filesystem::path> launcher_paths_impl() const = 0;
  virtual void ensure_launchers_impl(const std::filesystem::path& executable,
                                     const std::filesystem::path& base_dir) = 0;
  // `address` has passed web_address_to_open.
  virtual void open_url_impl(const std::string& address) = 0;
  virtual std::optional<std::vector<std::string>> wav_player_command_impl(
      const std::filesystem::path& wav_file) const = 0;
  virtual std::string missing_wav_player_text_impl() const { return WAV_PLAYER_MISSING_TEXT; }
  virtual std::vector<std::filesystem::path> tool_fallback_paths_impl(
      std::string_view tool) const = 0;
};

}  // namespace quorix
