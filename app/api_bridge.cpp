/*
 * Binds the names the page may call to methods of this object, and passes incoming calls to the
 * same table. _register_bridge_methods fills the controller's part, with handlers that pick
 * arguments by position. call and bridge_method_names both go through _bridge, so a name has to be
 * added before it can be called or listed.
 */
#include <utility>

#include "app/api.h"

namespace quorix {

// The methods still answered by the controller itself; the services add their own.
void Api::_register_bridge_methods() {
  // The number in a(n) is the argument's position in the page's call, so changing the order here
  // also changes what the page must send.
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
  };
  // Iterates by reference so that each handler can be moved out of the local array. The handlers
  // capture this, so the table must not be called after the Api is gone.
  for (auto& [name, handler] : methods) _bridge.add(name, std::move(handler));
}

std::vector<std::string> Api::bridge_method_names() const {
  return _bridge.names();
}

// Takes no lock of its own; the methods behind the handlers lock what they use.
BridgeResult Api::call(std::string_view method, const Json& args) {
  return _bridge.call(method, args);
}

}  // namespace quorix
