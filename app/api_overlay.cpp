/*
 * Records each change of the overlay's displayed state and sends the resulting script to the
 * window. The setters update the remembered state even while the overlay is off, because their
 * argument is evaluated before _overlay_push checks the flag. A page that loads later therefore
 * catches up through _push_overlay_full_state.
 */
#include "app/api.h"
#include "support/page_script.h"
#include "support/value_conv.h"

namespace quorix {

void Api::_overlay_push(std::string_view script) {
  if (!overlay_enabled_.load()) return;
  // The window is fetched as a shared_ptr under its mutex, and the script runs once that mutex is
  // released.
  if (std::shared_ptr<WebViewWindow> window = _current_overlay_window())
    window->evaluate_js(script);
}

void Api::_set_overlay_window(WebViewWindow* window, bool enabled) {
  {
    std::lock_guard lock(_overlay_mutex);
    // Not owned: the caller keeps the window alive while it is set.
    _overlay_window =
        window ? std::shared_ptr<WebViewWindow>(std::shared_ptr<void>(), window) : nullptr;
  }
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
  for (const auto& script : _overlay_last_state.replay_scripts(listening_service_->listening()))
    _overlay_push(script);
}

}  // namespace quorix
