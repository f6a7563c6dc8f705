#pragma once
// A web-view host for tests: creates recording windows, keeps their options and handlers, and
// lets the test fire their events as the real host would.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/test/recording_window.h"
#include "platform/web_view.h"

namespace quorix {

class RecordingHostWindow final : public RecordingWindow {
 public:
  RecordingHostWindow(WindowOptions options, WindowEvents events)
      : options_(std::move(options)), events_(std::move(events)) {}

  const WindowOptions& options() const { return options_; }
  // Window operations in call order: "show", "hide", "restore", "resize 860x640",
  // "move 10,20", "destroy", "drag".
  std::vector<std::string> operations() const;
  bool destroyed() const;
  void set_geometry(std::optional<WindowGeometry> geometry);
  void set_drag_failure(std::optional<std::string> failure);

  // Fire the handlers, on the calling thread.
  void fire_loaded();
  void fire_moved(int x, int y);
  void fire_resized(int width, int height);
  bool fire_closing();  // the handler's answer (true without a handler)
  void fire_closed();   // once, as the host does

 protected:
  void show_impl() override { record("show"); }
  void hide_impl() override { record("hide"); }
  void restore_impl() override { record("restore"); }
  void resize_impl(int width, int height) override;
  void move_impl(int x, int y) override;
  // Closes the window as the host would: the closed handler runs (here at once).
  void destroy_impl() override;
  std::optional<WindowGeometry> geometry_impl() override;
  void start_native_drag_impl() override;

 private:
  void record(std::string operation);

  const WindowOptions options_;
  const WindowEvents events_;
  mutable std::mutex ops_mutex_;
  std::vector<std::string> operations_;
  std::optional<WindowGeometry> geometry_;
  std::optional<std::string> drag_failure_;
  bool destroyed_ = false;
  bool closed_fired_ = false;
};

class RecordingHost final : public WebViewHost {
 public:
  // Every window created so far, oldest first.
  std::vector<std::shared_ptr<RecordingHostWindow>> windows() const;
  std::shared_ptr<RecordingHostWindow> last_window() const;
  // The next creations fail with this text.
  void set_creation_failure(std::optional<std::string> failure);
  // Calls the bridge as a page would.
  BridgeAnswer call(std::string_view method, const Json& args) const {
    return bridge()(method, args);
  }
  bool quit_called() const;
  // What run() does: the test's own steps, as if events came while the loop runs.
  void set_run(std::function<void()> steps);

 protected:
  std::shared_ptr<WebViewWindow> create_window_impl(const WindowOptions& options,
                                                    WindowEvents events) override;
  void run_impl() override;
  void quit_impl() override;
  std::string description_impl() const override { return "hôte de test"; }
  bool has_native_windows_impl() const override { return true; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<RecordingHostWindow>> windows_;
  std::optional<std::string> failure_;
  bool quit_ = false;
  std::function<void()> run_;
};

}  // namespace quorix
