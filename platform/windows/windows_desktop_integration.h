#pragma once
// The desktop integration of Windows: the data folder beside the program or under the local
// application-data known folder, the "QUORIX.lnk" shortcut on the user's desktop (made through
// the shell's IShellLinkW, in the process: no script carries the paths), web addresses opened
// by the shell's "open" verb, WAV files played by PowerShell's sound player, and the install
// places of outside tools under %LOCALAPPDATA% and %PROGRAMFILES%.
//
// Threads: any. Each call that reaches the shell initialises COM on its own thread for the
// call's length (single-threaded apartment, as the shell wants); the object keeps no state that
// the calls change.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_integration.h"
#include "support/environment.h"

namespace quorix::windows {

inline constexpr std::string_view DESKTOP_SHORTCUT_FILE = "QUORIX.lnk";
// The shortcut of the program's former name, removed when found.
inline constexpr std::string_view OLD_DESKTOP_SHORTCUT_FILE = "Zezevevur Eruvevi.lnk";

// The folders and programs the backend asks the system for; tests hand in their own.
struct WindowsDesktopPlaces {
  // The user's desktop folder; nothing when unknown. Default: the shell's known folder.
  std::function<std::optional<std::filesystem::path>()> desktop_dir;
  // The local application-data folder. Default: the shell's known folder (the data folder's
  // rule falls back on %LOCALAPPDATA% when it gives nothing).
  std::function<std::optional<std::filesystem::path>()> local_app_data_dir;
  // powershell.exe; nothing when it is missing. Default: Windows PowerShell in the system
  // folder, never one found on the search path or in the current folder.
  std::function<std::optional<std::filesystem::path>()> powershell;
  // Opens an address that has passed web_address_to_open; throws with a French text when it
  // cannot. Default: shell_open_address.
  std::function<void(const std::string& address)> open_address;
};

// The shell's known folders (SHGetKnownFolderPath); nothing when the shell has none.
std::optional<std::filesystem::path> known_desktop_dir();
std::optional<std::filesystem::path> known_local_app_data_dir();
// %SystemRoot%\System32\WindowsPowerShell\v1.0\powershell.exe when it exists.
std::optional<std::filesystem::path> system_powershell();
// The full path of the running executable; empty when the system cannot say.
std::filesystem::path running_executable();
// ShellExecuteW with the "open" verb; throws ProcessError (CannotStart) with the shell's reason.
void shell_open_address(const std::string& address);

// Writes the shortcut `shortcut` to `executable`, started in `working_dir`, with the
// executable's first icon. Throws std::runtime_error with a French text when the shell refuses.
void write_shell_shortcut(const std::filesystem::path& shortcut,
                          const std::filesystem::path& executable,
                          const std::filesystem::path& working_dir);

// In `desktop_dir`: removes OLD_DESKTOP_SHORTCUT_FILE (errors ignored), then writes
// DESKTOP_SHORTCUT_FILE when it is missing; an existing one is left as it is, wherever it
// points.
void ensure_desktop_shortcut_in(const std::filesystem::path& desktop_dir,
                                const std::filesystem::path& executable,
                                const std::filesystem::path& base_dir);

class WindowsDesktopIntegration final : public DesktopIntegration {
 public:
  // `env` reads the variables of the folder rules (the process environment in the program).
  explicit WindowsDesktopIntegration(EnvGetter env, WindowsDesktopPlaces places = {});

 protected:
  std::filesystem::path data_dir_impl(const std::filesystem::path& exe_dir) const override;
  std::vector<std::filesystem::path> launcher_paths_impl() const override;
  // Nothing in a development run (is_development_run); every failure ignored by the caller.
  void ensure_launchers_impl(const std::filesystem::path& executable,
                             const std::filesystem::path& base_dir) override;
  void open_url_impl(const std::string& address) override;
  std::optional<std::vector<std::string>> wav_player_command_impl(
      const std::filesystem::path& wav_file) const override;
  std::string missing_wav_player_text_impl() const override;
  std::vector<std::filesystem::path> tool_fallback_paths_impl(std::string_view tool) const override;

 private:
  EnvGetter env_;
  WindowsDesktopPlaces places_;
};

}  // namespace quorix::windows
