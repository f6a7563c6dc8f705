// What the reset asks of the controller: the steps on state that other parts of it still hold.
#include "app/api.h"
#include "voice/command_list.h"

namespace quorix {

ResetHost Api::_reset_host() {
  return ResetHost{
      .stop_activity =
          [this] {
            listening_service_->stop_listening();
            listening_service_->stop_mic_monitor();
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
      // The listen thread may still be dispatching a text that came before the stop.
      .clear_cooldowns = [this] { dispatch_->forget(); },
      // A stop without a journal line: the reset's own lines tell the story.
      .stop_game_log = [this] { game_log_->stop(); },
      // The conversation goes, the defaults are in force and written.
      .reset_assistant_settings = [this] { assistant_->reset(); },
      .reset_audio_settings = [this] { listening_service_->reset_audio_settings(); },
      .sync_hotkeys =
          [this] {
            listening_service_->register_profile_cycle_hotkey();
            listening_service_->sync_hotkey_poll();
          },
      .reset_model_folder = [this] { listening_service_->reset_model_folder(); },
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
