#include "app/api.h"

#include <iostream>
#include <stdexcept>

#include "app/error_log.h"
#include "app/journal_texts.h"
#include "app/unavailable_services.h"
#include "voice/command_list.h"

namespace quorix {

namespace {

Clock& require_clock(Clock* clock) {
  if (!clock) throw std::invalid_argument("Api needs a clock");
  return *clock;
}

// What the listen thread asks of the speech worker: whether it speaks, until when heard text
// is ignored, the stop phrase (with the assistant's current name) and the interruption.
class WorkerSpeechActivity final : public voice::SpeechActivity {
 public:
  explicit WorkerSpeechActivity(Api& api) : api_(api) {}
  bool is_speaking() const override { return api_.speech().worker().is_speaking(); }
  double speech_mute_until_s() const override { return api_.speech().worker().speech_mute_until(); }
  bool is_stop_phrase(std::string_view text_lower) const override {
    return api_.speech().is_stop_phrase(text_lower);
  }
  void interrupt_speech() override { api_.speech().interrupt(); }

 private:
  Api& api_;
};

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
      overlay_(
          base_dir_, clock_, file_sync_,
          OverlayHost{
              .log = [this](std::string_view text, std::string_view kind) { _log(text, kind); },
              .web_view_host = [this] { return _host.load(); },
              .listening = [this] { return listening_service_ && listening_service_->listening(); },
          }) {
  _register_bridge_methods();
  _command_list.register_bridge_methods(_bridge);
  _profiles.register_bridge_methods(_bridge);
  overlay_.register_bridge_methods(_bridge);
  // Every field already holds its initial value (see the header); the steps below read the
  // settings files in the controller's order. No thread is started before all fields exist.
  _workers.set_failure_handler(
      [this](const std::string& what) { _log(background_failure_text(what), "error"); });
  // Stand-ins for what start-up did not give, for every part that needs one.
  if (!services.processes) _no_processes = std::make_unique<UnavailableProcessRunner>();
  if (!services.http) _no_http = std::make_unique<UnavailableHttpClient>();
  ProcessRunner& processes = services.processes ? *services.processes : *_no_processes;
  HttpClient& http = services.http ? *services.http : *_no_http;

  // Files that cannot be read are set aside before anything reads or saves over them.
  _recover_data_files();
  // 1. Profiles: first-run migration, active profile, its list into the working file.
  _profiles.start();
  // 2. The question wait starts off (the model folder is the listening's, step 5).
  // 3-4. The assistant's settings, the game-log switches and the command cooldown, read once.
  // The replies and the server's threads start only when asked.
  assistant_ = std::make_unique<AssistantService>(
      base_dir_, clock_, file_sync_, http, processes, services.ollama, services.ollama_installer,
      AssistantHost{
          .log = [this](std::string_view text, std::string_view kind) { _log(text, kind); },
          .push = [this](std::string_view script) { _push(script); },
          .overlay_set_ai = [this](std::string_view text) { overlay_.set_ai(text); },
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
          .show_phrase = [this](std::string_view text) { overlay_.set_phrase(text); },
          .show_last_command = [this](std::string_view text) { overlay_.set_last_command(text); },
          .speak = [this](std::string_view text) { speech_->say(text); },
      },
      services.input, services.scan_codes);
  dispatch_->register_bridge_methods(_bridge);
  game_log_ = std::make_unique<GameLogService>(
      clock_, [this](std::string_view text, std::string_view kind) { _log(text, kind); },
      std::move(services.game_log_options), [this] { return assistant_->game_log_switches(); },
      [this](const Json& event) { _on_game_event(event); });
  // 5. The audio, listening-mode and hotkey settings, and the listening parts that read them.
  _start_listening(services);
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
  overlay_.start();
  if (assistant_->game_log_switches().enabled) game_log_->start();
  // 8-9. The hotkey polling for the configured mode, and the profile-cycle hotkey.
  listening_service_->sync_hotkey_poll();
  listening_service_->register_profile_cycle_hotkey();
  if (services.start_daily_backup) _start_daily_backup();
}

Api::~Api() {
  // A reset under way first: its steps reach most of the controller.
  if (reset_) reset_->stop();
  // No overlay event reaches the controller from here on.
  overlay_.stop();
  // The poll loop, captures, installations, listening runs and mic monitor first: they use
  // the speech worker, the dispatch and the facilities.
  listening_service_->shutdown();
  stop_event.set();
  // Quietly: the page may already be gone.
  if (game_log_) game_log_->close();
  // Then the reply and server threads, and what they all spoke through.
  if (assistant_) assistant_->close();
  speech_.reset();  // drops what waits, kills the playing child, joins the worker, the installer
  if (dispatch_) dispatch_->stop();
  _workers.stop_and_join();
}

// Step 5 of the construction: the listening reads its settings and builds its parts; no thread
// starts here.
void Api::_start_listening(const ApiServices& services) {
  speech_activity_ = std::make_unique<WorkerSpeechActivity>(*this);
  listening_service_ = std::make_unique<ListeningService>(
      base_dir_, clock_, file_sync_,
      ListeningFacilities{
          .keyboard_hook = services.keyboard_hook,
          .mouse_hook = services.mouse_hook,
          .joysticks = services.joysticks,
          .audio_capture = services.audio_capture,
          .speech_engine = services.speech_engine,
          .http = services.http,
          .vosk_model_host = services.vosk_model_host,
      },
      _command_list, *speech_activity_,
      ListeningHost{
          .log = [this](std::string_view text, std::string_view kind) { _log(text, kind); },
          .status = [this](
                        std::string_view status, std::string_view label,
                        std::optional<std::string> sub) { _status(status, label, std::move(sub)); },
          .push = [this](std::string_view script) { _push(script); },
          .overlay_set_mic = [this](bool on) { overlay_.set_mic(on); },
          .overlay_set_listening = [this](bool on) { overlay_.set_listening(on); },
          .handle_text =
              [this](std::string_view text, std::optional<double> confidence) {
                dispatch_->handle_text(text, confidence);
              },
          .awaiting_question = [this] { return dispatch_->awaiting_question(); },
          .missing_input_component = [this]() -> std::optional<std::string> {
            if (dispatch_->has_input()) return std::nullopt;
            return std::string(SYNTHETIC_INPUT_COMPONENT);
          },
          .assistant_name = [this] { return assistant_->assistant_name(); },
          .cycle_profile = [this] { _profiles.cycle(); },
      });
  listening_service_->register_bridge_methods(_bridge);
}

void Api::_import_runtime_components(const RuntimeComponents& components) {
  dispatch_->set_input(components.input, components.scan_codes);
  listening_service_->import_runtime_components(components.keyboard_hook, components.mouse_hook,
                                                components.joysticks);
}

std::ostream& Api::_diagnostics() const {
  return diagnostics_ ? *diagnostics_ : std::cerr;
}

}  // namespace quorix
