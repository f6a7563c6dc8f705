/*
 * Builds the audio side of the controller, connects it and takes it down. _start_listening_parts
 * stores the facilities, loads the audio settings and creates the joystick access, the listen loop
 * and the microphone monitor, whose hooks call back into this object. _stop_input_parts must end
 * them while everything those hooks use still exists. In between, the loop receives start, stop
 * and gate calls, and asks here for its grammar groups and whether a text is addressed to the
 * assistant.
 */
#include "app/api.h"
#include "speech/speech_gate.h"
#include "support/page_script.h"
#include "support/text.h"
#include "voice/model_view.h"
#include "voice/wake_word.h"

namespace quorix {
namespace {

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
  // A plain reference is enough: the Api owns this object through _speech_activity.
  Api& api_;
};

}  // namespace

// Step 5 of the construction: the audio settings, then the pieces that read them. No thread
// starts here.
void Api::_start_listening_parts(const ApiServices& services) {
  keyboard_hook_ = services.keyboard_hook;
  mouse_hook_ = services.mouse_hook;
  joystick_layer_ = services.joysticks;
  audio_capture_ = services.audio_capture;
  speech_engine_ = services.speech_engine;
  vosk_http_ = services.http;
  vosk_model_host_ =
      services.vosk_model_host.empty() ? VOSK_MODEL_HOST_DEFAULT : services.vosk_model_host;

  const settings::AudioConfig config =
      settings::load_audio_config(base_dir_ / settings::AUDIO_CONFIG_FILE);
  input_device_name_.set(config.input_device);
  _mic_signal.mic_gain = config.mic_gain;
  _mic_signal.mic_gate = config.mic_gate;
  listen_mode_.set(config.listen_mode);
  // The mode is kept twice: as text, which the hotkey poll compares, and as an enum in the
  // microphone signal, where an unknown text becomes Always.
  _mic_signal.listen_mode =
      voice::listen_mode_from_text(config.listen_mode).value_or(voice::ListenMode::Always);
  listen_hotkey_.set(config.listen_hotkey);
  kb_layout_.set(config.kb_layout);
  profile_cycle_hotkey_.set(config.profile_cycle_hotkey);
  _reactivity = voice::reactivity_from_text(config.reactivity).value_or(voice::DEFAULT_REACTIVITY);
  // Open at first in every mode; for push-to-talk, _sync_hotkey_poll closes it when it starts the
  // poll loop.
  _mic_signal.mic_gate_open = true;

  _joystick_access = std::make_unique<JoystickAccess>(
      services.joysticks, clock_, [this](const std::string& line) { _log(line, "error"); });

  auto log = [this](std::string_view msg, std::string_view kind) { _log(msg, kind); };
  // The hooks capture this object and look its members up when they run, so a later change of
  // settings or parts is seen without rebuilding the loop.
  voice::ListenHooks hooks;
  hooks.handle_text = [this](std::string_view text, std::optional<double> confidence) {
    dispatch_->handle_text(text, confidence);
  };
  hooks.log = log;
  hooks.status = [this](std::string_view status, std::string_view label,
                        std::optional<std::string> sub) { _status(status, label, std::move(sub)); };
  hooks.push_mic_level = [this](int level) { _push(page_call("micLevelUpdate", {level})); };
  hooks.push_mic_gate = [this](bool open) { _push(page_call("micGateUpdate", {open})); };
  hooks.overlay_set_mic = [this](bool on) { _overlay_set_mic(on); };
  // The loop calls this at each change of its listening flag; the controller's copy (read by
  // get_state and the overlay's replay) follows it under the loop's lock.
  hooks.overlay_set_listening = [this](bool on) {
    listening_ = on;
    _overlay_set_listening(on);
  };
  // The monitor is created only after the loop. That is sound because no thread runs yet and the
  // pointer is read at the call.
  hooks.stop_mic_monitor = [this] { _mic_monitor->stop_mic_monitor(); };
  hooks.resolve_input_device = [this] { return _resolve_input_device(); };
  hooks.missing_input_component = [this]() -> std::optional<std::string> {
    // nullopt means that nothing is missing; otherwise the hook answers with the component's name.
    if (dispatch_->has_input()) return std::nullopt;
    return std::string(SYNTHETIC_INPUT_COMPONENT);
  };
  hooks.store_model_path = [this](const std::filesystem::path& folder) { model_path_.set(folder); };
  hooks.reactivity = [this] { return _reactivity.load(); };
  hooks.grammar_groups = [this] { return _grammar_groups(); };
  hooks.addressed_to_assistant = [this](std::string_view text) {
    return _is_addressed_to_assistant(text);
  };
  // The dispatch's question wait, as its next text will find it.
  hooks.awaiting_question = [this] { return dispatch_->awaiting_question(); };
  hooks.recognition_mode = [this](std::optional<voice::RecognitionMode> mode) {
    _push(page_call("recognitionModeUpdate", {_recognition_mode_payload(mode)}));
  };
  // Views of the model left by a process that ended while loading one.
  voice::remove_stale_model_views(base_dir_);
  // Created before the loop, which is given a reference to it.
  _speech_activity = std::make_unique<WorkerSpeechActivity>(*this);
  _listen_loop =
      std::make_unique<voice::ListenLoop>(audio_capture_, services.speech_engine, *_speech_activity,
                                          _mic_signal, clock_, std::move(hooks), base_dir_);

  // Loop and monitor know each other only through hooks: the loop can stop the monitor, and the
  // monitor can ask whether the loop is listening.
  settings::MicMonitorHooks monitor;
  monitor.is_listening = [this] { return _listen_loop->listening(); };
  monitor.resolve_input_device = [this] { return _resolve_input_device(); };
  monitor.push_mic_level = [this](int level) { _push(page_call("micLevelUpdate", {level})); };
  monitor.log = log;
  _mic_monitor = std::make_unique<settings::MicMonitor>(audio_capture_, clock_,
                                                        _mic_signal.last_level_push_s, monitor);

  _input_threads.set_failure_handler(
      [this](const std::string& what) { _log("[Erreur] " + what, "error"); });
}

// The first effects of the destructor: nothing of these parts may outlive the speech worker,
// the dispatch or the facilities.
void Api::_stop_input_parts() {
  {
    // The lock lets a running pass finish before the token is set. It must be released before the
    // join below, because the poll loop takes the same mutex on its way out.
    std::lock_guard lock(_hotkey_poll_mutex);
    if (_hotkey_poll_token) _hotkey_poll_token->set();
    _hotkey_poll_token.reset();
  }
  // Both captures are told to stop before the join, so that it does not have to wait for the
  // player's input.
  _mouse_capture_stop.set();
  _joystick_capture_stop.set();
  {
    // A hotkey callback already past the gate finishes first; none starts afterwards.
    std::lock_guard gate(_profile_cycle_gate->mutex);
    _profile_cycle_gate->open = false;
  }
  {
    // The gate's mutex is free again by now, so a callback that was waiting for it can run through
    // and find the gate closed.
    std::lock_guard lock(_profile_cycle_mutex);
    _remove_profile_cycle_hotkey_locked();
  }
  // The poll thread calls the listen loop, so it is joined before the loop shuts down.
  _input_threads.stop_and_join();
  if (_listen_loop) _listen_loop->shutdown();
  // Goes last, because a hook of the loop calls the monitor.
  _mic_monitor.reset();
}

Json Api::start_listening(const Json& model_path) {
  return _listen_loop->start_listening(model_path);
}

Json Api::stop_listening() {
  return _listen_loop->stop_listening();
}

void Api::_set_mic_gate(bool open_) {
  _listen_loop->set_mic_gate(open_);
}

// A run's own mode comes first. Without one, the answer is what the current model folder would
// allow, or null when there is no usable engine or valid model.
Json Api::_recognition_mode_payload(std::optional<voice::RecognitionMode> run_mode) const {
  if (run_mode) return voice::recognition_mode_text(*run_mode);
  const std::filesystem::path model = model_path_.get();
  if (!speech_engine_ || !speech_engine_->available() || !model_folder_is_valid(model))
    return nullptr;
  return voice::recognition_mode_text(speech_engine_->folder_supports_grammar(model)
                                          ? voice::RecognitionMode::Grammar
                                          : voice::RecognitionMode::FreeForm);
}

// Gives the groups made last time as long as neither the commands nor the wake word changed. The
// result is shared and constant, so a caller can go on using its groups while a later call
// replaces them here.
std::shared_ptr<const std::vector<voice::GrammarGroup>> Api::_grammar_groups() {
  auto snapshot = commands_snapshot();
  // Read before the lock is taken, so _grammar_mutex is not held during calls to the assistant.
  std::string wake = lower_trim(assistant_->assistant_name());
  std::lock_guard lock(_grammar_mutex);
  // Snapshots are compared by identity, not by content. Keeping the last one in _grammar_snapshot
  // also keeps its address from being reused by a newer one.
  if (!_grammar_groups_made || snapshot != _grammar_snapshot || wake != _grammar_wake_word) {
    const std::vector<std::string_view> stop_words(speech::STOP_WORDS.begin(),
                                                   speech::STOP_WORDS.end());
    _grammar_groups_made = std::make_shared<const std::vector<voice::GrammarGroup>>(
        voice::grammar_groups(snapshot->items, wake, stop_words));
    _grammar_snapshot = std::move(snapshot);
    _grammar_wake_word = std::move(wake);
  }
  return _grammar_groups_made;
}

// Both sides are trimmed and lowercased as UTF-32, so accented letters compare as single
// characters. With the name "Nova", "hey nova" matches, while "innovation" does not, since the
// name must stand as a whole word.
bool Api::_is_addressed_to_assistant(std::string_view text) const {
  const std::u32string wake =
      to_lower(trim(std::u32string_view(utf8_to_u32(assistant_->assistant_name()))));
  const std::u32string heard = to_lower(trim(std::u32string_view(utf8_to_u32(text))));
  return voice::find_whole_word(heard, wake) != std::u32string::npos;
}

void Api::_import_runtime_components(const RuntimeComponents& components) {
  // These two are handed on even when null, whereas a null hook or joystick layer below leaves the
  // present one in place.
  dispatch_->set_input(components.input, components.scan_codes);
  if (components.keyboard_hook) keyboard_hook_ = components.keyboard_hook;
  if (components.mouse_hook) mouse_hook_ = components.mouse_hook;
  if (components.joysticks) {
    joystick_layer_ = components.joysticks;
    // The joystick access was built with the earlier layer, so replacing the pointer alone would
    // not reach it.
    _joystick_access->set_layer(components.joysticks);
  }
}

void Api::join_input_threads_for_tests() {
  _listen_loop->wait_for_threads_for_tests();
  _mic_monitor->wait_for_threads_for_tests();
  _input_threads.join_finished_for_tests();
}

}  // namespace quorix
