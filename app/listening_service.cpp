/*
 * Assembles the listening side of the controller, joins its parts through callbacks and takes them
 * down again. The constructor copies the saved settings into members, then builds the joystick
 * access, the listen loop and the microphone monitor, which reach the service and the host through
 * lambdas that hold a bare this. The bridge handlers do the same for calls from the panel. What
 * the listen threads ask for during a run, such as the grammar or the wake-word test, is worked
 * out here from the current commands and assistant's name. shutdown() depends on its order, since
 * the poll loop uses the listen loop, which in turn uses the monitor.
 */
#include "app/listening_service.h"

#include <utility>

#include "app/journal_texts.h"
#include "app/unavailable_services.h"
#include "speech/speech_gate.h"
#include "support/page_script.h"
#include "support/text.h"
#include "voice/model_view.h"
#include "voice/wake_word.h"

namespace quorix {

// The audio settings, then the pieces that read them. No thread starts here.
ListeningService::ListeningService(const std::filesystem::path& base_dir, Clock& clock,
                                   FileSync* file_sync, ListeningFacilities facilities,
                                   CommandListService& commands, voice::SpeechActivity& speech,
                                   ListeningHost host)
    : base_dir_(base_dir),
      clock_(clock),
      file_sync_(file_sync),
      commands_(commands),
      host_(std::move(host)),
      keyboard_hook_(facilities.keyboard_hook),
      mouse_hook_(facilities.mouse_hook),
      joystick_layer_(facilities.joysticks),
      audio_capture_(facilities.audio_capture),
      speech_engine_(facilities.speech_engine),
      vosk_http_(facilities.http),
      no_http_(facilities.http ? nullptr : std::make_unique<UnavailableHttpClient>()),
      vosk_model_host_(facilities.vosk_model_host.empty() ? VOSK_MODEL_HOST_DEFAULT
                                                          : facilities.vosk_model_host) {
  const settings::AudioConfig config =
      settings::load_audio_config(base_dir_ / settings::AUDIO_CONFIG_FILE);
  input_device_name_.set(config.input_device);
  mic_signal_.mic_gain = config.mic_gain;
  mic_signal_.mic_gate = config.mic_gate;
  listen_mode_.set(config.listen_mode);
  // The mode is kept twice: as text for the hotkey code and as a value in the microphone signal.
  // Unknown text gives Always here, while listen_mode_ keeps the text as loaded.
  mic_signal_.listen_mode =
      voice::listen_mode_from_text(config.listen_mode).value_or(voice::ListenMode::Always);
  listen_hotkey_.set(config.listen_hotkey);
  kb_layout_.set(config.kb_layout);
  profile_cycle_hotkey_.set(config.profile_cycle_hotkey);
  reactivity_ = voice::reactivity_from_text(config.reactivity).value_or(voice::DEFAULT_REACTIVITY);
  // Written directly because set_mic_gate_open goes through listen_loop_, which does not exist
  // yet. In push-to-talk mode, sync_hotkey_poll closes the gate when it starts the loop.
  mic_signal_.mic_gate_open = true;
  // The speech-recognition model folder; listening starts off.
  model_path_.set(base_dir_ / MODEL_DIR_NAME);

  joystick_access_ = std::make_unique<JoystickAccess>(
      facilities.joysticks, clock_, [this](const std::string& line) { log(line, "error"); });

  auto log_line = [this](std::string_view msg, std::string_view kind) { log(msg, kind); };
  voice::ListenHooks hooks;
  hooks.handle_text = host_.handle_text;
  hooks.log = log_line;
  hooks.status = host_.status;
  hooks.push_mic_level = [this](int level) { push(page_call("micLevelUpdate", {level})); };
  hooks.push_mic_gate = [this](bool open) { push(page_call("micGateUpdate", {open})); };
  hooks.overlay_set_mic = host_.overlay_set_mic;
  // The loop calls this at each change of its listening flag; the service's copy (read by the
  // panel's state and the overlay's replay) follows it under the loop's lock.
  hooks.overlay_set_listening = [this](bool on) {
    listening_ = on;
    host_.overlay_set_listening(on);
  };
  // The monitor is made further down, after the loop. The lambda reads the pointer when it is
  // called, so this holds as long as no listening starts during construction.
  hooks.stop_mic_monitor = [this] { mic_monitor_->stop_mic_monitor(); };
  hooks.resolve_input_device = [this] { return resolve_input_device(); };
  hooks.missing_input_component = host_.missing_input_component;
  hooks.store_model_path = [this](const std::filesystem::path& folder) { model_path_.set(folder); };
  // Reads the setting at each call, so the loop gets a later change without being rebuilt.
  hooks.reactivity = [this] { return reactivity_.load(); };
  hooks.grammar_groups = [this] { return grammar_groups(); };
  hooks.addressed_to_assistant = [this](std::string_view text) {
    return is_addressed_to_assistant(text);
  };
  // The dispatch's question wait, as its next text will find it.
  hooks.awaiting_question = host_.awaiting_question;
  hooks.recognition_mode = [this](std::optional<voice::RecognitionMode> mode) {
    push(page_call("recognitionModeUpdate", {recognition_mode_payload(mode)}));
  };
  // Views of the model left by a process that ended while loading one.
  voice::remove_stale_model_views(base_dir_);
  listen_loop_ = std::make_unique<voice::ListenLoop>(
      audio_capture_, speech_engine_, speech, mic_signal_, clock_, std::move(hooks), base_dir_);

  settings::MicMonitorHooks monitor;
  monitor.is_listening = [this] { return listen_loop_->listening(); };
  monitor.resolve_input_device = [this] { return resolve_input_device(); };
  monitor.push_mic_level = [this](int level) { push(page_call("micLevelUpdate", {level})); };
  monitor.log = log_line;
  // The time of the last level push lives in the signal that the listen loop also receives, so
  // both work from one record for the same panel meter.
  mic_monitor_ = std::make_unique<settings::MicMonitor>(audio_capture_, clock_,
                                                        mic_signal_.last_level_push_s, monitor);

  input_threads_.set_failure_handler(
      [this](const std::string& what) { log(background_failure_text(what), "error"); });
}

// The names are the ones the panel calls by, so renaming one here breaks its caller. The handlers
// hold a bare this, so the table must not call them once the service is destroyed.
void ListeningService::register_bridge_methods(BridgeTable& table) {
  std::pair<const char*, BridgeTable::Handler> methods[] = {
      {"start_listening", [this](const BridgeArgs& a) { return start_listening(a(0)); }},
      {"stop_listening", [this](const BridgeArgs&) { return stop_listening(); }},
      {"get_audio_devices", [this](const BridgeArgs&) { return get_audio_devices(); }},
      {"set_input_device", [this](const BridgeArgs& a) { return set_input_device(a(0)); }},
      {"set_mic_gain", [this](const BridgeArgs& a) { return set_mic_gain(a(0)); }},
      {"set_mic_gate", [this](const BridgeArgs& a) { return set_mic_gate(a(0)); }},
      {"start_mic_monitor", [this](const BridgeArgs&) { return start_mic_monitor(); }},
      {"stop_mic_monitor", [this](const BridgeArgs&) { return stop_mic_monitor(); }},
      {"set_listen_mode", [this](const BridgeArgs& a) { return set_listen_mode(a(0)); }},
      {"set_listen_hotkey", [this](const BridgeArgs& a) { return set_listen_hotkey(a(0)); }},
      {"set_kb_layout", [this](const BridgeArgs& a) { return set_kb_layout(a(0)); }},
      {"set_reactivity", [this](const BridgeArgs& a) { return set_reactivity(a(0)); }},
      {"set_profile_cycle_hotkey",
       [this](const BridgeArgs& a) { return set_profile_cycle_hotkey(a(0)); }},
      {"capture_mouse_button",
       [this](const BridgeArgs& a) { return capture_mouse_button(a(0, false)); }},
      {"cancel_mouse_capture", [this](const BridgeArgs&) { return cancel_mouse_capture(); }},
      {"list_joysticks", [this](const BridgeArgs&) { return list_joysticks(); }},
      {"capture_joystick_button", [this](const BridgeArgs&) { return capture_joystick_button(); }},
      {"cancel_joystick_capture", [this](const BridgeArgs&) { return cancel_joystick_capture(); }},
      {"download_vosk_model", [this](const BridgeArgs& a) { return download_vosk_model(a(0)); }},
  };
  for (auto& [name, handler] : methods) table.add(name, std::move(handler));
}

// The destructor calls this again after an explicit call, so each step has to bear running twice:
// the stop flags stay set, and the token, the hotkey id and the monitor are already empty.
void ListeningService::shutdown() {
  {
    std::lock_guard lock(hotkey_poll_mutex_);
    if (hotkey_poll_token_) hotkey_poll_token_->set();
    hotkey_poll_token_.reset();
  }
  mouse_capture_stop_.set();
  joystick_capture_stop_.set();
  {
    // A hotkey callback already past the gate finishes first; none starts afterwards.
    std::lock_guard gate(profile_cycle_gate_->mutex);
    profile_cycle_gate_->open = false;
  }
  {
    // The gate's mutex is released before the hotkey is removed. A callback waiting for that mutex
    // can then get it, see the gate shut and return, even if the removal has to wait for the
    // hook's thread.
    std::lock_guard lock(profile_cycle_mutex_);
    remove_profile_cycle_hotkey_locked();
  }
  // Must come before the listen loop's end: a poll pass still asks that loop whether it is
  // listening and sets its gate.
  input_threads_.stop_and_join();
  if (listen_loop_) listen_loop_->shutdown();
  // Goes last because the listen loop's stop_mic_monitor hook dereferences this pointer.
  mic_monitor_.reset();
}

Json ListeningService::start_listening(const Json& model_path) {
  return listen_loop_->start_listening(model_path);
}

Json ListeningService::stop_listening() {
  return listen_loop_->stop_listening();
}

void ListeningService::set_mic_gate_open(bool open) {
  listen_loop_->set_mic_gate(open);
}

Json ListeningService::recognition_mode_payload() const {
  return recognition_mode_payload(listen_loop_->recognition_mode());
}

Json ListeningService::recognition_mode_payload(
    std::optional<voice::RecognitionMode> run_mode) const {
  if (run_mode) return voice::recognition_mode_text(*run_mode);
  const std::filesystem::path model = model_path_.get();
  // The order matters: the engine pointer is tested before it is used, and the folder is checked
  // before the engine is asked about it.
  if (!speech_engine_ || !speech_engine_->available() || !model_folder_is_valid(model))
    return nullptr;
  return voice::recognition_mode_text(speech_engine_->folder_supports_grammar(model)
                                          ? voice::RecognitionMode::Grammar
                                          : voice::RecognitionMode::FreeForm);
}

std::shared_ptr<const std::vector<voice::GrammarGroup>> ListeningService::grammar_groups() {
  // Both are fetched before the lock, so neither the command list nor the host is called under
  // grammar_mutex_.
  auto snapshot = commands_.snapshot();
  std::string wake = lower_trim(host_.assistant_name());
  std::lock_guard lock(grammar_mutex_);
  // Snapshots are compared by address, not by content, so a new snapshot with equal commands still
  // causes a rebuild. Keeping the old one in grammar_snapshot_ stops its address from being reused
  // by a newer one, which would pass for unchanged.
  if (!grammar_groups_made_ || snapshot != grammar_snapshot_ || wake != grammar_wake_word_) {
    const std::vector<std::string_view> stop_words(speech::STOP_WORDS.begin(),
                                                   speech::STOP_WORDS.end());
    // A rebuild makes a new constant vector and leaves the old one untouched, so a run that still
    // holds the earlier groups can go on reading them.
    grammar_groups_made_ = std::make_shared<const std::vector<voice::GrammarGroup>>(
        voice::grammar_groups(snapshot->items, wake, stop_words));
    grammar_snapshot_ = std::move(snapshot);
    grammar_wake_word_ = std::move(wake);
  }
  return grammar_groups_made_;
}

bool ListeningService::is_addressed_to_assistant(std::string_view text) const {
  // The view points into a temporary string that lasts only to the end of this statement; storing
  // the trimmed view before to_lower would leave it dangling. With the name "Max ", "ok MAX"
  // matches but "maximum" does not, as the wake word must stand alone.
  const std::u32string wake =
      to_lower(trim(std::u32string_view(utf8_to_u32(host_.assistant_name()))));
  const std::u32string heard = to_lower(trim(std::u32string_view(utf8_to_u32(text))));
  return voice::find_whole_word(heard, wake) != std::u32string::npos;
}

void ListeningService::import_runtime_components(KeyboardHook* keyboard_hook, MouseHook* mouse_hook,
                                                 JoystickLayer* joysticks) {
  if (keyboard_hook) keyboard_hook_ = keyboard_hook;
  if (mouse_hook) mouse_hook_ = mouse_hook;
  if (joysticks) {
    // The layer is held in two places, here and inside joystick_access_, which the hotkey code
    // reads through; updating only one would leave them on different layers.
    joystick_layer_ = joysticks;
    joystick_access_->set_layer(joysticks);
  }
}

void ListeningService::join_threads_for_tests() {
  listen_loop_->wait_for_threads_for_tests();
  mic_monitor_->wait_for_threads_for_tests();
  input_threads_.join_finished_for_tests();
}

}  // namespace quorix
