#include "app/overlay_service.h"

#include <exception>
#include <string>
#include <utility>

#include "app/overlay_texts.h"
#include "platform/panel_palette.h"
#include "support/page_script.h"
#include "support/value_conv.h"

namespace quorix {

OverlayService::OverlayService(const std::filesystem::path& base_dir, Clock& clock,
                               FileSync* file_sync, OverlayHost host)
    : config_file_(base_dir / overlay::OVERLAY_CONFIG_FILE),
      clock_(clock),
      file_sync_(file_sync),
      host_(std::move(host)) {}

OverlayService::~OverlayService() {
  stop();
  timers_.stop_and_join();
}

void OverlayService::register_bridge_methods(BridgeTable& table) {
  table.add("overlay_get_state", [this](const BridgeArgs&) { return get_state(); });
  table.add("overlay_set_enabled", [this](const BridgeArgs& a) { return set_enabled(a(0)); });
  table.add("overlay_set_edit_mode", [this](const BridgeArgs& a) { return set_edit_mode(a(0)); });
  table.add("overlay_start_native_drag", [this](const BridgeArgs&) { return start_native_drag(); });
  table.add("overlay_report_error", [this](const BridgeArgs& a) { return report_error(a(0, "")); });
}

void OverlayService::start() {
  overlay::OverlayConfig config = overlay::load_overlay_config(config_file_);
  saved_enabled_ = config.enabled;
  std::lock_guard lock(mutex_);
  saved_pos_ = config.position;
}

void OverlayService::stop() {
  closing_ = true;
  // An overlay event already past the gate finishes first; none starts afterwards.
  std::lock_guard gate(events_gate_->mutex);
  events_gate_->open = false;
}

// ---- State feed ----

void OverlayService::push(std::string_view script) {
  if (!shown_.load()) return;
  if (std::shared_ptr<WebViewWindow> window = current_window()) window->evaluate_js(script);
}

void OverlayService::set_window_for_tests(WebViewWindow* window, bool loaded) {
  {
    std::lock_guard lock(mutex_);
    // Not owned: the caller keeps the window alive while it is set.
    window_ = window ? std::shared_ptr<WebViewWindow>(std::shared_ptr<void>(), window) : nullptr;
  }
  shown_.store(loaded);
}

void OverlayService::set_mic(bool active) {
  push(feed_.set_mic(active));
}

void OverlayService::set_listening(bool active) {
  push(feed_.set_listening(active));
}

void OverlayService::set_phrase(std::string_view text) {
  push(feed_.set_phrase(text));
}

void OverlayService::set_ai(std::string_view text) {
  push(feed_.set_ai(text));
}

void OverlayService::set_zone(std::string_view text) {
  push(feed_.set_zone(text));
}

void OverlayService::set_last_command(std::string_view text) {
  push(feed_.set_last_command(text));
}

void OverlayService::push_full_state() {
  for (const auto& script : feed_.replay_scripts(host_.listening())) push(script);
}

// ---- The window ----

std::shared_ptr<WebViewWindow> OverlayService::current_window() const {
  std::lock_guard lock(mutex_);
  return window_;
}

bool OverlayService::is_current(const WebViewWindow& window) const {
  std::lock_guard lock(mutex_);
  return window_.get() == &window;
}

void OverlayService::save_config() {
  std::lock_guard serial(save_mutex_);
  std::optional<overlay::OverlayPosition> pos;
  bool enabled = false;
  {
    std::lock_guard lock(mutex_);
    pos = saved_pos_;
    enabled = window_ != nullptr;
  }
  overlay::save_overlay_config(config_file_, enabled, pos ? Json(pos->x) : Json(nullptr),
                               pos ? Json(pos->y) : Json(nullptr), file_sync_);
}

// A switch that reflected the page alone would turn itself off while the file says the
// overlay is on.
Json OverlayService::get_state() {
  const bool switched_on = current_window() != nullptr;
  return {{"enabled", switched_on},
          {"editMode", edit_mode_.load()},
          {"shown", switched_on && shown_.load()}};
}

Json OverlayService::set_enabled(const Json& enabled) {
  const bool on = truth_value(enabled);
  // Switching off an overlay whose page is still opening closes that window too.
  if (on == (current_window() != nullptr)) return get_state();
  if (on) {
    create_window();
    // The answer of the request, as before: on, even when the window could not be made (the
    // error line says why, and get_state tells the real state).
    return {{"enabled", true}, {"editMode", edit_mode_.load()}, {"shown", shown_.load()}};
  }
  destroy_window();
  return get_state();
}

void OverlayService::create_window(std::optional<bool> transparent, std::optional<bool> edit_mode) {
  std::unique_lock create(create_mutex_);
  if (current_window()) return;
  WebViewHost* host = host_.web_view_host();
  if (!host) {
    host_.log(OVERLAY_HOST_NOT_READY_TEXT, "error");
    return;
  }
  std::optional<overlay::OverlayPosition> pos;
  {
    std::lock_guard lock(mutex_);
    pos = saved_pos_;
  }
  const bool editable = edit_mode.value_or(!pos.has_value());
  edit_mode_ = editable;
  const bool see_through = transparent.value_or(!editable);

  WindowOptions options;
  options.title = overlay::OVERLAY_WINDOW_TITLE;
  options.page = PAGE;
  options.width = overlay::OVERLAY_DEFAULT_WIDTH;
  options.height = overlay::OVERLAY_DEFAULT_HEIGHT;
  options.frameless = true;
  options.on_top = true;
  options.resizable = false;
  options.transparent = see_through;
  if (!see_through) options.background_color = palette_css_colour(PALETTE_BG);
  if (pos) {
    options.x = static_cast<int>(pos->x);
    options.y = static_cast<int>(pos->y);
  }

  // The host may still deliver an event of this window while the controller goes (its closing
  // at the end of the program): each passes the gate that stop() shuts.
  WindowEvents events;
  std::shared_ptr<EventsGate> gate = events_gate_;
  events.loaded = [this, gate](WebViewWindow& window) {
    std::lock_guard pass(gate->mutex);
    if (gate->open) on_loaded(window);
  };
  events.moved = [this, gate](WebViewWindow& window, int x, int y) {
    std::lock_guard pass(gate->mutex);
    if (gate->open) on_moved(window, x, y);
  };
  events.closed = [this, gate](WebViewWindow& window) {
    std::lock_guard pass(gate->mutex);
    if (gate->open) on_closed(window);
  };

  std::shared_ptr<WebViewWindow> window;
  try {
    window = host->create_window(options, std::move(events));
  } catch (const std::exception& error) {
    host_.log(overlay_window_failed_text(error.what()), "error");
    return;
  }
  if (!window) {
    host_.log(overlay_window_failed_text(OVERLAY_WINDOW_MISSING_REASON), "error");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
    handle_known_ = false;
  }
  save_config();
}

void OverlayService::on_loaded(WebViewWindow& window) {
  if (!is_current(window)) return;
  shown_ = true;
  push_full_state();
  push(page_call("overlaySetEditMode", {edit_mode_.load()}));
  finalize_window();
}

void OverlayService::finalize_window() {
  std::lock_guard lock(mutex_);
  if (window_) handle_known_ = true;
}

void OverlayService::on_moved(WebViewWindow& window, int x, int y) {
  {
    std::lock_guard lock(mutex_);
    if (window_.get() != &window) return;  // a replaced window's late event
    saved_pos_ = overlay::OverlayPosition{x, y};
  }
  save_config();
}

void OverlayService::on_closed(WebViewWindow& window) {
  {
    std::lock_guard lock(mutex_);
    if (window_.get() != &window) return;
    window_.reset();
    handle_known_ = false;
  }
  if (recreating_.load()) return;
  shown_ = false;
  if (closing_.load()) return;  // the file keeps enabled: the overlay comes back next start
  save_config();
}

void OverlayService::destroy_window() {
  std::shared_ptr<WebViewWindow> window;
  {
    std::lock_guard lock(mutex_);
    window = std::move(window_);
    window_.reset();
    handle_known_ = false;
  }
  if (window) window->destroy();
  shown_ = false;
  save_config();
}

Json OverlayService::set_edit_mode(const Json& editable_value) {
  const bool editable = truth_value(editable_value);
  std::shared_ptr<WebViewWindow> window = current_window();
  if (window && editable == edit_mode_.load()) return editable;
  if (!window) {
    edit_mode_ = editable;
    return editable;
  }
  recreating_ = true;
  {
    std::lock_guard lock(mutex_);
    if (window_ == window) {
      window_.reset();
      handle_known_ = false;
    }
  }
  window->destroy();
  window.reset();
  create_window(!editable, editable);
  timers_.spawn([this] {
    if (!clock_.sleep_s(RECREATE_GRACE_S, &timers_.stopping())) recreating_ = false;
  });
  return edit_mode_.load();
}

Json OverlayService::start_native_drag() {
  std::shared_ptr<WebViewWindow> window;
  {
    std::lock_guard lock(mutex_);
    if (handle_known_) window = window_;
  }
  // A press that came as the overlay was locked or replaced: nothing to move, nothing to say.
  if (!window || !edit_mode_.load()) return {{"ok", false}};
  // The overlay has no journal: the refusal goes to the panel's, and the overlay page says
  // nothing more of it.
  if (std::optional<std::string> error = window->start_native_drag()) {
    host_.log(native_drag_failed_text(*error), "error");
    return {{"ok", false}};
  }
  return {{"ok", true}};
}

Json OverlayService::report_error(const Json& message) {
  const std::string text = message.is_string() ? message.get<std::string>()
                           : message.is_null() ? std::string()
                                               : message.dump();
  host_.log(overlay_script_error_text(text), "error");
  return {{"ok", true}};
}

void OverlayService::close_for_exit() {
  closing_ = true;
  std::shared_ptr<WebViewWindow> window = current_window();
  if (window) window->destroy();
}

}  // namespace quorix
