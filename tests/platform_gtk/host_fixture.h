#pragma once
// The fixture of the desktop host's tests: a host running on the UI thread with a bridge that
// answers "echo", "fail" and "report", and recorders for what pages and windows report.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/platform_gtk/desktop_session.h"

namespace quorix::test {

// The session of the whole test program (set up by the test environment).
UiThread& ui_thread();

// How long a test waits for something that should happen well before.
inline constexpr double WAIT_S = 30.0;

// What pages sent through "report": each report is the call's arguments.
class Reports {
 public:
  void add(const Json& args);
  // The first report whose first argument is `kind`, taken out; nothing after `timeout_s`.
  std::optional<Json> take(const std::string& kind, double timeout_s = WAIT_S);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Json> reports_;
};

// What a window's handlers saw, as lines "loaded", "moved 10 20", "resized 300 200",
// "closing", "closed".
// Shared with the handlers, which may run after the test body (the host closes its windows
// when it ends).
class WindowLog : public std::enable_shared_from_this<WindowLog> {
 public:
  WindowEvents handlers(std::function<bool()> allow_closing = nullptr);
  // Waits until a line equal to `line` is there; false after `timeout_s`.
  bool wait_for(const std::string& line, double timeout_s = WAIT_S);
  // Waits until `line` is there `times` times.
  bool wait_for_count(const std::string& line, int times, double timeout_s = WAIT_S);
  int count(const std::string& line);
  void add(const std::string& line);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

class GtkHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  GtkHost& host() { return runner_->host(); }
  // Runs `work` on the GTK thread and waits for it.
  void on_gtk(const std::function<void()>& work);
  // A window of the fixture page, default options otherwise small.
  static WindowOptions page_options();
  std::shared_ptr<WebViewWindow> open_loaded(const std::shared_ptr<WindowLog>& log,
                                             WindowOptions options);

  Reports reports_;
  std::atomic<int> echo_calls_{0};
  std::unique_ptr<HostRunner> runner_;
};

}  // namespace quorix::test
