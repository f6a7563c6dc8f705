/*
 * Holds the microphone and listening settings, and answers the page's calls that read or change
 * them. A setter turns the Json into an accepted choice, stores it in the live field and saves the
 * full set, all under _audio_config_mutex, so the file follows the last change. Changes of
 * listening mode, hotkey or keyboard layout then call _sync_hotkey_poll, once the lock is
 * released.
 */
#include "app/api.h"

namespace quorix {

// The fields are read one by one, so they form a consistent set only while the caller holds
// _audio_config_mutex, as the setters do when they save.
settings::AudioConfig Api::audio_settings() const {
  settings::AudioConfig config;
  config.input_device = input_device_name_.get();
  config.mic_gain = _mic_signal.mic_gain.load();
  config.mic_gate = _mic_signal.mic_gate.load();
  config.listen_mode = listen_mode_.get();
  config.listen_hotkey = listen_hotkey_.get();
  config.kb_layout = kb_layout_.get();
  config.profile_cycle_hotkey = profile_cycle_hotkey_.get();
  config.reactivity = voice::reactivity_text(_reactivity.load());
  return config;
}

// Takes no lock itself. Called without _audio_config_mutex, two saves could finish in the wrong
// order and leave the older values in the file.
void Api::_persist_audio_config() {
  settings::persist_audio_config(base_dir_ / settings::AUDIO_CONFIG_FILE, audio_settings(),
                                 file_sync_);
}

std::optional<int> Api::_resolve_input_device() {
  return settings::resolve_input_device(
      audio_capture_, input_device_name_.get(),
      [this](std::string_view msg, std::string_view kind) { _log(msg, kind); });
}

Json Api::_listen_settings_payload() const {
  std::optional<std::string> hotkey = listen_hotkey_.get();
  return Json{{"listenMode", listen_mode_.get()},
              {"listenHotkey", hotkey ? Json(*hotkey) : Json(nullptr)},
              {"listenHotkeyAvailable", _hotkey_module_available()},
              {"kbLayout", kb_layout_.get()}};
}

Json Api::get_audio_devices() {
  return settings::audio_devices_payload(
      audio_capture_, input_device_name_.get(), _mic_signal.mic_gain.load(),
      _mic_signal.mic_gate.load(),
      [this](std::string_view msg, std::string_view kind) { _log(msg, kind); });
}

Json Api::set_input_device(const Json& device_name) {
  std::optional<std::string> name = settings::input_device_choice(device_name);
  {
    std::lock_guard lock(_audio_config_mutex);
    input_device_name_.set(name);
    _persist_audio_config();
  }
  // Logged after the block ends, so writing to the journal and the page does not lengthen the time
  // the lock is held.
  _log(settings::input_device_log_line(name), "info");
  return Json{{"ok", true}, {"selected", name ? Json(*name) : Json(nullptr)}};
}

Json Api::set_mic_gain(const Json& value) {
  std::lock_guard lock(_audio_config_mutex);
  if (auto gain = settings::mic_gain_choice(value)) {
    _mic_signal.mic_gain = *gain;
    _persist_audio_config();
  }
  // After a refused value this is the gain still in force, so the page can correct its slider.
  return _mic_signal.mic_gain.load();
}

Json Api::set_mic_gate(const Json& value) {
  std::lock_guard lock(_audio_config_mutex);
  if (auto gate = settings::mic_gate_choice(value)) {
    _mic_signal.mic_gate = *gate;
    _persist_audio_config();
  }
  return _mic_signal.mic_gate.load();
}

Json Api::set_listen_mode(const Json& mode) {
  std::optional<std::string> chosen = settings::listen_mode_choice(mode);
  if (!chosen) return _listen_settings_payload();
  {
    std::lock_guard lock(_audio_config_mutex);
    listen_mode_.set(*chosen);
    // The mode is kept twice, as text for the file and the page and as an enum in _mic_signal.
    // Both change under the same lock so that they agree; a text the converter does not know
    // becomes Always.
    _mic_signal.listen_mode =
        voice::listen_mode_from_text(*chosen).value_or(voice::ListenMode::Always);
    _persist_audio_config();
  }
  _sync_hotkey_poll();
  return _listen_settings_payload();
}

Json Api::set_listen_hotkey(const Json& key) {
  {
    std::lock_guard lock(_audio_config_mutex);
    // Nothing is refused at this point: whatever the choice function returns is stored and saved,
    // and the payload shows the result.
    listen_hotkey_.set(settings::listen_hotkey_choice(key));
    _persist_audio_config();
  }
  _sync_hotkey_poll();
  return _listen_settings_payload();
}

Json Api::set_kb_layout(const Json& layout) {
  std::optional<std::string> chosen = settings::kb_layout_choice(layout);
  {
    std::lock_guard lock(_audio_config_mutex);
    // A refused layout, or the one already in force, leaves before the save and before the hotkey
    // poll is touched.
    if (!chosen || *chosen == kb_layout_.get()) return kb_layout_.get();
    kb_layout_.set(*chosen);
    _persist_audio_config();
  }
  _sync_hotkey_poll();
  return *chosen;
}

Json Api::set_reactivity(const Json& reactivity) {
  std::lock_guard lock(_audio_config_mutex);
  if (auto chosen = settings::reactivity_choice(reactivity)) {
    const voice::Reactivity value =
        voice::reactivity_from_text(*chosen).value_or(voice::DEFAULT_REACTIVITY);
    // Choosing the current value again costs no file write.
    if (value != _reactivity.load()) {
      _reactivity = value;
      _persist_audio_config();
    }
  }
  return voice::reactivity_text(_reactivity.load());
}

Json Api::start_mic_monitor() {
  return _mic_monitor->start_mic_monitor();
}

Json Api::stop_mic_monitor() {
  return _mic_monitor->stop_mic_monitor();
}

}  // namespace quorix
