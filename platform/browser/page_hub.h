#pragma once
// The pages a browser has open and the windows that own them. A window is created for a page
// ("index.html"); every event stream the browser opens for that page belongs to it: its
// pushes go to all of them, each new one is a page load, and its dialogs are shown in them.
// Streams that open before their window exists wait for it.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/dialog_broker.h"
#include "platform/browser/sse_stream.h"
#include "platform/web_view.h"
#include "support/task_pool.h"

namespace quorix::browser {

class PageHub;

class LoopbackWindow final : public WebViewWindow {
 public:
  LoopbackWindow(std::weak_ptr<PageHub> hub, WindowOptions options, WindowEvents events);

  const std::string& page() const { return options_.page; }
  // Run the window's handlers; a handler's exception stays here.
  void fire_loaded() noexcept;
  void fire_closed() noexcept;  // once

 protected:
  void evaluate_js_impl(std::string_view script) override;
  std::optional<std::vector<std::string>> create_file_dialog_impl(
      const DialogRequest& request) override;
  // The files of open and save dialogs are the host's own copies: the player knows them by
  // the name in the browser, never by their place in the host's temporary folder.
  std::string describe_dialog_file_impl(DialogKind kind, const std::string& path) const override;
  void show_impl() override { require_open(); }
  void hide_impl() override { require_open(); }
  void restore_impl() override { require_open(); }
  void resize_impl(int, int) override { require_open(); }
  void move_impl(int, int) override { require_open(); }
  void destroy_impl() override;
  std::optional<WindowGeometry> geometry_impl() override;
  void start_native_drag_impl() override;

 private:
  void require_open() const;

  const std::weak_ptr<PageHub> hub_;
  const WindowOptions options_;
  const WindowEvents events_;
  std::atomic<bool> closed_fired_{false};

  friend class PageHub;
  std::atomic<bool> destroyed_{false};
};

class PageHub : public std::enable_shared_from_this<PageHub> {
 public:
  PageHub(std::filesystem::path temp_dir, Clock& clock, double keep_files_s,
          double dialog_timeout_s);

  // Registers a window for its page and adopts the streams already open for it (their
  // `loaded` runs on the host's event thread). Throws std::runtime_error when another window
  // shows the page.
  void add_window(const std::shared_ptr<LoopbackWindow>& window);
  // Ends the window's streams with the closing event, then runs `closed`. False when it was
  // not (any more) the page's window.
  bool destroy_window(LoopbackWindow& window);

  // A stream opened for `page`; the window that owns the page, if any (the caller runs its
  // `loaded` once the stream is registered).
  std::shared_ptr<LoopbackWindow> attach_stream(const std::string& page,
                                                const std::shared_ptr<SseStream>& stream);
  // The stream ended. When it was the page's last, the page's dialogs are cancelled: nobody
  // is left to answer them.
  void detach_stream(const std::string& page, const std::shared_ptr<SseStream>& stream);

  void push(const LoopbackWindow& window, std::string_view script);
  std::optional<std::vector<std::string>> run_dialog(const LoopbackWindow& window,
                                                     const DialogRequest& request);

  DialogBroker& broker() { return broker_; }

  // Ends every stream and dialog and refuses new ones; runs the events already queued.
  void stop();

 private:
  struct Page {
    std::shared_ptr<LoopbackWindow> window;
    std::vector<std::shared_ptr<SseStream>> streams;
  };

  const double dialog_timeout_s_;
  DialogBroker broker_;
  std::mutex mutex_;
  std::map<std::string, Page> pages_;
  bool stopped_ = false;
  // The windows' events, on one thread so that they keep their order. Last: its thread may use
  // everything above.
  TaskPool events_{1};
};

}  // namespace quorix::browser
