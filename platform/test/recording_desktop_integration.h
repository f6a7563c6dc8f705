#pragma once
// A desktop integration for tests: fixed folders, players and tool places, and a record of the
// addresses opened and the launchers asked for.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_integration.h"

namespace quorix {

class RecordingDesktopIntegration final : public DesktopIntegration {
 public:
  struct LauncherRequest {
    std::filesystem::path executable;
    std::filesystem::path base_dir;
  };

  // What the calls answer. `player`: the argument vector before the WAV file (the file is added
  // last); nothing: the system has no player. `open_error`: open_url throws a ProcessError
  // with this text.
  void set_data_dir(std::filesystem::path dir);
  void set_launchers(std::vector<std::filesystem::path> paths);
  void set_player(std::optional<std::vector<std::string>> player);
  // What the player is told without one; nothing: the interface's own text.
  void set_missing_player_text(std::optional<std::string> text);
  void set_tool_paths(std::vector<std::filesystem::path> paths);
  void set_open_error(std::optional<std::string> text);

  std::vector<std::string> opened() const;
  std::vector<LauncherRequest> launcher_requests() const;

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
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> data_dir_;  // nothing: the executable's folder
  std::vector<std::filesystem::path> launchers_;
  std::optional<std::vector<std::string>> player_;
  std::optional<std::string> missing_player_text_;
  std::vector<std::filesystem::path> tool_paths_;
  std::optional<std::string> open_error_;
  std::vector<std::string> opened_;
  std::vector<LauncherRequest> launcher_requests_;
};

}  // namespace quorix
