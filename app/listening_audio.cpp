/*
 * Reads, changes and saves the microphone and listening settings. A setter passes the incoming
 * JSON through a settings:: choice function, stores the result in the live fields and saves the
 * whole set while holding audio_config_mutex_, so two changes cannot reach the disk in the wrong
 * order. The setters for the listen mode, the hotkey and the keyboard layout then call
 * sync_hotkey_poll() once the lock is released. The payload readers take the fields one by one
 * without that lock.
 */
#include "app/listening_service.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace quorix {

// The fields are read separately, so the copy is consistent only while the caller holds
// audio_config_mutex_.
settings::AudioConfig ListeningService::audio_settings() const {
  settings::AudioConfig config;
  config.input_device = input_device_name_.get();
  config.mic_gain = mic_signal_.mic_gain.load();
  config.mic_gate = mic_signal_.mic_gate.load();
  config.listen_mode = listen_mode_.get();
  config.listen_hotkey = listen_hotkey_.get();
  config.kb_layout = kb_layout_.get();
  config.profile_cycle_hotkey = profile_cycle_hotkey_.get();
  config.reactivity = voice::reactivity_text(reactivity_.load());
  return config;
}

// Hands over every setting, not just the changed one. It reads the live fields back, so store the
// new value first and keep audio_config_mutex_ held across both steps.
void ListeningService::persist_audio_config() {
  settings::persist_audio_config(base_dir_ / settings::AUDIO_CONFIG_FILE, audio_settings(),
                                 file_sync_);
}

std::optional<int> ListeningService::resolve_input_device() {
  return settings::resolve_input_device(
      audio_capture_, input_device_name_.get(),
      [this](std::string_view msg, std::string_view kind) { log(msg, kind); });
}

Json ListeningService::listen_settings_payload() const {
  std::optional<std::string> hotkey = listen_hotkey_.get();
  return Json{{"listenMode", listen_mode_.get()},
              {"listenHotkey", hotkey ? Json(*hotkey) : Json(nullptr)},
              {"listenHotkeyAvailable", hotkey_module_available()},
              {"kbLayout", kb_layout_.get()}};
}

Json ListeningService::get_audio_devices() {
  return settings::audio_devices_payload(
      audio_capture_, input_device_name_.get(), mic_signal_.mic_gain.load(),
      mic_signal_.mic_gate.load(),
      [this](std::string_view msg, std::string_view kind) { log(msg, kind); });
}

Json ListeningService::set_input_device(const Json& device_name) {
  std::optional<std::string> name = settings::input_device_choice(device_name);
  {
    std::lock_guard lock(audio_config_mutex_);
    input_device_name_.set(name);
    persist_audio_config();
  }
  // Written after the lock is released, so log() does not run under audio_config_mutex_.
  log(settings::input_device_log_line(name), "info");
  return Json{{"ok", true}, {"selected", name ? Json(*name) : Json(nullptr)}};
}

// Shared by the gain and the gate. An empty `chosen` leaves both the level and the file alone, and
// the reply is the level in force, so a refused value gives the caller the old one back.
template <class T>
Json ListeningService::persist_level(std::atomic<T>& level, std::optional<T> chosen) {
  std::lock_guard lock(audio_config_mutex_);
  if (chosen) {
    level = *chosen;
    persist_audio_config();
  }
  return level.load();
}

Json ListeningService::set_mic_gain(const Json& value) {
  return persist_level(mic_signal_.mic_gain, settings::mic_gain_choice(value));
}

Json ListeningService::set_mic_gate(const Json& value) {
  return persist_level(mic_signal_.mic_gate, settings::mic_gate_choice(value));
}

Json ListeningService::set_listen_mode(const Json& mode) {
  std::optional<std::string> chosen = settings::listen_mode_choice(mode);
  if (!chosen) return listen_settings_payload();
  {
    std::lock_guard lock(audio_config_mutex_);
    listen_mode_.set(*chosen);
    // The mode is held twice, as text for the payload and the file and as an enum in mic_signal_,
    // and both must change under the same lock. Text the enum parser does not accept becomes
    // Always.
    mic_signal_.listen_mode =
        voice::listen_mode_from_text(*chosen).value_or(voice::ListenMode::Always);
    persist_audio_config();
  }
  sync_hotkey_poll();
  return listen_settings_payload();
}

Json ListeningService::set_listen_hotkey(const Json& key) {
  {
    std::lock_guard lock(audio_config_mutex_);
    // Unlike the mode, the result is stored without a check, so an empty choice clears the hotkey.
    listen_hotkey_.set(settings::listen_hotkey_choice(key));
    persist_audio_config();
  }
  sync_hotkey_poll();
  return listen_settings_payload();
}

Json ListeningService::set_kb_layout(const Json& layout) {
  std::optional<std::string> chosen = settings::kb_layout_choice(layout);
  {
    std::lock_guard lock(audio_config_mutex_);
    // Compared under the lock; a refused or unchanged layout causes no file write and no hotkey
    // sync.
    if (!chosen || *chosen == kb_layout_.get()) return kb_layout_.get();
    kb_layout_.set(*chosen);
    persist_audio_config();
  }
  sync_hotkey_poll();
  return *chosen;
}

Json ListeningService::set_reactivity(const Json& reactivity) {
  std::lock_guard lock(audio_config_mutex_);
  if (auto chosen = settings::reactivity_choice(reactivity)) {
    const voice::Reactivity value =
        voice::reactivity_from_text(*chosen).value_or(voice::DEFAULT_REACTIVITY);
    // Choosing the value already in force skips the file write, and the reply is the same either
    // way.
    if (value != reactivity_.load()) {
      reactivity_ = value;
      persist_audio_config();
    }
  }
  return voice::reactivity_text(reactivity_.load());
}

Json ListeningService::start_mic_monitor() {
  return mic_monitor_->start_mic_monitor();
}

Json ListeningService::stop_mic_monitor() {
  return mic_monitor_->stop_mic_monitor();
}

void ListeningService::reset_audio_settings() {
  std::lock_guard lock(audio_config_mutex_);
  input_device_name_.set(std::nullopt);
  mic_signal_.mic_gain = 1.0;
  mic_signal_.mic_gate = 0;
  listen_mode_.set("always");
  // Goes with the text form set just above, as the two forms of the mode must agree.
  mic_signal_.listen_mode = voice::ListenMode::Always;
  listen_hotkey_.set(std::nullopt);
  kb_layout_.set("azerty_fr");
  profile_cycle_hotkey_.set(std::nullopt);
  reactivity_ = voice::DEFAULT_REACTIVITY;
  // Six keys: a missing profile-cycle hotkey reads back as none, a missing reactivity as the
  // default one.
  Json config = settings::audio_config_json(audio_settings());
  config.erase("profile_cycle_hotkey");
  config.erase("reactivity");
  settings::save_audio_config(base_dir_ / settings::AUDIO_CONFIG_FILE, config, file_sync_);
}

void ListeningService::reset_model_folder() {
  model_path_.set(base_dir_ / MODEL_DIR_NAME);
}

}  // namespace quorix
