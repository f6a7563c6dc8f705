#include "app/api.h"

#include <iostream>
#include <stdexcept>

#include "app/error_log.h"
#include "app/unavailable_services.h"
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
          }) {
  _register_bridge_methods();
  _command_list.register_bridge_methods(_bridge);
  _profiles.register_bridge_methods(_bridge);
  // Every field already holds its initial value (see the header); the steps below read the
  // settings files in the controller's order. No thread is started before all fields exist.
  _workers.set_failure_handler(
      [this](const std::string& what) { _log("[Erreur] " + what, "error"); });
  // Stand-ins for what start-up did not give, for every part that needs one.
  if (!services.processes) _no_processes = std::make_unique<UnavailableProcessRunner>();
  if (!services.http) _no_http = std::make_unique<UnavailableHttpClient>();
  ProcessRunner& processes = services.processes ? *services.processes : *_no_processes;
  HttpClient& http = services.http ? *services.http : *_no_http;

  // Files that cannot be read are set aside before anything reads or saves over them.
  _recover_data_files();
  // 1. Profiles: first-run migration, active profile, its list into the working file.
  _profiles.start();
  // 2. The speech-recognition model folder; listening and the question wait start off.
  model_path_.set(base_dir_ / MODEL_DIR_NAME);
  // 3-4. The assistant's settings, the game-log switches and the command cooldown, read once.
  // The replies and the server's threads start only when asked.
  assistant_ = std::make_unique<AssistantService>(
      base_dir_, clock_, file_sync_, http, processes, services.ollama, services.ollama_installer,
      AssistantHost{
          .log = [this](std::string_view text, std::string_view kind) { _log(text, kind); },
          .push = [this](std::string_view script) { _push(script); },
          .overlay_set_ai = [this](std::string_view text) { _overlay_set_ai(text); },
          .game_state_block = [this] { return _game_state_block(); },
          .say = [this](const std::string& text) { speech_->say(text); },
      });
  assistant_->register_bridge_methods(_bridge);
  // The dispatch, once the assistant that it sends questions to exists.
  dispatch_ = std::make_unique<DispatchService>(
      clock_, _command_list, panel_, *assistant_,
      DispatchHost{
          .log = [this](std::string_view text, std::string_view kind) { _log(text, kind); },
          .run_settings =
              [this] {
                const assistant::AiSettings settings = assistant_->settings();
                return CommandRunSettings{
                    .trigger_cooldown_s = settings.trigger_cooldown,
                    .confirm_commands_voice = settings.confirm_commands_voice};
              },
          .show_phrase = [this](std::string_view text) { _overlay_set_phrase(text); },
          .show_last_command = [this](std::string_view text) { _overlay_set_last_command(text); },
          .speak = [this](std::string_view text) { speech_->say(text); },
      },
      services.input, services.scan_codes);
  dispatch_->register_bridge_methods(_bridge);
  game_log_ = std::make_unique<GameLogService>(
      clock_, [this](std::string_view text, std::string_view kind) { _log(text, kind); },
      std::move(services.game_log_options), [this] { return assistant_->game_log_switches(); },
      [this](const Json& event) { _on_game_event(event); });
  // 5. The audio, listening-mode and hotkey settings, and the listening parts that read them.
  _start_listening_parts(services);
  // 6. The speech worker (created before the watcher, whose announcements it speaks).
  speech::SpeechWorkerConfig speech_worker;
  speech_worker.synthesis_timeout_s = services.speech_synthesis_timeout_s;
  speech_worker.desktop = services.desktop;
  speech_ = std::make_unique<SpeechService>(
      base_dir_, clock_, processes, http, std::move(speech_worker), services.piper_install,
      SpeechHost{
          .log = [this](std::string_view text, std::string_view kind) { _log(text, kind); },
          .push = [this](std::string_view script) { _push(script); },
          .settings = [this] { return assistant_->speech_settings(); },
          .assistant_name = [this] { return assistant_->assistant_name(); },
          .voice_deleted =
              [this](const std::string& voice_id) { assistant_->forget_voice(voice_id); },
      });
  speech_->register_bridge_methods(_bridge);
  if (services.start_speech_worker) speech_->worker().start();
  _start_maintenance(services);
  // 7. Whether the overlay was on, and where, read once.
  {
    overlay::OverlayConfig overlay =
        overlay::load_overlay_config(base_dir_ / overlay::OVERLAY_CONFIG_FILE);
    _overlay_saved_enabled = overlay.enabled;
    _overlay_saved_pos = overlay.position;
  }
  if (assistant_->game_log_switches().enabled) game_log_->start();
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
  if (assistant_) assistant_->close();
  speech_.reset();  // drops what waits, kills the playing child, joins the worker, the installer
  if (dispatch_) dispatch_->stop();
  _workers.stop_and_join();
}

std::ostream& Api::_diagnostics() const {
  return diagnostics_ ? *diagnostics_ : std::cerr;
}

}  // namespace quorix
