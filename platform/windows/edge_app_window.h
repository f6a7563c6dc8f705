#pragma once
// The main window on Windows: the loopback host's panel shown by Microsoft Edge in its app mode
// (`msedge.exe --app=<address> --user-data-dir=<folder>`), a window without tabs or address bar
// that belongs to another program. This host wraps the loopback host: the pages, the bridge,
// the pushes and the dialogs stay the loopback host's; what it adds is the native window around
// the panel's page.
//
// Edge is started in a job object of ours, so that its child processes are known (and end with
// the program). Its window is looked for among the top-level windows of those processes by
// title (the page's <title>, which Edge shows); when the started process has handed the address
// over to an Edge already running on the same profile folder and ended, by title alone, among
// the windows that came after the start (another copy of this program shows the same title).
// Once found, the window gets the saved geometry (SetWindowPos) and WinEvent hooks of its process
// report its moves, resizes, maximising and destruction. Edge's window cannot be kept open from
// here: when the player closes it, the closing handler runs after the fact with the last
// geometry seen; a closing that is refused (the tray keeps the program) leaves the page served
// and a later show() starts Edge again.
//
// Other pages (the overlay) are created on the wrapped host as they are.
//
// Threads: each Edge window has a watcher thread of its own, with the message loop that the
// out-of-context WinEvent hooks need; the window's events run there. The window's methods may be
// called from any thread (also from its handlers).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/web_view.h"

namespace quorix::windows {

inline constexpr double EDGE_WINDOW_WAIT_S = 30.0;
inline constexpr double EDGE_WATCH_TICK_S = 0.1;
// How long destroy() lets Edge close its window before the job ends its processes.
inline constexpr double EDGE_CLOSE_WAIT_S = 3.0;

struct EdgeAppOptions {
  std::filesystem::path executable;     // msedge.exe (or a stand-in taking its arguments)
  std::filesystem::path user_data_dir;  // Edge's profile folder of this program
  std::string address;                  // the panel's address
  std::string window_title;             // the page's <title>, as Edge shows it
  std::vector<std::string> pages = {"index.html"};  // the pages shown in Edge
  double window_wait_s = EDGE_WINDOW_WAIT_S;
  // The factor the window's move() multiplies its coordinates by (the primary display's scale):
  // the main window's correction divides the saved position by it first. Empty: 1.0.
  std::function<double()> move_scale;
  // Edge could not be started, or showed no window in time: the reason, in French. Runs on the
  // watcher thread (or the caller's, when the start fails at once); the page stays served.
  std::function<void(const std::string& reason)> on_unavailable;
};

// The <title> of an HTML text as a browser shows it: entities of the five XML kinds and numeric
// ones decoded, white space runs made one space, trimmed. Empty without a title.
std::string html_title(const std::string& html);
// The same for a file; empty when it cannot be read.
std::string html_file_title(const std::filesystem::path& file);

class EdgeAppHost final : public WebViewHost {
 public:
  // `inner` must outlive this host; it serves the pages and runs the loop.
  EdgeAppHost(WebViewHost& inner, EdgeAppOptions options);
  ~EdgeAppHost() override;
  EdgeAppHost(const EdgeAppHost&) = delete;
  EdgeAppHost& operator=(const EdgeAppHost&) = delete;

  // The top-level window showing the page now (0 while none is known), for tests.
  static std::uintptr_t native_handle_for_tests(WebViewWindow& window);

 protected:
  std::shared_ptr<WebViewWindow> create_window_impl(const WindowOptions& options,
                                                    WindowEvents events) override;
  void run_impl() override;
  void quit_impl() override;
  std::string description_impl() const override { return "Microsoft Edge (mode application)"; }
  // The dialogs are the page's, as in a browser.
  bool has_native_windows_impl() const override { return false; }

 private:
  void window_ended();

  WebViewHost& inner_;
  const EdgeAppOptions options_;
  std::mutex mutex_;
  int open_windows_ = 0;  // Edge windows not closed for good, under mutex_
};

}  // namespace quorix::windows
