#include <utility>

#include "app/api.h"

namespace quorix {

// The methods still answered by the controller itself; the services add their own.
void Api::_register_bridge_methods() {
  std::pair<const char*, BridgeTable::Handler> methods[] = {
      // Controller and control-panel channel
      {"get_state", [this](const BridgeArgs&) { return get_state(); }},
      {"log_error", [this](const BridgeArgs& a) { return log_error(a(0, "")); }},
      {"journal_lines", [this](const BridgeArgs&) { return journal_lines(); }},
      {"journal_clear", [this](const BridgeArgs&) { return journal_clear(); }},
      {"close_application", [this](const BridgeArgs&) { return close_application(); }},
      {"browse_model", [this](const BridgeArgs&) { return browse_model(); }},
      {"check_keys", [this](const BridgeArgs& a) { return check_keys(a(0, ""), a(1, "command")); }},
      {"key_names", [this](const BridgeArgs&) { return key_names(); }},
      {"check_phrase", [this](const BridgeArgs& a) { return check_phrase(a(0, ""), a(1), a(2)); }},
      {"command_conflicts", [this](const BridgeArgs&) { return command_conflicts(); }},
      // Overlay window
      {"overlay_get_state", [this](const BridgeArgs&) { return overlay_get_state(); }},
      {"overlay_set_enabled", [this](const BridgeArgs& a) { return overlay_set_enabled(a(0)); }},
      {"overlay_set_edit_mode",
       [this](const BridgeArgs& a) { return overlay_set_edit_mode(a(0)); }},
      {"overlay_start_native_drag",
       [this](const BridgeArgs&) { return overlay_start_native_drag(); }},
      {"overlay_report_error",
       [this](const BridgeArgs& a) { return overlay_report_error(a(0, "")); }},
      // Listening, audio settings, hotkeys, captures, speech-model installer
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
      // Backups, export and import, update check
      {"export_config", [this](const BridgeArgs& a) { return export_config(a(0, false)); }},
      {"import_config", [this](const BridgeArgs&) { return import_config(); }},
      {"get_patch_notes", [this](const BridgeArgs&) { return get_patch_notes(); }},
      {"check_for_update", [this](const BridgeArgs&) { return check_for_update(); }},
      {"open_update_url", [this](const BridgeArgs& a) { return open_update_url(a(0)); }},
      // Reset
      {"reset_application", [this](const BridgeArgs& a) { return reset_application(a(0, false)); }},
      // Game events
      {"set_game_log_enabled", [this](const BridgeArgs& a) { return set_game_log_enabled(a(0)); }},
      {"set_game_log_announce",
       [this](const BridgeArgs& a) { return set_game_log_announce(a(0)); }},
      {"set_game_log_player_handle",
       [this](const BridgeArgs& a) { return set_game_log_player_handle(a(0)); }},
      {"stop_game_log_watcher", [this](const BridgeArgs&) { return stop_game_log_watcher(); }},
      {"set_game_log_path", [this](const BridgeArgs& a) { return set_game_log_path(a(0)); }},
      {"browse_game_log", [this](const BridgeArgs&) { return browse_game_log(); }},
      // Big profiles
      {"export_commands_csv", [this](const BridgeArgs&) { return export_commands_csv(); }},
      {"import_commands_csv", [this](const BridgeArgs&) { return import_commands_csv(); }},
      // First-run checklist
      {"checklist_get", [this](const BridgeArgs&) { return checklist_get(); }},
      {"checklist_mark", [this](const BridgeArgs& a) { return checklist_mark(a(0), a(1)); }},
  };
  for (auto& [name, handler] : methods) _bridge.add(name, std::move(handler));
}

std::vector<std::string> Api::bridge_method_names() const {
  return _bridge.names();
}

BridgeResult Api::call(std::string_view method, const Json& args) {
  return _bridge.call(method, args);
}

}  // namespace quorix
