// The overlay window: switching it on and off, its two modes (move: opaque and draggable;
// locked: transparent and letting clicks through), its position file, and closing it cleanly.
// Transparency is chosen when a window is created, so a change of mode replaces the window.
#include "app/api.h"
#include "overlay/overlay_config.h"
#include "support/page_script.h"
#include "support/value_conv.h"

namespace quorix {

void Api::set_host(WebViewHost* host) {
  _host = host;
}

std::shared_ptr<WebViewWindow> Api::_current_overlay_window() const {
  std::lock_guard lock(_overlay_mutex);
  return _overlay_window;
}

bool Api::_is_current_overlay(const WebViewWindow& window) const {
  std::lock_guard lock(_overlay_mutex);
  return _overlay_window.get() == &window;
}

void Api::_save_overlay_config() {
  std::lock_guard serial(_overlay_save_mutex);
  std::optional<overlay::OverlayPosition> pos;
  bool enabled = false;
  {
    std::lock_guard lock(_overlay_mutex);
    pos = _overlay_saved_pos;
    enabled = _overlay_window != nullptr;
  }
  overlay::save_overlay_config(base_dir_ / overlay::OVERLAY_CONFIG_FILE, enabled,
                               pos ? Json(pos->x) : Json(nullptr),
                               pos ? Json(pos->y) : Json(nullptr), file_sync_);
}

// `enabled`: the overlay is switched on (its window exists, its page loaded or still to be
// opened, as a browser source may be long after); `shown`: its page has loaded. A switch that
// reflected the page alone would turn itself off while the file says the overlay is on.
Json Api::overlay_get_state() {
  const bool switched_on = _current_overlay_window() != nullptr;
  return {{"enabled", switched_on},
          {"editMode", overlay_edit_mode_.load()},
          {"shown", switched_on && overlay_enabled_.load()}};
}

Json Api::overlay_set_enabled(const Json& enabled) {
  const bool on = truth_value(enabled);
  // Switching off an overlay whose page is still opening closes that window too.
  if (on == (_current_overlay_window() != nullptr)) return overlay_get_state();
  if (on) {
    _create_overlay_window();
    // The answer of the request, as before: on, even when the window could not be made (the
    // error line says why, and overlay_get_state tells the real state).
    return {{"enabled", true},
            {"editMode", overlay_edit_mode_.load()},
            {"shown", overlay_enabled_.load()}};
  }
  _destroy_overlay_window();
  return overlay_get_state();
}

void Api::_create_overlay_window(std::optional<bool> transparent, std::optional<bool> edit_mode) {
  std::unique_lock create(_overlay_create_mutex);  // one creation at a time
  if (_current_overlay_window()) return;
  WebViewHost* host = _host.load();
  if (!host) {
    _log(
        "[Erreur overlay] Les dépendances graphiques ne sont pas encore prêtes, réessaie dans "
        "quelques secondes.",
        "error");
    return;
  }
  std::optional<overlay::OverlayPosition> pos;
  {
    std::lock_guard lock(_overlay_mutex);
    pos = _overlay_saved_pos;
  }
  const bool editable = edit_mode.value_or(!pos.has_value());
  overlay_edit_mode_ = editable;
  const bool see_through = transparent.value_or(!editable);

  WindowOptions options;
  options.title = overlay::OVERLAY_WINDOW_TITLE;
  options.page = OVERLAY_PAGE;
  options.width = overlay::OVERLAY_DEFAULT_WIDTH;
  options.height = overlay::OVERLAY_DEFAULT_HEIGHT;
  options.frameless = true;
  options.on_top = true;
  options.resizable = false;
  options.transparent = see_through;
  if (!see_through) options.background_color = "#0a0e14";
  if (pos) {
    options.x = static_cast<int>(pos->x);
    options.y = static_cast<int>(pos->y);
  }

  // The host may still deliver an event of this window while the controller goes (its closing
  // at the end of the program): each passes the gate that the destructor shuts.
  WindowEvents events;
  std::shared_ptr<HotkeyCallbackGate> gate = _overlay_events_gate;
  events.loaded = [this, gate](WebViewWindow& window) {
    std::lock_guard pass(gate->mutex);
    if (gate->open) _on_overlay_loaded(window);
  };
  events.moved = [this, gate](WebViewWindow& window, int x, int y) {
    std::lock_guard pass(gate->mutex);
    if (gate->open) _on_overlay_moved(window, x, y);
  };
  events.closed = [this, gate](WebViewWindow& window) {
    std::lock_guard pass(gate->mutex);
    if (gate->open) _on_overlay_closed(window);
  };

  std::shared_ptr<WebViewWindow> window;
  try {
    window = host->create_window(options, std::move(events));
  } catch (const std::exception& error) {
    _log(std::string("[Erreur overlay] Impossible de créer la fenêtre : ") + error.what(), "error");
    return;
  }
  if (!window) {
    _log("[Erreur overlay] Impossible de créer la fenêtre : fenêtre absente", "error");
    return;
  }
  {
    std::lock_guard lock(_overlay_mutex);
    _overlay_window = std::move(window);
    _overlay_handle_known = false;
  }
  _save_overlay_config();
}

void Api::_on_overlay_loaded(WebViewWindow& window) {
  if (!_is_current_overlay(window)) return;
  overlay_enabled_ = true;
  _push_overlay_full_state();
  _overlay_push(page_call("overlaySetEditMode", {overlay_edit_mode_.load()}));
  _finalize_overlay_window();
}

// The host created the native window before reporting the page loaded, and keeps its handle:
// there is nothing to look up, the drag is possible from now on.
void Api::_finalize_overlay_window() {
  std::lock_guard lock(_overlay_mutex);
  if (_overlay_window) _overlay_handle_known = true;
}

void Api::_on_overlay_moved(WebViewWindow& window, int x, int y) {
  {
    std::lock_guard lock(_overlay_mutex);
    if (_overlay_window.get() != &window) return;  // a replaced window's late event
    _overlay_saved_pos = overlay::OverlayPosition{x, y};
  }
  _save_overlay_config();
}

void Api::_on_overlay_closed(WebViewWindow& window) {
  {
    std::lock_guard lock(_overlay_mutex);
    if (_overlay_window.get() != &window) return;
    _overlay_window.reset();
    _overlay_handle_known = false;
  }
  if (_overlay_recreating.load()) return;
  overlay_enabled_ = false;
  if (_app_closing.load()) return;  // the file keeps enabled: the overlay comes back next start
  _save_overlay_config();
}

void Api::_destroy_overlay_window() {
  std::shared_ptr<WebViewWindow> window;
  {
    std::lock_guard lock(_overlay_mutex);
    window = std::move(_overlay_window);
    _overlay_window.reset();
    _overlay_handle_known = false;
  }
  if (window) window->destroy();
  overlay_enabled_ = false;
  _save_overlay_config();
}

Json Api::overlay_set_edit_mode(const Json& editable_value) {
  const bool editable = truth_value(editable_value);
  std::shared_ptr<WebViewWindow> window = _current_overlay_window();
  if (window && editable == overlay_edit_mode_.load()) return editable;
  if (!window) {
    overlay_edit_mode_ = editable;
    return editable;
  }
  _overlay_recreating = true;
  {
    std::lock_guard lock(_overlay_mutex);
    if (_overlay_window == window) {
      _overlay_window.reset();
      _overlay_handle_known = false;
    }
  }
  window->destroy();
  window.reset();
  _create_overlay_window(!editable, editable);
  _workers.spawn([this] {
    if (!clock_.sleep_s(OVERLAY_RECREATE_GRACE_S, &_workers.stopping()))
      _overlay_recreating = false;
  });
  return overlay_edit_mode_.load();
}

Json Api::overlay_start_native_drag() {
  std::shared_ptr<WebViewWindow> window;
  {
    std::lock_guard lock(_overlay_mutex);
    if (_overlay_handle_known) window = _overlay_window;
  }
  if (!window || !overlay_edit_mode_.load()) return {{"ok", false}};
  if (std::optional<std::string> error = window->start_native_drag()) {
    _log("[Erreur overlay] Glisser natif impossible : " + *error, "error");
    return {{"ok", false}};
  }
  return {{"ok", true}};
}

Json Api::overlay_report_error(const Json& message) {
  const std::string text = message.is_string() ? message.get<std::string>()
                           : message.is_null() ? std::string()
                                               : message.dump();
  _log("[Erreur overlay JS] " + text, "error");
  return {{"ok", true}};
}

void Api::_close_overlay_for_exit() {
  _app_closing = true;
  std::shared_ptr<WebViewWindow> window = _current_overlay_window();
  if (window) window->destroy();
}

}  // namespace quorix
