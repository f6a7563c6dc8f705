#pragma once
// The desktop web-view host: GTK 3 windows holding WebKitGTK web views.
//
// The thread that constructs the host becomes the GTK thread: run() must be called there, and
// the host must be destroyed there. Window events run in order on one event thread of the
// host; bridge calls run on a few bridge threads; neither holds up the GTK thread.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/gtk/gtk_window.h"
#include "platform/web_view.h"
#include "support/task_pool.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace quorix {

class UiDispatcher;

class GtkHost final : public WebViewHost, private GtkWindowHost {
 public:
  // Bridge calls that may run at once; more wait their turn.
  static constexpr std::size_t MAX_BRIDGE_THREADS = 8;

  // Opens the display; throws std::runtime_error when GTK cannot, or when `gui_dir` is not a
  // folder.
  explicit GtkHost(std::filesystem::path gui_dir);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  // Whether GTK can open the display (it initialises GTK on the calling thread, which must be
  // the one that will run the host), and the WebKitGTK version "2.40".
  static bool usable(std::string* version_out);

  // Runs `work` on the GTK thread, later, in the order of the calls; dropped once the loop
  // has ended.
  void dispatch(std::function<void()> work);
  bool on_ui_thread() const;

 protected:
  std::shared_ptr<WebViewWindow> create_window_impl(const WindowOptions& options,
                                                    WindowEvents events) override;
  void run_impl() override;
  void quit_impl() override;
  std::string description_impl() const override;
  bool has_native_windows_impl() const override { return true; }

 private:
  void post_window_event(std::function<void()> event) override;
  void post_bridge_call(std::function<void()> call) override;
  BridgeAnswer answer_bridge_call(std::string_view method, const Json& args) override;
  void window_destroyed(const std::shared_ptr<GtkWebViewWindow>& window) override;

  static void serve_gui_file(WebKitURISchemeRequest* request, void* data);
  void destroy_all_windows();
  void finish();

  std::filesystem::path gui_dir_;
  std::shared_ptr<UiDispatcher> ui_;
  WebKitWebContext* context_ = nullptr;
  TaskPool events_{1};
  TaskPool bridge_calls_{MAX_BRIDGE_THREADS};
  std::atomic<bool> quit_requested_{false};
  // GTK thread only.
  std::vector<std::shared_ptr<GtkWebViewWindow>> windows_;
  bool running_ = false;
  bool finished_ = false;
};

}  // namespace quorix
