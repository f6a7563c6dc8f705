#pragma once
// One window of the desktop host: a GTK top-level window holding a WebKit web view that shows
// a page of the gui folder. Its widgets live on the GTK thread; its public methods may be
// called from any thread and hand their work to that thread.
//
// Scripts (pushes and bridge replies) run only in a loaded page: one asked for while the page
// is loading or reloading is dropped, and a reply goes only to the page load that made the
// call, so that a reloaded page never takes an old answer for one of its own calls.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/web_view.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _GtkCssProvider GtkCssProvider;

namespace quorix {

class UiDispatcher;
class GtkWebViewWindow;

// What a window needs of its host. Called on the GTK thread while the window's widgets exist
// (answer_bridge_call: on a bridge thread, which the host joins before it ends).
class GtkWindowHost {
 public:
  virtual void post_window_event(std::function<void()> event) = 0;
  virtual void post_bridge_call(std::function<void()> call) = 0;
  virtual BridgeAnswer answer_bridge_call(std::string_view method, const Json& args) = 0;
  virtual void window_destroyed(const std::shared_ptr<GtkWebViewWindow>& window) = 0;

 protected:
  ~GtkWindowHost() = default;
};

class GtkWebViewWindow final : public WebViewWindow,
                               public std::enable_shared_from_this<GtkWebViewWindow> {
 public:
  // GTK thread. Builds the widgets and starts loading `uri`; shown at once unless hidden.
  static std::shared_ptr<GtkWebViewWindow> create(GtkWindowHost& host,
                                                  std::shared_ptr<UiDispatcher> ui,
                                                  WebKitWebContext* context, const std::string& uri,
                                                  const WindowOptions& options,
                                                  WindowEvents events);
  ~GtkWebViewWindow() override;
  GtkWebViewWindow(const GtkWebViewWindow&) = delete;
  GtkWebViewWindow& operator=(const GtkWebViewWindow&) = delete;

  // GTK thread: destroys the widgets (`closed` follows); nothing when already gone.
  void destroy_now();
  // GTK thread: the top-level widget, null once destroyed.
  GtkWidget* widget() const { return window_; }

 protected:
  void evaluate_js_impl(std::string_view script) override;
  std::optional<std::vector<std::string>> create_file_dialog_impl(
      const DialogRequest& request) override;
  void show_impl() override;
  void hide_impl() override;
  void restore_impl() override;
  void resize_impl(int width, int height) override;
  void move_impl(int x, int y) override;
  void destroy_impl() override;
  std::optional<WindowGeometry> geometry_impl() override;
  void start_native_drag_impl() override;

 private:
  GtkWebViewWindow(GtkWindowHost& host, std::shared_ptr<UiDispatcher> ui,
                   const WindowOptions& options, WindowEvents events);

  void build(WebKitWebContext* context, const std::string& uri);
  void apply_background();
  // Runs `work` on the GTK thread with the widgets; throws when the window is gone.
  void with_widgets(const std::function<void()>& work);
  void post_event(std::function<void(GtkWebViewWindow&)> event);
  void evaluate_now(const std::string& script, std::optional<unsigned> page_generation);

  // Signal handlers (GTK thread).
  static int on_delete(GtkWidget* widget, void* event, void* data);
  static void on_destroy(GtkWidget* widget, void* data);
  static int on_configure(GtkWidget* widget, void* event, void* data);
  static int on_window_state(GtkWidget* widget, void* event, void* data);
  static void on_load_changed(WebKitWebView* view, int load_event, void* data);
  static int on_load_failed(WebKitWebView* view, int load_event, const char* uri, void* error,
                            void* data);
  static int on_decide_policy(WebKitWebView* view, void* decision, int type, void* data);
  static void on_web_process_terminated(WebKitWebView* view, int reason, void* data);
  static void on_script_message(WebKitUserContentManager* manager, void* result, void* data);

  void handle_destroyed();
  void handle_configure();
  void handle_script_message(const std::string& text);

  GtkWindowHost* host_;
  std::shared_ptr<UiDispatcher> ui_;
  const WindowOptions options_;
  const WindowEvents events_;

  // GTK thread only.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  bool loaded_ = false;
  bool load_failed_ = false;
  unsigned page_generation_ = 0;  // one more at each page load: replies go to their own page
  bool closing_pending_ = false;
  int crash_reloads_ = 0;
  std::optional<std::pair<int, int>> last_position_;
  std::optional<std::pair<int, int>> last_size_;
};

}  // namespace quorix
