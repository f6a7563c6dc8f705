#include "app/api.h"

#include <iostream>
#include <stdexcept>

#include "app/error_log.h"
#include "voice/command_list.h"

namespace quorix {

const std::vector<VoskModel> VOSK_MODELS = {
    {"small", "Modèle léger",
     "~41 Mo, rapide à charger, précision correcte. Recommandé pour commencer.",
     "/vosk/models/vosk-model-small-fr-0.22.zip"},
    {"large", "Modèle précis",
     "~1,4 Go, plus long à télécharger et à charger, mais reconnaissance plus fine.",
     "/vosk/models/vosk-model-fr-0.22.zip"},
};

namespace {

Clock& require_clock(Clock* clock) {
  if (!clock) throw std::invalid_argument("Api needs a clock");
  return *clock;
}

}  // namespace

Api::Api(ApiServices services)
    : base_dir_(std::move(services.base_dir)),
      clock_(require_clock(services.clock)),
      error_log_(services.error_log),
      diagnostics_(services.diagnostics),
      exit_process_(std::move(services.exit_process)),
      file_sync_(services.file_sync),
      _command_list(base_dir_ / voice::CONFIG_FILE_NAME, file_sync_,
                    [this](const Json& commands) { _profiles.mirror(commands); }),
      _profiles(
          base_dir_, clock_, file_sync_, _command_list,
          ProfileHost{
              .log = [this](std::string_view text, std::string_view kind) { _log(text, kind); },
              .push = [this](std::string_view script) { _push(script); },
              .set_aside_notice =
                  [this](const std::filesystem::path& file, const std::string& shown_name,
                         const std::string& reason) {
                    return _set_aside_notice(file, shown_name, reason);
                  },
              .data_notice = [this](const std::string& text) { _data_notice(text); },
          }),
      dispatch_(
          clock_, _command_list, panel_,
          [this](std::string_view text, std::string_view kind) { _log(text, kind); },
          QuestionSink{
              .settings =
                  [this] {
                    const assistant::AiSettings settings = _ai_settings.get();
                    return DispatchSettings{
                        .assistant_name = settings.ai_name,
                        .trigger_cooldown_s = settings.trigger_cooldown,
                        .confirm_commands_voice = settings.confirm_commands_voice};
                  },
              .ask = [this](std::string_view question) { _ai_ask(question); },
          },
          DispatchEcho{
              .show_phrase = [this](std::string_view text) { _overlay_set_phrase(text); },
              .show_last_command =
                  [this](std::string_view text) { _overlay_set_last_command(text); },
              .speak = [this](std::string_view text) { _speak(text); },
          },
          services.input, services.scan_codes),
      _ai_config_store(base_dir_ / assistant::AI_CONFIG_FILE, file_sync_) {
  _register_bridge_methods();
  _command_list.register_bridge_methods(_bridge);
  _profiles.register_bridge_methods(_bridge);
  dispatch_.register_bridge_methods(_bridge);
  // Every field already holds its initial value (see the header); the steps below read the
  // settings files in the controller's order. No thread is started before all fields exist.
  _workers.set_failure_handler(
      [this](const std::string& what) { _log("[Erreur] " + what, "error"); });

  // Files that cannot be read are set aside before anything reads or saves over them.
  _recover_data_files();
  // 1. Profiles: first-run migration, active profile, its list into the working file.
  _profiles.start();
  // 2. The speech-recognition model folder; listening and the question wait start off.
  model_path_.set(base_dir_ / MODEL_DIR_NAME);
  // 3-4. The assistant's settings, the game-log switches and the command cooldown, read once.
  _ai_settings.set(assistant::ai_settings_from_config(_ai_config_store.load()));
  game_log_ = std::make_unique<GameLogService>(
      clock_, [this](std::string_view text, std::string_view kind) { _log(text, kind); },
      std::move(services.game_log_options), [this](const Json& event) { _on_game_event(event); });
  // 5. The audio, listening-mode and hotkey settings, and the listening parts that read them.
  _start_listening_parts(services);
  // 6. The speech worker (created before the watcher, whose announcements it speaks).
  _start_speech(services);
  _start_assistant(services);
  _start_maintenance(services);
  // 7. Whether the overlay was on, and where, read once.
  {
    overlay::OverlayConfig overlay =
        overlay::load_overlay_config(base_dir_ / overlay::OVERLAY_CONFIG_FILE);
    _overlay_saved_enabled = overlay.enabled;
    _overlay_saved_pos = overlay.position;
  }
  if (_ai_settings.get().game_log_enabled) _start_game_log_watcher();
  // 8-9. The hotkey polling for the configured mode, and the profile-cycle hotkey.
  _sync_hotkey_poll();
  _register_profile_cycle_hotkey();
  if (services.start_daily_backup) _start_daily_backup();
}

Api::~Api() {
  _app_closing = true;
  {
    // An overlay event already past the gate finishes first; none starts afterwards.
    std::lock_guard gate(_overlay_events_gate->mutex);
    _overlay_events_gate->open = false;
  }
  // The poll loop, captures, installations, listening runs and mic monitor first: they use
  // the speech worker, the dispatch and the facilities.
  _stop_input_parts();
  stop_event.set();
  // Quietly: the page may already be gone.
  if (game_log_) game_log_->close();
  // Then the reply and server threads, and what they all spoke through.
  _ai_replies.reset();
  _ollama.reset();
  _tts.reset();  // drops what waits, kills the playing child, joins the worker
  _piper_installer.reset();
  dispatch_.stop();
  _workers.stop_and_join();
}

std::ostream& Api::_diagnostics() const {
  return diagnostics_ ? *diagnostics_ : std::cerr;
}

}  // namespace quorix
