#pragma once
// The desktop integration of a freedesktop.org desktop: the data folder of the base-directory
// rules, ".desktop" launchers, xdg-open for web addresses, the first sound player found on the
// search path, and the usual install places of outside tools.
#include "platform/desktop_integration.h"
#include "platform/linux/desktop/xdg_folders.h"
#include "platform/process.h"

namespace quorix {

// The program that opens an address in the desktop's browser, given the address as its last
// argument.
inline constexpr std::string_view XDG_URL_OPENER = "xdg-open";
// Sound players, in order of preference.
inline constexpr std::string_view XDG_WAV_PLAYERS[] = {"paplay", "pw-play", "aplay"};

// The first of XDG_WAV_PLAYERS that `processes` finds, with its arguments for the file: paplay
// and pw-play take the file alone, aplay gets "-q" before it. Nothing when none is found.
std::optional<std::vector<std::string>> xdg_wav_player_command(
    const ProcessRunner& processes, const std::filesystem::path& wav_file);

// /usr/local/bin/<tool>, /usr/bin/<tool>, then ~/.local/bin/<tool> when there is a home.
std::vector<std::filesystem::path> xdg_tool_fallback_paths(
    std::string_view tool, const std::optional<std::filesystem::path>& home);

class XdgDesktopIntegration final : public DesktopIntegration {
 public:
  // `processes` starts the opener and finds the players; it must outlive this. `env` reads the
  // variables of the base-directory rules (the process environment in the program).
  XdgDesktopIntegration(ProcessRunner& processes, EnvGetter env);

 protected:
  std::filesystem::path data_dir_impl(const std::filesystem::path& exe_dir) const override;
  std::vector<std::filesystem::path> launcher_paths_impl() const override;
  void ensure_launchers_impl(const std::filesystem::path& executable,
                             const std::filesystem::path& base_dir) override;
  void open_url_impl(const std::string& address) override;
  std::optional<std::vector<std::string>> wav_player_command_impl(
      const std::filesystem::path& wav_file) const override;
  std::string missing_wav_player_text_impl() const override;
  std::vector<std::filesystem::path> tool_fallback_paths_impl(std::string_view tool) const override;

 private:
  ProcessRunner& processes_;
  EnvGetter env_;
};

}  // namespace quorix
