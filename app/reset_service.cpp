/*
 * Returns the application to its first state on a background worker, then ends the process.
 * reset_application() only starts the work; run() stops the activity, deletes launchers, models
 * and logs, and leaves settings, profiles and small files to reset_files_and_state(). State owned
 * by other services is reached through the callbacks of host_. Failed deletions are written to the
 * log and the remaining steps go on, so the log, not the bridge answer, tells how the reset went.
 */
#include "app/reset_service.h"

#include <exception>
#include <system_error>
#include <utility>

#include "app/crash_handler.h"
#include "app/error_log.h"
#include "app/journal_texts.h"
#include "app/reset_texts.h"
#include "app/window_geometry.h"
#include "assistant/server_uninstall.h"
#include "settings/profiles.h"
#include "speech/piper_command.h"
#include "support/environment.h"
#include "support/value_conv.h"

namespace quorix {
namespace fs = std::filesystem;

namespace {

// Deletes a folder with its content, leaving behind whatever cannot be deleted. Answers the
// failure's text, or nothing.
std::optional<std::string> reset_remove_tree(const fs::path& folder) {
  // Example: one locked file in a folder that can be listed sets `ec`, but the probe opens the
  // folder, so the answer is empty and the caller treats the removal as done. A folder that did
  // not exist gives no error either.
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec && fs::exists(folder)) {
    // What resisted stays; only a folder that could not be opened at all is a failure.
    std::error_code probe;
    fs::directory_iterator it(folder, probe);
    if (probe) return ec.message();
  }
  return std::nullopt;
}

// Answers the failure's text, or nothing; a file that is not there counts as removed.
std::optional<std::string> reset_remove_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  fs::remove(file, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace

ResetService::ResetService(Settings settings, Clock& clock, ProcessRunner& processes,
                           ErrorLog* error_log, ResetHost host, LogLine log)
    : settings_(std::move(settings)),
      clock_(clock),
      processes_(processes),
      error_log_(error_log),
      host_(std::move(host)),
      log_(std::move(log)) {
  // Receives failures that no step caught. Such an exception leaves run() early, so the later
  // steps and the exit do not take place.
  workers_.set_failure_handler(
      [this](const std::string& what) { log_(background_failure_text(what), "error"); });
}

void ResetService::register_bridge_methods(BridgeTable& table) {
  table.add("reset_application",
            [this](const BridgeArgs& a) { return reset_application(a(0, false)); });
}

bool ResetService::server_uninstall_available() {
  return host_system() == HostSystem::Windows;
}

Json ResetService::reset_application(const Json& remove_server) {
  // Converted before the worker starts: the argument is a reference that may be gone by the time
  // run() executes, so the worker gets its own bool.
  bool remove = truth_value(remove_server);
  workers_.spawn([this, remove] { run(remove); });
  return Json{{"ok", true}};
}

void ResetService::run(bool remove_server) {
  log_(RESET_STARTED_TEXT, "info");
  try {
    host_.stop_activity();
  } catch (...) {
    // Whatever does not stop here ends with the process.
  }
  remove_desktop_launchers();
  if (remove_server) uninstall_server();

  // The existence test keeps the log honest: a part that was not installed gets neither a success
  // line nor an error.
  if (fs::exists(settings_.model_dir)) {
    if (auto error = reset_remove_tree(settings_.model_dir))
      log_(reset_removal_failed_text(RESET_MODEL_PART, *error), "error");
    else
      log_(RESET_MODEL_REMOVED_TEXT, "success");
  }
  fs::path piper = speech::piper_dir(settings_.base_dir);
  if (fs::exists(piper)) {
    if (auto error = reset_remove_tree(piper))
      log_(reset_removal_failed_text(RESET_PIPER_PART, *error), "error");
    else
      log_(RESET_PIPER_REMOVED_TEXT, "success");
  }
  reset_error_log_file();
  if (auto error = reset_remove_file(settings_.base_dir / CRASH_LOG_FILE))
    log_(reset_removal_failed_text(RESET_CRASH_LOG_PART, *error), "error");
  reset_files_and_state();

  log_(RESET_DONE_TEXT, "success");
  // A true result means the workers are being stopped during the wait; the shutdown is then
  // already under way and the exit is not called from here.
  if (clock_.sleep_s(EXIT_DELAY_S, &workers_.stopping())) return;
  if (settings_.exit_process) settings_.exit_process(0);
}

void ResetService::remove_desktop_launchers() {
  std::optional<std::string> failure;
  // One failure does not stop the loop. A single line is logged for all launchers, with the last
  // failure's text: if the first and third fail, the third's is shown.
  for (const auto& launcher : settings_.desktop_launchers)
    if (auto error = reset_remove_file(launcher)) failure = error;
  if (failure)
    log_(reset_removal_failed_text(RESET_LAUNCHER_PART, *failure), "error");
  else
    log_(RESET_LAUNCHER_REMOVED_TEXT, "success");
}

void ResetService::uninstall_server() {
  // Stopping the service, its registered uninstaller and its data folder are Windows steps.
  if (settings_.uninstall_registry == nullptr) {
    log_(RESET_SERVER_NOT_UNINSTALLED_TEXT, "info");
    return;
  }
  // The stop signal goes along so that a long uninstall can notice a shutdown. The context holds
  // references to members, so it must not be kept beyond this object's life.
  assistant::ServerUninstallContext context{processes_,
                                            *settings_.uninstall_registry,
                                            clock_,
                                            host_.server_program(),
                                            settings_.server_data_dir,
                                            log_,
                                            &workers_.stopping()};
  assistant::uninstall_server(context);
}

void ResetService::reset_error_log_file() {
  if (!error_log_) return;
  // Closed first because Windows generally refuses to delete a file that is open. It is opened
  // again even when the deletion failed, so that later errors can still be recorded.
  error_log_->close();
  if (auto error = reset_remove_file(error_log_->path()))
    log_(reset_removal_failed_text(RESET_ERROR_LOG_PART, *error), "error");
  error_log_->open();
}

// Turns a step's exception into a log line so that the steps after it still run. Host calls made
// without this wrapper can end the reset if they throw.
void ResetService::host_step(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    log_(reset_step_failed_text(e.what()), "error");
  }
}

void ResetService::reset_files_and_state() {
  // Comes before the profiles are deleted, so whatever this step saves into the active profile's
  // file goes away with the folder.
  host_step(host_.restore_default_commands);
  host_.clear_cooldowns();
  host_.stop_game_log();
  host_step(host_.reset_assistant_settings);
  host_step(host_.reset_audio_settings);
  host_.sync_hotkeys();
  host_.reset_model_folder();

  // The deletion is handed over as a callback, leaving the host to fit it together with forgetting
  // the profiles in memory. The meta file is tried only if the folder gave no failure, so at most
  // one error is logged.
  host_.forget_profiles([this] {
    auto failure = reset_remove_tree(settings_.base_dir / settings::PROFILES_DIR_NAME);
    if (!failure)
      failure = reset_remove_file(settings_.base_dir / settings::PROFILES_META_FILE_NAME);
    if (failure) log_(reset_removal_failed_text(RESET_PROFILES_PART, *failure), "error");
  });
  if (auto error = reset_remove_file(settings_.base_dir / WINDOW_CONFIG_FILE))
    log_(reset_removal_failed_text(RESET_WINDOW_FILE_PART, *error), "error");
  if (auto error = host_.remove_checklist())
    log_(reset_removal_failed_text(RESET_CHECKLIST_PART, *error), "error");
}

}  // namespace quorix
