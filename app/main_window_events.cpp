#include "app/main_window_events.h"

#include <cmath>

namespace quorix {

std::shared_ptr<MainWindowHandlers> MainWindowHandlers::create(MainWindowSetup setup) {
  return std::shared_ptr<MainWindowHandlers>(new MainWindowHandlers(std::move(setup)));
}

WindowEvents MainWindowHandlers::events() {
  auto self = shared_from_this();
  WindowEvents events;
  events.loaded = [self](WebViewWindow& w) { self->on_loaded(w); };
  events.resized = [self](WebViewWindow& w, int width, int height) {
    self->on_resized(w, width, height);
  };
  events.moved = [self](WebViewWindow& w, int x, int y) { self->on_moved(w, x, y); };
  events.maximized = [self](WebViewWindow& w) { self->on_maximized(w); };
  events.closing = [self](WebViewWindow& w) { return self->on_closing(w); };
  events.closed = [self](WebViewWindow& w) { self->on_closed(w); };
  return events;
}

void MainWindowHandlers::attach(std::weak_ptr<WebViewWindow> window) {
  std::lock_guard lock(window_mutex_);
  attached_ = std::move(window);
  has_attached_ = true;
}

void MainWindowHandlers::with_window(const std::function<void(WebViewWindow&)>& op) {
  std::shared_ptr<WebViewWindow> held;
  WebViewWindow* target = nullptr;
  {
    std::lock_guard lock(window_mutex_);
    if (has_attached_) {
      held = attached_.lock();
      target = held.get();
    } else if (!closed_) {
      target = loaded_window_;
    }
  }
  if (!target) return;
  try {
    op(*target);
  } catch (...) {
    // Every failing call to the host is ignored.
  }
}

void MainWindowHandlers::save(const Json& width, const Json& height, const Json& x,
                              const Json& y) noexcept {
  try {
    if (setup_.save) setup_.save(width, height, x, y);
  } catch (...) {
  }
}

void MainWindowHandlers::on_loaded(WebViewWindow& window) {
  {
    std::lock_guard lock(window_mutex_);
    loaded_window_ = &window;
  }
  // A reload of the page fires this again: the start-up work (dependency check, tray icon)
  // must run once per process, but the window is shown again in case it was hidden.
  if (!loaded_once_.exchange(true) && setup_.on_loaded_extra) {
    try {
      setup_.on_loaded_extra();
    } catch (...) {
      // The window must come up whatever the start-up work did.
    }
  }
  window.show();
  if (correction_done_.load()) return;
  if (!setup_.timers) {
    check();  // no timer: check at once rather than never saving
    return;
  }
  auto self = shared_from_this();
  setup_.timers->after(FIRST_SHOW_CHECK_DELAY_S, [self] { self->check(); });
}

void MainWindowHandlers::check() {
  if (correction_done_.load()) return;
  std::optional<WindowGeometry> geometry;
  bool read = false;
  with_window([&](WebViewWindow& w) {
    geometry = w.geometry();
    read = true;
  });
  if (!read) return;  // the window is gone
  const WindowConfig& c = setup_.config;
  bool mismatch = !geometry || geometry->width != c.width || geometry->height != c.height ||
                  (c.has_position() && (geometry->x != *c.x || geometry->y != *c.y));
  if (mismatch) {
    correct();
    return;
  }
  bool expected = false;
  if (correction_done_.compare_exchange_strong(expected, true)) restoring_.store(false);
}

void MainWindowHandlers::correct() {
  if (correction_done_.exchange(true)) return;
  with_window([](WebViewWindow& w) { w.restore(); });
  if (!setup_.timers) {
    restoring_.store(false);
    return;
  }
  auto self = shared_from_this();
  setup_.timers->after(CORRECTION_RESIZE_DELAY_S, [self] {
    const WindowConfig& c = self->setup_.config;
    self->with_window([&](WebViewWindow& w) {
      w.resize(c.width, c.height);
      if (c.has_position()) {
        // The host scales the coordinates it is given by the primary display's factor,
        // whichever display the window goes to; sizes are taken as they are.
        double scale = _primary_monitor_scale(self->setup_.monitors);
        // nearbyint: ties to the even whole number.
        w.move(static_cast<int>(std::nearbyint(*c.x / scale)),
               static_cast<int>(std::nearbyint(*c.y / scale)));
      }
    });
    self->setup_.timers->after(CORRECTION_SETTLE_DELAY_S,
                               [self] { self->restoring_.store(false); });
  });
}

void MainWindowHandlers::on_maximized(WebViewWindow&) {
  correct();
}

void MainWindowHandlers::on_resized(WebViewWindow& window, int width, int height) {
  if (restoring_.load()) return;
  auto geometry = window.geometry();
  if (!geometry) return;
  save(width, height, geometry->x, geometry->y);
}

void MainWindowHandlers::on_moved(WebViewWindow& window, int x, int y) {
  if (restoring_.load()) return;
  auto geometry = window.geometry();
  if (!geometry) return;
  save(geometry->width, geometry->height, x, y);
}

bool MainWindowHandlers::on_closing(WebViewWindow& window) {
  if (auto geometry = window.geometry())
    save(geometry->width, geometry->height, geometry->x, geometry->y);
  TrayState* tray = setup_.tray_state;
  if (tray && tray->active.load() && !tray->quitting.load()) {
    window.hide();
    return false;
  }
  if (setup_.close_overlay) {
    try {
      setup_.close_overlay();
    } catch (...) {
    }
  }
  return true;
}

void MainWindowHandlers::on_closed(WebViewWindow&) {
  std::lock_guard lock(window_mutex_);
  closed_ = true;
  loaded_window_ = nullptr;
}

}  // namespace quorix
