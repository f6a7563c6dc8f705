#pragma once
// Start-up: the two paths that bring the program up, and its end.
//
// The normal path builds the controller, opens the main window at once and checks the runtime
// components in the background while the page shows its loading overlay; the input facilities
// reach the controller when the check has passed. The fallback path, for a web-view host that
// cannot be used as it is, shows the native splash window while the components are checked
// first, and opens the main window afterwards.
//
// Threads: `run_*` own the calling (main) thread and run the host's loop on it. The checks (or
// the splash) run on a thread of this object, the overlay's reopening on a timer thread; all
// are joined before `run_*` returns.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "app/api.h"
#include "app/delayed_calls.h"
#include "app/dependency_check.h"
#include "app/main_window_events.h"
#include "app/window_geometry.h"
#include "platform/desktop.h"
#include "platform/web_view.h"
#include "support/event.h"
#include "support/thread_group.h"

namespace quorix {

inline constexpr const char* MAIN_WINDOW_TITLE = "Star Citizen — QUORIX";
inline constexpr const char* GUI_INDEX_PAGE = "index.html";
inline constexpr double OVERLAY_RESTORE_DELAY_S = 1.0;
inline constexpr double SPLASH_JOIN_LIMIT_S = 2.0;

// The desktop around the main window; every one but the host may be missing (null).
struct DesktopFacilities {
  WebViewHost* host = nullptr;
  MonitorInfo* monitors = nullptr;
  TrayFacility* tray = nullptr;
  ImageLayer* images = nullptr;
  SplashScreen* splash = nullptr;
};

struct StartupOptions {
  // The check's table, with the tests and installers of this build.
  std::vector<RuntimeComponent> components;
  // Loads the optional input facilities after a passed check; what fails to load is missing.
  // Throws when a required component cannot be loaded.
  std::function<Api::RuntimeComponents()> import_runtime;
  // Paces the check's messages (waits of 0.15 s to 2.5 s); interruptible by the end.
  Clock* clock = nullptr;
  std::ostream* err = nullptr;  // the standard error stream
};

class Startup {
 public:
  Startup(ApiServices services, DesktopFacilities desktop, StartupOptions options);
  ~Startup();
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  // Both return the exit status once the host's loop has ended (0), or 1 when the fallback
  // path cannot get its components.
  int _main_fast_path(const WindowConfig& window_config);
  int _main_legacy_path(const WindowConfig& window_config);

  // For tests and the program: the controller once built, the main window once created.
  Api* api() const { return api_.get(); }
  std::shared_ptr<WebViewWindow> main_window() const {
    std::lock_guard lock(window_mutex_);
    return main_window_;
  }
  const TrayState& tray_state() const { return tray_state_; }
  // Waits until the start-up checks have ended (tests).
  void join_checks_for_tests() { threads_.join_finished_for_tests(); }
  // The tray's quit entry, as start-up gives it to the icon.
  void quit();
  // A later start of the program asks for the main window: shown, out of a minimised state and
  // raised. Any thread; nothing before the window exists.
  void bring_forward();

 private:
  void create_main_window(const WindowConfig& window_config, std::function<void()> on_loaded_extra);
  void run_checks();
  bool start_tray();
  void push_splash_status(const std::string& text);
  void hide_splash_overlay();
  void import_runtime_components();
  int finish();

  ApiServices services_;
  DesktopFacilities desktop_;
  StartupOptions options_;
  Clock& clock_;
  std::ostream& err_;
  TrayState tray_state_;
  Event ending_;                          // set when the loop has ended: pacing waits stop at once
  std::atomic<bool> checks_done_{false};  // the loading overlay may go
  std::unique_ptr<Api> api_;
  std::shared_ptr<MainWindowHandlers> handlers_;
  mutable std::mutex window_mutex_;  // guards main_window_, set once, read from any thread
  std::shared_ptr<WebViewWindow> main_window_;
  std::unique_ptr<TrayIcon> tray_icon_;
  std::mutex tray_mutex_;  // guards tray_icon_
  ThreadGroup threads_;
  // Declared last: destroyed first, so no timer outlives what it calls.
  std::unique_ptr<ThreadDelayedCalls> timers_;
};

}  // namespace quorix
