#include "app/api.h"
#include "app/error_log.h"
#include "assistant/server_uninstall.h"
#include "support/value_conv.h"
#include "voice/command_list.h"

namespace quorix {
namespace fs = std::filesystem;

namespace {

constexpr const char* CRASH_LOG_FILE_NAME = "crash_log.txt";
constexpr const char* WINDOW_CONFIG_FILE_NAME = "window_config.json";
constexpr double RESET_EXIT_DELAY_S = 1.5;

// Deletes a folder with its content, leaving behind whatever cannot be deleted. Answers the
// failure's text, or nothing.
std::optional<std::string> remove_tree(const fs::path& folder) {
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

std::optional<std::string> remove_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  fs::remove(file, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace

Json Api::reset_application(const Json& remove_ollama) {
  bool remove = truth_value(remove_ollama);
  _workers.spawn([this, remove] { _reset_application_thread(remove); });
  return Json{{"ok", true}};
}

void Api::_reset_application_thread(bool remove_ollama) {
  _log("Réinitialisation en cours...", "info");
  try {
    stop_listening();
    stop_mic_monitor();
    speech_->interrupt();
  } catch (...) {
    // Whatever does not stop here ends with the process.
  }
  _remove_desktop_shortcut();
  if (remove_ollama) _uninstall_ollama();

  fs::path model = base_dir_ / MODEL_DIR_NAME;
  if (fs::exists(model)) {
    if (auto error = remove_tree(model))
      _log("[Erreur réinitialisation] Suppression du modèle : " + *error, "error");
    else
      _log("Modèle vocal téléchargé supprimé.", "success");
  }
  fs::path piper = speech::piper_dir(base_dir_);
  if (fs::exists(piper)) {
    if (auto error = remove_tree(piper))
      _log("[Erreur réinitialisation] Suppression de Piper : " + *error, "error");
    else
      _log("Moteur vocal Piper et ses voix supprimés.", "success");
  }
  _reset_error_log_file();
  if (auto error = remove_file(base_dir_ / CRASH_LOG_FILE_NAME))
    _log("[Erreur réinitialisation] Suppression de crash_log.txt : " + *error, "error");
  _reset_config_files_and_state();

  _log("Réinitialisation terminée. Fermeture de l'application...", "success");
  if (clock_.sleep_s(RESET_EXIT_DELAY_S, &_workers.stopping())) return;
  if (exit_process_) exit_process_(0);
}

void Api::_remove_desktop_shortcut() {
  // The launchers that an installed build puts in the applications menu and on the desktop.
  std::optional<std::string> failure;
  for (const auto& launcher : desktop_launchers_)
    if (auto error = remove_file(launcher)) failure = error;
  if (failure)
    _log("[Erreur réinitialisation] Suppression du raccourci : " + *failure, "error");
  else
    _log("Raccourci Bureau supprimé.", "success");
}

void Api::_uninstall_ollama() {
  // Stopping the service, its registered uninstaller and its data folder are Windows steps.
  if (uninstall_registry_ == nullptr || reset_processes_ == nullptr) {
    _log("[Info] Désinstallation d'Ollama non automatisée hors Windows.", "info");
    return;
  }
  assistant::ServerUninstallContext context{
      *reset_processes_,
      *uninstall_registry_,
      clock_,
      assistant_->server_executable(),
      ollama_data_dir_,
      [this](std::string_view message, std::string_view kind) { _log(message, kind); },
      &_workers.stopping()};
  assistant::uninstall_server(context);
}

void Api::_reset_error_log_file() {
  if (!error_log_) return;
  error_log_->close();
  if (auto error = remove_file(error_log_->path()))
    _log("[Erreur réinitialisation] Suppression de erreurs.log : " + *error, "error");
  error_log_->open();
}

void Api::_reset_config_files_and_state() {
  {
    auto lock = _command_list.lock();
    Json defaults = voice::normalized_default_commands();
    _command_list.publish(defaults);
    try {
      _command_list.save(defaults, /*mirror_to_profile=*/true);
    } catch (const std::exception& e) {
      _log(std::string("[Erreur réinitialisation] ") + e.what(), "error");
    }
  }
  // The listen thread may still be dispatching a text that came before the stop.
  dispatch_->forget();

  // A stop without a journal line: the reset's own lines tell the story.
  game_log_->stop();
  // The conversation goes, the defaults are in force and written.
  try {
    assistant_->reset();
  } catch (const std::exception& e) {
    _log(std::string("[Erreur réinitialisation] ") + e.what(), "error");
  }

  {
    std::lock_guard lock(_audio_config_mutex);
    input_device_name_.set(std::nullopt);
    _mic_signal.mic_gain = 1.0;
    _mic_signal.mic_gate = 0;
    listen_mode_.set("always");
    _mic_signal.listen_mode = voice::ListenMode::Always;
    listen_hotkey_.set(std::nullopt);
    kb_layout_.set("azerty_fr");
    profile_cycle_hotkey_.set(std::nullopt);
    _reactivity = voice::DEFAULT_REACTIVITY;
    try {
      // Six keys: a missing profile-cycle hotkey reads back as none, a missing reactivity as
      // the default one.
      Json config = settings::audio_config_json(audio_settings());
      config.erase("profile_cycle_hotkey");
      config.erase("reactivity");
      settings::save_audio_config(base_dir_ / settings::AUDIO_CONFIG_FILE, config, file_sync_);
    } catch (const std::exception& e) {
      _log(std::string("[Erreur réinitialisation] ") + e.what(), "error");
    }
  }
  _register_profile_cycle_hotkey();
  _sync_hotkey_poll();
  model_path_.set(base_dir_ / MODEL_DIR_NAME);

  {
    auto lock = _command_list.lock();
    auto failure = remove_tree(base_dir_ / settings::PROFILES_DIR_NAME);
    if (!failure) failure = remove_file(base_dir_ / settings::PROFILES_META_FILE_NAME);
    if (failure) _log("[Erreur réinitialisation] Suppression des profils : " + *failure, "error");
    _profiles.forget();
  }
  if (auto error = remove_file(base_dir_ / WINDOW_CONFIG_FILE_NAME))
    _log("[Erreur réinitialisation] Suppression de window_config.json : " + *error, "error");
  {
    std::lock_guard lock(_checklist_mutex);
    if (auto error = remove_file(base_dir_ / CHECKLIST_FILE))
      _log("[Erreur réinitialisation] Suppression de checklist.json : " + *error, "error");
  }
}

}  // namespace quorix
