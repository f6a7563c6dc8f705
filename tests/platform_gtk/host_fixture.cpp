/*
 * Connects the GTK tests to one shared session and UI thread, and gives each test a fresh host.
 * Page scripts reach the bridge lambda in SetUp(), which answers them or stores their reports in
 * Reports; window events end up as text lines in a WindowLog. Both recorders are filled from the
 * host's side and read by the test through a mutex and a condition variable, so tests wait for an
 * event instead of sleeping.
 */
#include "tests/platform_gtk/host_fixture.h"

#include <chrono>

#include "support/event.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The session comes first because it sets the environment that GTK reads, such as DISPLAY,
    // before any host runs on the UI thread.
    session_ = std::make_unique<DesktopSession>();
    ui_ = std::make_unique<UiThread>();
  }
  void TearDown() override {
    ui_.reset();
    session_.reset();
  }
  UiThread& ui() { return *ui_; }

 private:
  std::unique_ptr<DesktopSession> session_;
  std::unique_ptr<UiThread> ui_;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership and
// deletes the object, so this pointer must not be deleted.
GtkEnvironment* const environment =
    static_cast<GtkEnvironment*>(::testing::AddGlobalTestEnvironment(new GtkEnvironment));

}  // namespace

UiThread& ui_thread() {
  return environment->ui();
}

void Reports::add(const Json& args) {
  {
    std::lock_guard lock(mutex_);
    reports_.push_back(args);
  }
  cv_.notify_all();
}

std::optional<Json> Reports::take(const std::string& kind, double timeout_s) {
  std::unique_lock lock(mutex_);
  std::optional<Json> found;
  // The predicate does the work: under the lock, it copies the first match out and erases it.
  // Returning at once keeps the erased iterator from being used again. Other kinds stay stored for
  // a later take(), and after a timeout the result is empty.
  cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] {
    for (auto it = reports_.begin(); it != reports_.end(); ++it) {
      if (it->is_array() && !it->empty() && (*it)[0] == kind) {
        found = *it;
        reports_.erase(it);
        return true;
      }
    }
    return false;
  });
  return found;
}

WindowEvents WindowLog::handlers(std::function<bool()> allow_closing) {
  WindowEvents events;
  // Each handler keeps the log alive. This needs a log already owned by a shared_ptr; otherwise
  // shared_from_this() throws.
  auto self = shared_from_this();
  events.loaded = [self](WebViewWindow&) { self->add("loaded"); };
  events.moved = [self](WebViewWindow&, int x, int y) {
    self->add("moved " + std::to_string(x) + " " + std::to_string(y));
  };
  events.resized = [self](WebViewWindow&, int w, int h) {
    self->add("resized " + std::to_string(w) + " " + std::to_string(h));
  };
  events.maximized = [self](WebViewWindow&) { self->add("maximized"); };
  events.closing = [self, allow_closing](WebViewWindow&) {
    self->add("closing");
    // Without a callback, closing is allowed.
    return allow_closing ? allow_closing() : true;
  };
  events.closed = [self](WebViewWindow&) { self->add("closed"); };
  return events;
}

void WindowLog::add(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  cv_.notify_all();
}

bool WindowLog::wait_for(const std::string& line, double timeout_s) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] {
    // Lines are never removed, so an event logged before the call counts too.
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  });
}

bool WindowLog::wait_for_count(const std::string& line, int times, double timeout_s) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                      [&] { return std::count(lines_.begin(), lines_.end(), line) >= times; });
}

int WindowLog::count(const std::string& line) {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
}

void GtkHostTest::SetUp() {
  runner_ = std::make_unique<HostRunner>(
      ui_thread(), data_file("platform_gtk/gui"),
      [this](std::string_view method, const Json& args) -> BridgeAnswer {
        if (method == "echo") ++echo_calls_;
        if (method == "echo") return {true, args.empty() ? Json() : args[0], ""};
        if (method == "noop") return {true, nullptr, ""};
        if (method == "fail") {
          const std::string what =
              !args.empty() && args[0].is_string() ? args[0].get<std::string>() : "";
          return {false, nullptr, "refusé : « " + what + " »"};
        }
        if (method == "report") {
          reports_.add(args);
          return {true, nullptr, ""};
        }
        // Thrown on purpose: a test expects this text to reach the page as the rejection.
        throw std::runtime_error("méthode inconnue : " + std::string(method));
      });
}

void GtkHostTest::TearDown() {
  runner_.reset();
}

void GtkHostTest::on_gtk(const std::function<void()>& work) {
  // Shared: set() may still be waking this thread when the wait returns.
  auto done = std::make_shared<Event>();
  // work is held by reference, as this call waits for it to finish.
  host().dispatch([&work, done] {
    work();
    done->set();
  });
  ASSERT_TRUE(done->wait_for_s(WAIT_S));
}

WindowOptions GtkHostTest::page_options() {
  WindowOptions options;
  options.title = "Test";
  options.page = "index.html";
  options.width = 320;
  options.height = 240;
  return options;
}

std::shared_ptr<WebViewWindow> GtkHostTest::open_loaded(const std::shared_ptr<WindowLog>& log,
                                                        WindowOptions options) {
  auto window = host().create_window(options, log->handlers());
  // An EXPECT, so the window is still returned after a failure; ASSERT cannot be used in a
  // function that returns a value.
  EXPECT_TRUE(log->wait_for("loaded")) << "the page did not load";
  return window;
}

}  // namespace quorix::test
