#include <string>
#include <unordered_map>

#include "app/api.h"

namespace quorix {
namespace {

// The page's positional arguments; a missing one reads as its default.
class BridgeArgs {
 public:
  explicit BridgeArgs(const Json& args) : args_(args.is_array() ? &args : nullptr) {}
  Json operator()(std::size_t i, Json fallback = nullptr) const {
    if (!args_ || i >= args_->size()) return fallback;
    return (*args_)[i];
  }

 private:
  const Json* args_;
};

using Handler = Json (*)(Api&, const BridgeArgs&);

const std::unordered_map<std::string_view, Handler>& bridge_table() {
  static const std::unordered_map<std::string_view, Handler> table = {
      // Controller and control-panel channel
      {"get_state", [](Api& api, const BridgeArgs&) { return api.get_state(); }},
      {"log_error", [](Api& api, const BridgeArgs& a) { return api.log_error(a(0, "")); }},
      {"journal_lines", [](Api& api, const BridgeArgs&) { return api.journal_lines(); }},
      {"journal_clear", [](Api& api, const BridgeArgs&) { return api.journal_clear(); }},
      {"close_application", [](Api& api, const BridgeArgs&) { return api.close_application(); }},
      {"browse_model", [](Api& api, const BridgeArgs&) { return api.browse_model(); }},
      {"test_phrase", [](Api& api, const BridgeArgs& a) { return api.test_phrase(a(0, "")); }},
      {"ai_ask", [](Api& api, const BridgeArgs& a) { return api.ai_ask(a(0, "")); }},
      {"check_keys",
       [](Api& api, const BridgeArgs& a) { return api.check_keys(a(0, ""), a(1, "command")); }},
      {"key_names", [](Api& api, const BridgeArgs&) { return api.key_names(); }},
      {"check_phrase",
       [](Api& api, const BridgeArgs& a) { return api.check_phrase(a(0, ""), a(1), a(2)); }},
      {"command_conflicts", [](Api& api, const BridgeArgs&) { return api.command_conflicts(); }},
      // Overlay window
      {"overlay_get_state", [](Api& api, const BridgeArgs&) { return api.overlay_get_state(); }},
      {"overlay_set_enabled",
       [](Api& api, const BridgeArgs& a) { return api.overlay_set_enabled(a(0)); }},
      {"overlay_set_edit_mode",
       [](Api& api, const BridgeArgs& a) { return api.overlay_set_edit_mode(a(0)); }},
      {"overlay_start_native_drag",
       [](Api& api, const BridgeArgs&) { return api.overlay_start_native_drag(); }},
      {"overlay_report_error",
       [](Api& api, const BridgeArgs& a) { return api.overlay_report_error(a(0, "")); }},
      // Listening, audio settings, hotkeys, captures, speech-model installer
      {"start_listening", [](Api& api, const BridgeArgs& a) { return api.start_listening(a(0)); }},
      {"stop_listening", [](Api& api, const BridgeArgs&) { return api.stop_listening(); }},
      {"get_audio_devices", [](Api& api, const BridgeArgs&) { return api.get_audio_devices(); }},
      {"set_input_device",
       [](Api& api, const BridgeArgs& a) { return api.set_input_device(a(0)); }},
      {"set_mic_gain", [](Api& api, const BridgeArgs& a) { return api.set_mic_gain(a(0)); }},
      {"set_mic_gate", [](Api& api, const BridgeArgs& a) { return api.set_mic_gate(a(0)); }},
      {"start_mic_monitor", [](Api& api, const BridgeArgs&) { return api.start_mic_monitor(); }},
      {"stop_mic_monitor", [](Api& api, const BridgeArgs&) { return api.stop_mic_monitor(); }},
      {"set_listen_mode", [](Api& api, const BridgeArgs& a) { return api.set_listen_mode(a(0)); }},
      {"set_listen_hotkey",
       [](Api& api, const BridgeArgs& a) { return api.set_listen_hotkey(a(0)); }},
      {"set_kb_layout", [](Api& api, const BridgeArgs& a) { return api.set_kb_layout(a(0)); }},
      {"set_reactivity", [](Api& api, const BridgeArgs& a) { return api.set_reactivity(a(0)); }},
      {"set_profile_cycle_hotkey",
       [](Api& api, const BridgeArgs& a) { return api.set_profile_cycle_hotkey(a(0)); }},
      {"capture_mouse_button",
       [](Api& api, const BridgeArgs& a) { return api.capture_mouse_button(a(0, false)); }},
      {"cancel_mouse_capture",
       [](Api& api, const BridgeArgs&) { return api.cancel_mouse_capture(); }},
      {"list_joysticks", [](Api& api, const BridgeArgs&) { return api.list_joysticks(); }},
      {"capture_joystick_button",
       [](Api& api, const BridgeArgs&) { return api.capture_joystick_button(); }},
      {"cancel_joystick_capture",
       [](Api& api, const BridgeArgs&) { return api.cancel_joystick_capture(); }},
      {"download_vosk_model",
       [](Api& api, const BridgeArgs& a) { return api.download_vosk_model(a(0)); }},
      // Assistant settings and conversation
      {"ai_get_state", [](Api& api, const BridgeArgs&) { return api.ai_get_state(); }},
      {"ai_set_name", [](Api& api, const BridgeArgs& a) { return api.ai_set_name(a(0)); }},
      {"ai_set_model", [](Api& api, const BridgeArgs& a) { return api.ai_set_model(a(0)); }},
      {"ai_set_user_name",
       [](Api& api, const BridgeArgs& a) { return api.ai_set_user_name(a(0)); }},
      {"ai_set_custom_context",
       [](Api& api, const BridgeArgs& a) { return api.ai_set_custom_context(a(0)); }},
      {"ai_set_response_length",
       [](Api& api, const BridgeArgs& a) { return api.ai_set_response_length(a(0)); }},
      {"ai_set_trigger_cooldown",
       [](Api& api, const BridgeArgs& a) { return api.ai_set_trigger_cooldown(a(0)); }},
      {"ai_toggle_confirm_commands",
       [](Api& api, const BridgeArgs& a) { return api.ai_toggle_confirm_commands(a(0)); }},
      {"ai_set_piper_voice",
       [](Api& api, const BridgeArgs& a) { return api.ai_set_piper_voice(a(0)); }},
      {"ai_set_piper_length_scale",
       [](Api& api, const BridgeArgs& a) { return api.ai_set_piper_length_scale(a(0)); }},
      {"ai_set_piper_noise_scale",
       [](Api& api, const BridgeArgs& a) { return api.ai_set_piper_noise_scale(a(0)); }},
      {"ai_set_radio_effect",
       [](Api& api, const BridgeArgs& a) { return api.ai_set_radio_effect(a(0)); }},
      {"ai_toggle_voice_output",
       [](Api& api, const BridgeArgs& a) { return api.ai_toggle_voice_output(a(0)); }},
      {"ai_clear_history", [](Api& api, const BridgeArgs&) { return api.ai_clear_history(); }},
      // Language-model server
      {"ai_check_status",
       [](Api& api, const BridgeArgs& a) { return api.ai_check_status(a(0, false)); }},
      {"ai_install_ollama", [](Api& api, const BridgeArgs&) { return api.ai_install_ollama(); }},
      {"ai_pull_model", [](Api& api, const BridgeArgs&) { return api.ai_pull_model(); }},
      {"ai_uninstall_model",
       [](Api& api, const BridgeArgs& a) { return api.ai_uninstall_model(a(0)); }},
      // Speech engine and voices
      {"piper_get_status", [](Api& api, const BridgeArgs&) { return api.piper_get_status(); }},
      {"piper_install", [](Api& api, const BridgeArgs&) { return api.piper_install(); }},
      {"piper_download_voice",
       [](Api& api, const BridgeArgs& a) { return api.piper_download_voice(a(0)); }},
      {"piper_delete_voice",
       [](Api& api, const BridgeArgs& a) { return api.piper_delete_voice(a(0)); }},
      {"ai_test_piper_voice",
       [](Api& api, const BridgeArgs& a) { return api.ai_test_piper_voice(a(0)); }},
      // Backups, export and import, update check
      {"export_config",
       [](Api& api, const BridgeArgs& a) { return api.export_config(a(0, false)); }},
      {"import_config", [](Api& api, const BridgeArgs&) { return api.import_config(); }},
      {"get_patch_notes", [](Api& api, const BridgeArgs&) { return api.get_patch_notes(); }},
      {"check_for_update", [](Api& api, const BridgeArgs&) { return api.check_for_update(); }},
      {"open_update_url", [](Api& api, const BridgeArgs& a) { return api.open_update_url(a(0)); }},
      // Reset
      {"reset_application",
       [](Api& api, const BridgeArgs& a) { return api.reset_application(a(0, false)); }},
      // Game events
      {"set_game_log_enabled",
       [](Api& api, const BridgeArgs& a) { return api.set_game_log_enabled(a(0)); }},
      {"set_game_log_announce",
       [](Api& api, const BridgeArgs& a) { return api.set_game_log_announce(a(0)); }},
      {"set_game_log_player_handle",
       [](Api& api, const BridgeArgs& a) { return api.set_game_log_player_handle(a(0)); }},
      {"stop_game_log_watcher",
       [](Api& api, const BridgeArgs&) { return api.stop_game_log_watcher(); }},
      {"set_game_log_path",
       [](Api& api, const BridgeArgs& a) { return api.set_game_log_path(a(0)); }},
      {"browse_game_log", [](Api& api, const BridgeArgs&) { return api.browse_game_log(); }},
      // Profiles
      {"profiles_list", [](Api& api, const BridgeArgs&) { return api.profiles_list(); }},
      {"profiles_switch", [](Api& api, const BridgeArgs& a) { return api.profiles_switch(a(0)); }},
      {"profiles_create",
       [](Api& api, const BridgeArgs& a) { return api.profiles_create(a(0), a(1, false)); }},
      {"profiles_rename",
       [](Api& api, const BridgeArgs& a) { return api.profiles_rename(a(0), a(1)); }},
      {"profiles_delete", [](Api& api, const BridgeArgs& a) { return api.profiles_delete(a(0)); }},
      // Command editing
      {"add_command",
       [](Api& api,
          const BridgeArgs&
              a) { return api.add_command(a(0), a(1), a(2, false), a(3, 1), a(4, 0.1)); }},
      {"add_title", [](Api& api, const BridgeArgs& a) { return api.add_title(a(0)); }},
      {"edit_title", [](Api& api, const BridgeArgs& a) { return api.edit_title(a(0), a(1)); }},
      {"move_item", [](Api& api, const BridgeArgs& a) { return api.move_item(a(0), a(1)); }},
      {"add_synonym", [](Api& api, const BridgeArgs& a) { return api.add_synonym(a(0), a(1)); }},
      {"edit_command",
       [](Api& api,
          const BridgeArgs& a) { return api.edit_command(a(0), a(1), a(2), a(3), a(4), a(5)); }},
      {"edit_synonym",
       [](Api& api, const BridgeArgs& a) { return api.edit_synonym(a(0), a(1), a(2)); }},
      {"delete_command", [](Api& api, const BridgeArgs& a) { return api.delete_command(a(0)); }},
      {"delete_synonym",
       [](Api& api, const BridgeArgs& a) { return api.delete_synonym(a(0), a(1)); }},
      // Big profiles
      {"move_item_to", [](Api& api, const BridgeArgs& a) { return api.move_item_to(a(0), a(1)); }},
      {"append_items", [](Api& api, const BridgeArgs& a) { return api.append_items(a(0)); }},
      {"export_commands_csv",
       [](Api& api, const BridgeArgs&) { return api.export_commands_csv(); }},
      {"import_commands_csv",
       [](Api& api, const BridgeArgs&) { return api.import_commands_csv(); }},
      {"test_command", [](Api& api, const BridgeArgs& a) { return api.test_command(a(0)); }},
      {"cancel_command_test",
       [](Api& api, const BridgeArgs&) { return api.cancel_command_test(); }},
      // First-run checklist
      {"checklist_get", [](Api& api, const BridgeArgs&) { return api.checklist_get(); }},
      {"checklist_mark",
       [](Api& api, const BridgeArgs& a) { return api.checklist_mark(a(0), a(1)); }},
  };
  return table;
}

}  // namespace

std::vector<std::string> Api::bridge_method_names() {
  std::vector<std::string> names;
  for (const auto& [name, handler] : bridge_table()) names.emplace_back(name);
  return names;
}

BridgeResult Api::call(std::string_view method, const Json& args) {
  const auto& table = bridge_table();
  auto it = table.find(method);
  if (it == table.end())
    return BridgeResult{false, nullptr, "Méthode inconnue : « " + std::string(method) + " »."};
  try {
    return BridgeResult{true, it->second(*this, BridgeArgs(args)), {}};
  } catch (const std::exception& e) {
    return BridgeResult{false, nullptr, e.what()};
  }
}

}  // namespace quorix
