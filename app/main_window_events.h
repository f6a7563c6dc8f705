#pragma once
// The main window's handlers: showing it once the page has loaded, the one-time correction when
// the host did not apply the saved geometry, saving every later move and resize, and closing
// (hidden to the tray while its icon is active, else the end of the program).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "app/delayed_calls.h"
#include "app/window_geometry.h"
#include "platform/desktop.h"
#include "platform/web_view.h"
#include "support/json.h"

namespace quorix {

// Written by start-up and the tray's thread, read by the closing handler.
struct TrayState {
  std::atomic<bool> active{false};
  std::atomic<bool> quitting{false};
};

// Saves width, height, x, y as the host reports them (save_window_config).
using WindowConfigSaver =
    std::function<void(const Json& width, const Json& height, const Json& x, const Json& y)>;

struct MainWindowSetup {
  WindowConfig config;                    // the geometry the window was created with
  std::function<void()> on_loaded_extra;  // start-up work, run at the first load only
  // Marks the program as closing and destroys the overlay window; empty: no controller.
  std::function<void()> close_overlay;
  TrayState* tray_state = nullptr;  // may be null: closing then always ends the program
  WindowConfigSaver save;
  MonitorInfo* monitors = nullptr;  // may be null: the primary display's scale is then 1.0
  DelayedCalls* timers = nullptr;   // required for the show check and the correction
};

inline constexpr double FIRST_SHOW_CHECK_DELAY_S = 0.3;
inline constexpr double CORRECTION_RESIZE_DELAY_S = 0.15;
inline constexpr double CORRECTION_SETTLE_DELAY_S = 0.2;

// Made with create(); the WindowEvents it gives keep it alive. The timers must outlive it, or be
// destroyed (which cancels their pending calls) before the window goes.
class MainWindowHandlers : public std::enable_shared_from_this<MainWindowHandlers> {
 public:
  static std::shared_ptr<MainWindowHandlers> create(MainWindowSetup setup);

  // The handlers to give to WebViewHost::create_window.
  WindowEvents events();
  // The window the timer steps act on. Without it they use the window of the loaded event for
  // as long as that window has not reported itself closed.
  void attach(std::weak_ptr<WebViewWindow> window);

  bool restoring() const { return restoring_.load(); }
  bool correction_done() const { return correction_done_.load(); }

  // The handlers themselves, public for hosts that deliver events another way.
  void on_loaded(WebViewWindow& window);
  void on_resized(WebViewWindow& window, int width, int height);
  void on_moved(WebViewWindow& window, int x, int y);
  void on_maximized(WebViewWindow& window);
  bool on_closing(WebViewWindow& window);
  void on_closed(WebViewWindow& window);

 private:
  explicit MainWindowHandlers(MainWindowSetup setup) : setup_(std::move(setup)) {}

  void check();
  void correct();
  // Runs `op` on the window of the timer steps, when there still is one.
  void with_window(const std::function<void(WebViewWindow&)>& op);
  void save(const Json& width, const Json& height, const Json& x, const Json& y) noexcept;

  const MainWindowSetup setup_;
  std::atomic<bool> restoring_{true};
  std::atomic<bool> correction_done_{false};
  std::atomic<bool> loaded_once_{false};

  std::mutex window_mutex_;
  std::weak_ptr<WebViewWindow> attached_;
  bool has_attached_ = false;
  WebViewWindow* loaded_window_ = nullptr;
  bool closed_ = false;
};

}  // namespace quorix
