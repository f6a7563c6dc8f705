#pragma once
// The web-view host: windows that show a page of the gui folder, a bridge from page script to
// the controller, and pushes from the controller into a page. Two hosts implement it: the
// desktop one (GTK and WebKitGTK) and the loopback browser host (a page served on 127.0.0.1).
//
// Threads: `run` owns the calling (main) thread; every other method may be called from any
// thread. Window events and bridge calls arrive on the host's own threads, never while the
// caller of a window method holds the host's internal locks, so a handler may call back into
// the host.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace quorix {

enum class DialogKind { Folder, Open, Save };

struct DialogRequest {
  DialogKind kind = DialogKind::Folder;
  std::string directory;                // where the dialog starts; empty: the host's choice
  std::string save_filename;            // proposed name for a save dialog
  std::vector<std::string> file_types;  // "Archives ZIP (*.zip)" style filters
};

// What a file dialog came back with: the chosen paths, nothing when the user cancelled, or the
// reason why it could not be shown at all.
struct DialogOutcome {
  std::optional<std::vector<std::string>> paths;
  std::string error;  // not empty: the dialog failed, and `paths` is empty
  bool failed() const { return !error.empty(); }
};

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// How a window is created. Sizes and positions are in the host's own units; what the host
// reports in its events is what it takes back here.
struct WindowOptions {
  std::string title;
  std::string page;  // a file of the gui folder, "index.html"
  int width = 1000;
  int height = 930;
  std::optional<int> x;  // both or neither; neither: the host places the window (centred)
  std::optional<int> y;
  int min_width = 0;
  int min_height = 0;
  bool frameless = false;
  bool on_top = false;
  bool transparent = false;  // see-through where a compositor runs, and lets clicks through
  bool resizable = true;
  bool hidden = false;
  bool text_select = true;
  std::optional<std::string> background_color;  // "#0a0e14"
};

class WebViewWindow;

// Handlers of one window, given at creation so that no event can come before they exist.
// Each gets the window it belongs to. An empty function is no handler.
struct WindowEvents {
  std::function<void(WebViewWindow&)> loaded;  // the page has loaded (again, after a reload)
  std::function<void(WebViewWindow&, int x, int y)> moved;
  std::function<void(WebViewWindow&, int width, int height)> resized;
  std::function<void(WebViewWindow&)> maximized;
  // The user asked to close the window; false keeps it open. Not run by destroy().
  std::function<bool(WebViewWindow&)> closing;
  // The window is gone, whatever the reason (closed by the user, destroy()). Runs once.
  std::function<void(WebViewWindow&)> closed;
};

class WebViewWindow {
 public:
  virtual ~WebViewWindow() = default;

  // Asks the host to run `script` in the page; callable from any thread. Never throws: a
  // window that is closed or not loaded drops the request.
  void evaluate_js(std::string_view script) noexcept;

  // Opens a dialog over the window and waits for the user's answer. Nothing: cancelled, or the
  // dialog could not be shown. Otherwise the chosen paths (one for folder and save dialogs).
  // Never throws.
  std::optional<std::vector<std::string>> create_file_dialog(const DialogRequest& request) noexcept;
  // How to name, for the player, a file that a dialog of `kind` gave: its path, or what a host
  // whose dialogs hand files over (a browser's download or upload) shows of it.
  std::string describe_dialog_file(DialogKind kind, const std::string& path) const noexcept;
  // The same, telling a dialog that could not be shown from a cancelled one. Never throws.
  DialogOutcome file_dialog(const DialogRequest& request) noexcept;

  // Window operations; each returns false when the host failed (the window may be gone).
  bool show() noexcept;
  bool hide() noexcept;
  bool restore() noexcept;  // out of a maximised or minimised state
  bool resize(int width, int height) noexcept;
  bool move(int x, int y) noexcept;
  bool destroy() noexcept;
  // The window's position and outer size now; nothing when they cannot be read.
  std::optional<WindowGeometry> geometry() noexcept;
  // Lets the window manager move the window with the pointer while its button stays down.
  // Nothing on success, else the failure's text.
  std::optional<std::string> start_native_drag() noexcept;

 protected:
  virtual void evaluate_js_impl(std::string_view script) = 0;
  // Nothing: cancelled. Throws with a French reason when the dialog cannot be shown.
  virtual std::optional<std::vector<std::string>> create_file_dialog_impl(
      const DialogRequest& request) = 0;
  virtual std::string describe_dialog_file_impl(DialogKind /*kind*/,
                                                const std::string& path) const {
    return path;
  }
  // Defaults for windows that are only a page channel (tests, the text bridge).
  virtual void show_impl() {}
  virtual void hide_impl() {}
  virtual void restore_impl() {}
  virtual void resize_impl(int /*width*/, int /*height*/) {}
  virtual void move_impl(int /*x*/, int /*y*/) {}
  virtual void destroy_impl() {}
  virtual std::optional<WindowGeometry> geometry_impl() { return std::nullopt; }
  virtual void start_native_drag_impl();  // throws: not offered
};

// The answer of a bridge call: a JSON value, or a failure that rejects the page's promise.
struct BridgeAnswer {
  bool ok = true;
  Json value;
  std::string error;
};

using BridgeHandler = std::function<BridgeAnswer(std::string_view method, const Json& args)>;

class WebViewHost {
 public:
  virtual ~WebViewHost() = default;

  // The controller's dispatcher; set once, before the first window is created.
  void set_bridge(BridgeHandler handler);

  // Creates a window from any thread and returns once it exists (its page may still be
  // loading). Throws std::runtime_error with a readable text when the host cannot.
  std::shared_ptr<WebViewWindow> create_window(const WindowOptions& options, WindowEvents events);

  // Runs the host's loop on the calling thread until the last window has closed or quit().
  void run();
  // Ends run() from any thread.
  void quit() noexcept;

  // "WebKitGTK 2.40", "navigateur": what the host is, for messages.
  std::string description() const { return description_impl(); }
  // True for the desktop host: real windows, a window manager, native dialogs.
  bool has_native_windows() const { return has_native_windows_impl(); }

 protected:
  const BridgeHandler& bridge() const { return bridge_; }

  virtual std::shared_ptr<WebViewWindow> create_window_impl(const WindowOptions& options,
                                                            WindowEvents events) = 0;
  virtual void run_impl() = 0;
  virtual void quit_impl() = 0;
  virtual std::string description_impl() const = 0;
  virtual bool has_native_windows_impl() const = 0;

 private:
  BridgeHandler bridge_;
};

}  // namespace quorix
