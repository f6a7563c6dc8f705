/*
 * Answers the desktop questions of the program by passing its stored ProcessRunner and environment
 * getter to free functions: folders and launchers come from the environment, the sound player and
 * the address opener from the process runner. Nothing is cached, so each call looks again.
 */
#include "platform/linux/desktop/xdg_desktop_integration.h"

#include <utility>

#include "platform/linux/desktop/xdg_launchers.h"
#include "support/path_text.h"

namespace quorix {

namespace fs = std::filesystem;

std::optional<std::vector<std::string>> xdg_wav_player_command(const ProcessRunner& processes,
                                                               const fs::path& wav_file) {
  for (std::string_view player : XDG_WAV_PLAYERS) {
    std::optional<fs::path> found = processes.which(player);
    // A player found with an empty path counts as not found, and the next one is tried.
    if (!found || found->empty()) continue;
    std::vector<std::string> argv{path_to_utf8(*found)};
    // Keeps aplay from printing its messages. For it the result is the player's path, "-q", then
    // the file.
    if (player == "aplay") argv.emplace_back("-q");
    argv.push_back(path_to_utf8(wav_file));
    return argv;
  }
  return std::nullopt;
}

std::vector<fs::path> xdg_tool_fallback_paths(std::string_view tool,
                                              const std::optional<fs::path>& home) {
  const std::string name(tool);
  std::vector<fs::path> paths = {fs::path("/usr/local/bin") / name, fs::path("/usr/bin") / name};
  // Without a home the list stops at the two system folders.
  if (home && !home->empty()) paths.push_back(*home / ".local" / "bin" / name);
  return paths;
}

XdgDesktopIntegration::XdgDesktopIntegration(ProcessRunner& processes, EnvGetter env)
    : processes_(processes), env_(std::move(env)) {}

fs::path XdgDesktopIntegration::data_dir_impl(const fs::path& exe_dir) const {
  // is_writable_dir is the test that decides whether the executable's own folder can serve.
  return resolve_base_dir(env_, exe_dir, is_writable_dir);
}

std::vector<fs::path> XdgDesktopIntegration::launcher_paths_impl() const {
  return desktop_launcher_paths(env_);
}

void XdgDesktopIntegration::ensure_launchers_impl(const fs::path& executable,
                                                  const fs::path& base_dir) {
  ensure_desktop_shortcut(executable, base_dir, env_);
}

void XdgDesktopIntegration::open_url_impl(const std::string& address) {
  ProcessRequest request;
  // The address is an argument of its own, so it needs no quoting here.
  request.argv = {std::string(XDG_URL_OPENER), address};
  processes_.start_detached(request);
}

std::optional<std::vector<std::string>> XdgDesktopIntegration::wav_player_command_impl(
    const fs::path& wav_file) const {
  return xdg_wav_player_command(processes_, wav_file);
}

std::string XdgDesktopIntegration::missing_wav_player_text_impl() const {
  return "Aucun lecteur audio trouvé (paplay, pw-play ou aplay).";
}

std::vector<fs::path> XdgDesktopIntegration::tool_fallback_paths_impl(std::string_view tool) const {
  std::optional<fs::path> home;
  // Calling an empty getter would throw; without one there is simply no home.
  if (env_) {
    std::optional<std::string> value = env_("HOME");
    if (value && !value->empty()) home = path_from_utf8(*value);
  }
  return xdg_tool_fallback_paths(tool, home);
}

}  // namespace quorix
