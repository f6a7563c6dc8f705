// What the reset asks of the controller: the steps on state that other parts of it still hold.
#include "app/api.h"
#include "voice/command_list.h"

namespace quorix {

ResetHost Api::_reset_host() {
  return ResetHost{
      .stop_activity =
          [this] {
            stop_listening();
            stop_mic_monitor();
            speech_->interrupt();
          },
      .server_program = [this] { return assistant_->server_executable(); },
      .restore_default_commands =
          [this] {
            auto lock = _command_list.lock();
            Json defaults = voice::normalized_default_commands();
            _command_list.publish(defaults);
            _command_list.save(defaults, /*mirror_to_profile=*/true);
          },
      .clear_cooldowns =
          [this] {
            // The listen thread may still be dispatching a text that came before the stop.
            std::lock_guard dispatch(_dispatch_mutex);
            last_trigger.clear();
          },
      // A stop without a journal line: the reset's own lines tell the story.
      .stop_game_log = [this] { game_log_->stop(); },
      // The conversation goes, the defaults are in force and written.
      .reset_assistant_settings = [this] { assistant_->reset(); },
      .reset_audio_settings =
          [this] {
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
            // Six keys: a missing profile-cycle hotkey reads back as none, a missing reactivity
            // as the default one.
            Json config = settings::audio_config_json(audio_settings());
            config.erase("profile_cycle_hotkey");
            config.erase("reactivity");
            settings::save_audio_config(base_dir_ / settings::AUDIO_CONFIG_FILE, config,
                                        file_sync_);
          },
      .sync_hotkeys =
          [this] {
            _register_profile_cycle_hotkey();
            _sync_hotkey_poll();
          },
      .reset_model_folder = [this] { model_path_.set(base_dir_ / MODEL_DIR_NAME); },
      .forget_profiles =
          [this](const std::function<void()>& remove_files) {
            auto lock = _command_list.lock();
            remove_files();
            _profiles.forget();
          },
      .remove_checklist = [this] { return maintenance_->remove_checklist(); },
  };
}

}  // namespace quorix
