#pragma once
// The overlay of the controller: the state feed that the overlay page shows (microphone,
// listening, last phrase, assistant, zone, last command), remembered while no page listens and
// replayed at each load, and the overlay window itself: switching it on and off, its two modes
// (move: opaque and draggable; locked: transparent and letting clicks through), its position
// file and closing it cleanly. Transparency is chosen when a window is created, so a change of
// mode replaces the window. It owns the window pointer, the saved position, their locks, the
// gate of the window's events and the timer of a replacement, and registers the overlay's
// bridge methods.
//
// Threads: every method may be called from any thread; the window's events arrive on the
// host's event thread, each through a gate that stop() shuts. The window pointer, the saved
// position and whether the host has the native window are read and written whole under
// mutex_, never held while calling the host.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/bridge_table.h"
#include "overlay/overlay_config.h"
#include "overlay/overlay_feed.h"
#include "platform/web_view.h"
#include "support/clock.h"
#include "support/file_sync.h"
#include "support/json.h"
#include "support/thread_group.h"

namespace quorix {

// What the overlay needs from the controller.
struct OverlayHost {
  // Writes one journal line (text, kind).
  std::function<void(std::string_view text, std::string_view kind)> log;
  // The web-view host that creates windows; null until start-up has loaded it.
  std::function<WebViewHost*()> web_view_host;
  // Whether listening runs: each load of the page is told.
  std::function<bool()> listening;
};

class OverlayService {
 public:
  static constexpr double RECREATE_GRACE_S = 0.6;
  static constexpr const char* PAGE = "overlay.html";

  // `clock` must outlive this object; `file_sync` may be null.
  OverlayService(const std::filesystem::path& base_dir, Clock& clock, FileSync* file_sync,
                 OverlayHost host);
  ~OverlayService();
  OverlayService(const OverlayService&) = delete;
  OverlayService& operator=(const OverlayService&) = delete;

  void register_bridge_methods(BridgeTable& table);

  // Start-up: whether the overlay was on, and where, read once from its file.
  void start();
  // The controller's end: no window event reaches the service afterwards, and a window that
  // closes from now on leaves the file saying the overlay was on.
  void stop();

  // ---- State feed: each value is remembered and shown on the page when it is loaded ----
  void set_mic(bool active);
  void set_listening(bool active);
  void set_phrase(std::string_view text);
  void set_ai(std::string_view text);
  void set_zone(std::string_view text);
  void set_last_command(std::string_view text);
  // Runs a script in the overlay page, when it is loaded.
  void push(std::string_view script);
  // Every remembered value again, listening's flag first as the host says it.
  void push_full_state();
  Json last_state() const { return feed_.last_state(); }
  // Sets the overlay window (not owned) and whether its page is loaded, as the window's code
  // does (tests).
  void set_window_for_tests(WebViewWindow* window, bool loaded);

  // ---- The window (bridge methods) ----
  // `enabled`: the overlay is switched on (its window exists, its page loaded or still to be
  // opened, as a browser source may be long after); `editMode`; `shown`: its page has loaded.
  Json get_state();
  Json set_enabled(const Json& enabled);
  Json set_edit_mode(const Json& editable);
  Json start_native_drag();
  Json report_error(const Json& message);
  // The main window's closing: the program really ends, the overlay goes with it and its file
  // keeps saying it was on.
  void close_for_exit();
  bool saved_enabled() const { return saved_enabled_; }

 private:
  // Serialises its window's events with stop(): an event already past the gate finishes
  // first, none starts afterwards.
  struct EventsGate {
    std::mutex mutex;
    bool open = true;
  };

  std::shared_ptr<WebViewWindow> current_window() const;
  bool is_current(const WebViewWindow& window) const;
  void create_window(std::optional<bool> transparent = std::nullopt,
                     std::optional<bool> edit_mode = std::nullopt);
  void destroy_window();
  void on_loaded(WebViewWindow& window);
  void on_moved(WebViewWindow& window, int x, int y);
  void on_closed(WebViewWindow& window);
  // The host created the native window before reporting the page loaded, and keeps its
  // handle: there is nothing to look up, the drag is possible from now on.
  void finalize_window();
  // Saves whether the overlay is on (a window exists) and its position. Saves are serialised
  // (save_mutex_) and each writes the state as it is when its turn comes, so two saves from
  // the create, move, close and destroy paths at once leave the file with the last state.
  void save_config();

  const std::filesystem::path config_file_;
  Clock& clock_;
  FileSync* const file_sync_;
  const OverlayHost host_;
  overlay::OverlayFeed feed_;
  std::mutex save_mutex_;
  mutable std::mutex mutex_;
  std::mutex create_mutex_;                            // one creation at a time
  std::shared_ptr<WebViewWindow> window_;              // under mutex_
  bool handle_known_ = false;                          // under mutex_
  std::optional<overlay::OverlayPosition> saved_pos_;  // under mutex_
  bool saved_enabled_ = false;                         // read once by start()
  std::atomic<bool> shown_{false};                     // the page has loaded: pushes reach it
  std::atomic<bool> edit_mode_{false};
  std::atomic<bool> recreating_{false};  // a change of mode is replacing the window
  std::atomic<bool> closing_{false};
  std::shared_ptr<EventsGate> events_gate_ = std::make_shared<EventsGate>();
  // The grace timer of a replaced window; last member, so it is joined first.
  ThreadGroup timers_;
};

}  // namespace quorix
