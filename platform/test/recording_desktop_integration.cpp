/*
 * Answers desktop queries from values the test has set and logs requests without acting on them:
 * no address is opened and no launcher is created. Each answer stays in force until it is set
 * again. One mutex guards both answers and logs, and the getters return copies, so a test may read
 * them while another thread makes calls.
 */
#include "platform/test/recording_desktop_integration.h"

#include <utility>

#include "platform/process.h"
#include "support/path_text.h"

namespace quorix {

namespace fs = std::filesystem;

void RecordingDesktopIntegration::set_data_dir(fs::path dir) {
  std::lock_guard lock(mutex_);
  data_dir_ = std::move(dir);
}

void RecordingDesktopIntegration::set_launchers(std::vector<fs::path> paths) {
  std::lock_guard lock(mutex_);
  launchers_ = std::move(paths);
}

void RecordingDesktopIntegration::set_player(std::optional<std::vector<std::string>> player) {
  std::lock_guard lock(mutex_);
  player_ = std::move(player);
}

void RecordingDesktopIntegration::set_missing_player_text(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  missing_player_text_ = std::move(text);
}

void RecordingDesktopIntegration::set_tool_paths(std::vector<fs::path> paths) {
  std::lock_guard lock(mutex_);
  tool_paths_ = std::move(paths);
}

void RecordingDesktopIntegration::set_open_error(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  open_error_ = std::move(text);
}

std::vector<std::string> RecordingDesktopIntegration::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<RecordingDesktopIntegration::LauncherRequest>
RecordingDesktopIntegration::launcher_requests() const {
  std::lock_guard lock(mutex_);
  return launcher_requests_;
}

fs::path RecordingDesktopIntegration::data_dir_impl(const fs::path& exe_dir) const {
  std::lock_guard lock(mutex_);
  // Without a folder set, the executable's own folder is the answer.
  return data_dir_.value_or(exe_dir);
}

std::vector<fs::path> RecordingDesktopIntegration::launcher_paths_impl() const {
  std::lock_guard lock(mutex_);
  return launchers_;
}

void RecordingDesktopIntegration::ensure_launchers_impl(const fs::path& executable,
                                                        const fs::path& base_dir) {
  std::lock_guard lock(mutex_);
  launcher_requests_.push_back({executable, base_dir});
}

void RecordingDesktopIntegration::open_url_impl(const std::string& address) {
  std::lock_guard lock(mutex_);
  // Thrown before the address is logged, so opened() lists only the openings that succeeded.
  if (open_error_) throw ProcessError(ProcessErrorKind::NotFound, *open_error_);
  opened_.push_back(address);
}

std::optional<std::vector<std::string>> RecordingDesktopIntegration::wav_player_command_impl(
    const fs::path& wav_file) const {
  std::lock_guard lock(mutex_);
  // No player differs from an empty argument vector: the latter still gives a command, made of the
  // WAV file alone.
  if (!player_) return std::nullopt;
  // Extends a copy, so the stored arguments stay free of file names: {"p", "-q"} with a.wav gives
  // {"p", "-q", "a.wav"}, and the next file again starts from {"p", "-q"}.
  std::vector<std::string> argv = *player_;
  argv.push_back(path_to_utf8(wav_file));
  return argv;
}

std::string RecordingDesktopIntegration::missing_wav_player_text_impl() const {
  std::lock_guard lock(mutex_);
  // The qualified name calls the base class version directly; a plain call would come back to this
  // override and try to take the mutex already held.
  return missing_player_text_ ? *missing_player_text_
                              : DesktopIntegration::missing_wav_player_text_impl();
}

// The tool's name is ignored: every tool gets the same places.
std::vector<fs::path> RecordingDesktopIntegration::tool_fallback_paths_impl(
    std::string_view) const {
  std::lock_guard lock(mutex_);
  return tool_paths_;
}

}  // namespace quorix
