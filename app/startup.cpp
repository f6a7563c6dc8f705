/*
 * Brings the program up around one window, runs the desktop host's loop and takes everything down
 * afterwards. The fast path builds the controller and the window first, then checks the
 * dependencies on a thread once the page has loaded. The legacy path checks them first, behind a
 * splash when there is one, and builds the controller with the components it loaded. Both then
 * wait in finish(). The window and the tray icon each have a mutex, ending_ cuts short the waits
 * of the checks, and checks_done_ tells a page loaded later that its splash overlay can go.
 */
#include "app/startup.h"

#include <iostream>

#include "app/startup_texts.h"
#include "app/tray_menu.h"
#include "platform/panel_palette.h"
#include "support/page_script.h"

namespace quorix {

// clock_, err_ and timers_ are built from options_ and services_, so those two must be initialised
// first. A clock or error stream given in the options wins over the usual one.
Startup::Startup(ApiServices services, DesktopFacilities desktop, StartupOptions options)
    : services_(std::move(services)),
      desktop_(desktop),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : *services_.clock),
      err_(options_.err ? *options_.err : std::cerr),
      timers_(std::make_unique<ThreadDelayedCalls>(clock_)) {}

// The order matters: ending_ wakes a sleeping check so that the join is short, and the timers and
// threads go first because their work uses api_.
Startup::~Startup() {
  ending_.set();
  timers_.reset();
  threads_.stop_and_join();
  {
    std::lock_guard lock(tray_mutex_);
    if (tray_icon_) tray_icon_->stop();
    tray_icon_.reset();
  }
  if (api_) {
    // The controller was given a bare pointer to the window, so it is cleared before main_window_
    // lets go of it.
    api_->set_window(nullptr);
    api_->set_host(nullptr);
  }
  {
    std::lock_guard lock(window_mutex_);
    main_window_.reset();
  }
  // Before api_, since the handlers' close_overlay holds a bare pointer to it.
  handlers_.reset();
  api_.reset();
}

// api_ must already exist: its address is captured by the bridge and by the handlers' callbacks.
void Startup::create_main_window(const WindowConfig& window_config,
                                 std::function<void()> on_loaded_extra) {
  MainWindowSetup setup;
  setup.config = window_config;
  setup.on_loaded_extra = std::move(on_loaded_extra);
  Api* api = api_.get();
  setup.close_overlay = [api] { api->overlay().close_for_exit(); };
  setup.tray_state = &tray_state_;
  const std::filesystem::path base_dir = services_.base_dir;
  setup.save = [base_dir](const Json& w, const Json& h, const Json& x, const Json& y) {
    save_window_config(base_dir, w, h, x, y);
  };
  setup.monitors = desktop_.monitors;
  setup.timers = timers_.get();
  handlers_ = MainWindowHandlers::create(std::move(setup));

  WindowOptions options;
  options.title = MAIN_WINDOW_TITLE;
  options.page = GUI_INDEX_PAGE;
  options.width = window_config.width;
  options.height = window_config.height;
  if (window_config.has_position()) {
    options.x = window_config.x;
    options.y = window_config.y;
  }
  options.min_width = MAIN_WINDOW_MIN_SIZE.first;
  options.min_height = MAIN_WINDOW_MIN_SIZE.second;
  options.background_color = palette_css_colour(PALETTE_BG);
  options.hidden = true;
  options.text_select = true;
  // Set before the window is created, so that the page's first call already finds the bridge.
  desktop_.host->set_bridge(
      [api](std::string_view method, const Json& args) { return api->call(method, args); });
  WindowEvents events = handlers_->events();
  // A page loaded again (a reload, a second browser tab) would wait forever for the end of a
  // check that ran at the first load: it gets that end again.
  events.loaded = [this, first = std::move(events.loaded)](WebViewWindow& window) {
    if (first) first(window);
    if (checks_done_.load()) hide_splash_overlay();
  };
  std::shared_ptr<WebViewWindow> window = desktop_.host->create_window(options, std::move(events));
  {
    std::lock_guard lock(window_mutex_);
    main_window_ = window;
  }
  handlers_->attach(window);
  api_->set_window(window.get());
}

void Startup::push_splash_status(const std::string& text) {
  api_->_push(page_call("splashSetStatus", {text}));
}

void Startup::hide_splash_overlay() {
  api_->_push(page_call("hideSplashOverlay", {}));
}

void Startup::import_runtime_components() {
  if (!options_.import_runtime) return;
  api_->_import_runtime_components(options_.import_runtime());
}

bool Startup::start_tray() {
  SystemTraySetup setup;
  setup.facility = desktop_.tray;
  setup.images = desktop_.images;
  setup.base_dir = services_.base_dir;
  Api* api = api_.get();
  setup.profiles = [api] {
    ProfileListing listing;
    listing.profiles = api->profiles().entries();
    listing.active_id = api->profiles().active_id();
    return listing;
  };
  setup.switch_profile = [api](const std::string& id) { return api->profiles().switch_to(id); };
  setup.current_commands = [api] { return api->commands(); };
  setup.run_in_page = [api](const std::string& script) { api->_push(script); };
  // A weak pointer, so the tray menu does not keep a closed window alive; its entry then does
  // nothing.
  std::weak_ptr<WebViewWindow> window = main_window();
  setup.show_window = [window] {
    if (auto w = window.lock()) {
      w->show();
      w->restore();
    }
  };
  setup.on_quit = [this] { quit(); };
  std::unique_ptr<TrayIcon> icon = _start_system_tray(std::move(setup));
  if (!icon) return false;
  // The icon is built without the lock, which only covers publishing it. `active` is set only when
  // there is an icon, and the window's handlers see it through the pointer they were given.
  std::lock_guard lock(tray_mutex_);
  tray_icon_ = std::move(icon);
  tray_state_.active = true;
  return true;
}

void Startup::bring_forward() {
  if (std::shared_ptr<WebViewWindow> window = main_window()) {
    window->show();
    window->restore();
  }
}

void Startup::quit() {
  // Set before the closing handler runs, as that handler shares this state.
  tray_state_.quitting = true;
  std::shared_ptr<WebViewWindow> window = main_window();
  if (!window) return;
  // The closing handler saves the geometry and takes the overlay down; the window then goes.
  if (handlers_) handlers_->on_closing(*window);
  window->destroy();
}

void Startup::run_checks() {
  StartupStatus status;
  auto on_status = [this](const std::string& text, const std::string& kind) {
    api_->_log(text, kind);
    push_splash_status(text);
  };
  // Waits on ending_ as well, so a shutdown does not sit out the pause.
  auto sleep = [this](double s) { clock_.sleep_s(s, &ending_); };
  try {
    std::vector<ComponentInfo> failed;
    const bool ok =
        ensure_dependencies(status, on_status, options_.components, sleep, err_, &failed);
    // Each facility is loaded on its own, absent only when its own test failed: one that this
    // session cannot offer (no X display, say) takes no other with it.
    try {
      // Runs even when a dependency is missing, and before the hotkey calls below, which need the
      // hooks it brings.
      import_runtime_components();
      // The constructor ran these while the hooks were still missing.
      api_->listening_service().sync_hotkey_poll();
      api_->listening_service().register_profile_cycle_hotkey();
      start_tray();
    } catch (const std::exception& error) {
      // Caught here so that the message about missing dependencies below is still written.
      api_->_log(facilities_import_failed_text(error.what()), "error");
    }
    if (!ok && !failed.empty()) {
      api_->_log(dependencies_missing_text(manual_install_command(failed)), "error");
    }
  } catch (const std::exception& error) {
    api_->_log(check_failed_text(error.what()), "error");
  }
  // The flag goes up before the overlay is hidden: a page that loads between the two lines sees it
  // and hides its own. The other way round, that page would keep its overlay.
  checks_done_ = true;
  hide_splash_overlay();
}

int Startup::_main_fast_path(const WindowConfig& window_config) {
  api_ = std::make_unique<Api>(services_);
  api_->set_host(desktop_.host);
  create_main_window(window_config, [this] {
    // Started from the loaded callback, so the page is there to show the statuses.
    threads_.spawn([this] { run_checks(); });
    if (api_->overlay().saved_enabled()) {
      Api* api = api_.get();
      // The bare pointer holds because the destructor drops timers_ before api_.
      timers_->after(OVERLAY_RESTORE_DELAY_S, [api] { api->overlay().set_enabled(true); });
    }
  });
  return finish();
}

int Startup::_main_legacy_path(const WindowConfig& window_config) {
  // Shared with the splash thread, which may outlive this call by a little when it is slow to
  // close.
  struct SplashState {
    StartupStatus status;
    Event stop;
    Event done;
  };
  auto state = std::make_shared<SplashState>();
  SplashPlacement placement;
  placement.width = window_config.width;
  placement.height = window_config.height;
  placement.x = window_config.x;
  placement.y = window_config.y;
  if (SplashScreen* splash = desktop_.splash) {
    threads_.spawn([splash, state, placement] {
      splash->run(
          state->stop, [state] { return state->status.text(); }, placement);
      state->done.set();
    });
  } else {
    // With no splash nobody else would set `done`, and stop_splash would wait out its whole limit.
    state->done.set();
  }
  auto stop_splash = [state] {
    state->stop.set();
    // A bounded wait: a splash slow to close delays the start by SPLASH_JOIN_LIMIT_S at most.
    state->done.wait_for_s(SPLASH_JOIN_LIMIT_S);
  };

  std::vector<ComponentInfo> failed;
  auto sleep = [this](double s) { clock_.sleep_s(s, &ending_); };
  // No status callback, as there is no controller to write to yet; the entries gather in
  // state->status and go to the journal once the page has loaded.
  if (!ensure_dependencies(state->status, nullptr, options_.components, sleep, err_, &failed)) {
    stop_splash();
    err_ << dependencies_missing_stop_text(manual_install_command(failed)) << "\n";
    err_.flush();
    return 1;
  }
  state->status.report(LOADING_TEXT, "info");

  // The components come first here: the controller is built with them.
  if (options_.import_runtime) {
    Api::RuntimeComponents loaded = options_.import_runtime();
    // Only what was loaded replaces a service; an absent component leaves the one already there.
    if (loaded.input) services_.input = loaded.input;
    if (loaded.scan_codes) services_.scan_codes = loaded.scan_codes;
    if (loaded.keyboard_hook) services_.keyboard_hook = loaded.keyboard_hook;
    if (loaded.mouse_hook) services_.mouse_hook = loaded.mouse_hook;
    if (loaded.joysticks) services_.joysticks = loaded.joysticks;
  }
  api_ = std::make_unique<Api>(services_);
  api_->set_host(desktop_.host);
  create_main_window(window_config, [this, state, stop_splash] {
    for (const StatusEntry& entry : state->status.history()) api_->_log(entry.text, entry.kind);
    stop_splash();
    checks_done_ = true;
    hide_splash_overlay();
  });
  start_tray();
  const int code = finish();
  stop_splash();  // the page never loaded: the splash must not outlive the loop
  return code;
}

int Startup::finish() {
  // Blocks until the host's loop ends. The icon is then stopped but kept; the destructor releases
  // it.
  desktop_.host->run();
  ending_.set();
  {
    std::lock_guard lock(tray_mutex_);
    if (tray_icon_) tray_icon_->stop();
  }
  return 0;
}

}  // namespace quorix
