#include "app/api.h"
#include "support/page_script.h"
#include "support/value_conv.h"

namespace quorix {

void Api::_overlay_push(std::string_view script) {
  WebViewWindow* window = _overlay_window.load();
  if (window && overlay_enabled_.load()) window->evaluate_js(script);
}

void Api::_set_overlay_window(WebViewWindow* window, bool enabled) {
  _overlay_window.store(window);
  overlay_enabled_.store(enabled);
}

void Api::_overlay_set_mic(const Json& active) {
  _overlay_push(_overlay_last_state.set_mic(truth_value(active)));
}

void Api::_overlay_set_listening(const Json& active) {
  _overlay_push(_overlay_last_state.set_listening(truth_value(active)));
}

void Api::_overlay_set_phrase(std::string_view text) {
  _overlay_push(_overlay_last_state.set_phrase(text));
}

void Api::_overlay_set_ai(std::string_view text) {
  _overlay_push(_overlay_last_state.set_ai(text));
}

void Api::_overlay_set_zone(std::string_view text) {
  _overlay_push(_overlay_last_state.set_zone(text));
}

void Api::_overlay_set_last_command(std::string_view text) {
  _overlay_push(_overlay_last_state.set_last_command(text));
}

void Api::_push_overlay_full_state() {
  for (const auto& script : _overlay_last_state.replay_scripts(listening_.load()))
    _overlay_push(script);
}

}  // namespace quorix
