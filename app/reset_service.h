#pragma once
// The reset of the panel's "Réinitialiser": on a thread of its own, it stops what runs, removes
// the launchers, the downloaded speech model and engine, the logs, the profiles and the
// settings files, puts every setting back to its default (optionally uninstalling the
// language-model server, a Windows step), then ends the process. The backups and the
// overlay's file stay. It owns that thread, the launchers' paths and what the server's removal
// uses; what it asks of the rest of the program is the ResetHost.
//
// Threads: reset_application() may be called from any thread; the steps run on the service's
// own thread, which stop() interrupts (the server's removal and the last pause) and joins.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge_table.h"
#include "platform/process.h"
#include "platform/uninstall_registry.h"
#include "support/clock.h"
#include "support/json.h"
#include "support/thread_group.h"

namespace quorix {

class ErrorLog;

// What the reset asks of the rest of the program, in the order it asks. A step that throws is
// logged as a reset error and the reset goes on.
struct ResetHost {
  // Stops listening, the microphone monitor and the speech.
  std::function<void()> stop_activity;
  // The language-model server's program as it is found now (nothing: not found), for its
  // uninstaller.
  std::function<std::optional<std::filesystem::path>()> server_program;
  // The default command list in force, then saved and mirrored into the active profile.
  std::function<void()> restore_default_commands;
  // Forgets when each command last ran (the listen thread may still be dispatching).
  std::function<void()> clear_cooldowns;
  // Stops the game-log watcher without a journal line.
  std::function<void()> stop_game_log;
  // Forgets the conversation; the assistant's settings in force and in their file go back to
  // their defaults.
  std::function<void()> reset_assistant_settings;
  // The audio, listening-mode and hotkey settings in force and in their file back to their
  // defaults.
  std::function<void()> reset_audio_settings;
  // The hotkeys follow the settings in force.
  std::function<void()> sync_hotkeys;
  // The speech model's folder back to the data folder's.
  std::function<void()> reset_model_folder;
  // Runs `remove_files` under the profiles' lock, then the profiles forget theirs.
  std::function<void(const std::function<void()>& remove_files)> forget_profiles;
  // Removes the first-run checklist's file: the failure's text, or nothing.
  std::function<std::optional<std::string>()> remove_checklist;
};

class ResetService {
 public:
  // Writes one journal line (text, kind).
  using LogLine = std::function<void(std::string_view text, std::string_view kind)>;
  static constexpr double EXIT_DELAY_S = 1.5;

  // Where the reset works and what it removes besides the data folder's files.
  struct Settings {
    std::filesystem::path base_dir{};
    std::filesystem::path model_dir{};  // the downloaded speech model
    // The launchers an installed build keeps in the applications menu and on the desktop.
    std::vector<std::filesystem::path> desktop_launchers{};
    // The server's removal: the system's list of installed programs (null: that removal is
    // left to the player) and the server's data folder (empty: left alone).
    UninstallRegistry* uninstall_registry = nullptr;
    std::filesystem::path server_data_dir{};
    // Ends the process at once with the status; empty: the process goes on.
    std::function<void(int status)> exit_process{};
  };

  // `clock` and `processes` must outlive this object; `error_log` may be null.
  ResetService(Settings settings, Clock& clock, ProcessRunner& processes, ErrorLog* error_log,
               ResetHost host, LogLine log);
  ~ResetService() { stop(); }
  ResetService(const ResetService&) = delete;
  ResetService& operator=(const ResetService&) = delete;

  void register_bridge_methods(BridgeTable& table);

  // Whether the reset can uninstall the language-model server (its registered uninstaller and
  // service are Windows things); elsewhere the page does not offer it.
  static bool server_uninstall_available();

  // Starts the reset thread and answers at once; the process ends with status 0 at its end.
  Json reset_application(const Json& remove_server = false);
  // The settings files and the state in force back to a first start (a step of the reset;
  // tests run it beside other threads).
  void reset_files_and_state();
  // Interrupts the reset's waits and joins its thread. Idempotent.
  void stop() { workers_.stop_and_join(); }
  // Waits for the reset started so far (tests).
  void join_for_tests() { workers_.join_finished_for_tests(); }

 private:
  void run(bool remove_server);
  void remove_desktop_launchers();
  void uninstall_server();
  void reset_error_log_file();
  // Runs a step of the host; a failure is logged and the reset goes on.
  void host_step(const std::function<void()>& step);

  const Settings settings_;
  Clock& clock_;
  ProcessRunner& processes_;
  ErrorLog* const error_log_;
  const ResetHost host_;
  const LogLine log_;
  // The reset's thread; last member, so it is joined first.
  ThreadGroup workers_;
};

}  // namespace quorix
