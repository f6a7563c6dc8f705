// Start-up to the main window shown: from the program's first step (the host opens the display)
// to the moment the control-panel page has loaded and the window is shown, on the desktop host
// with the real pages. The dependency check runs after that moment, so its pacing is not in the
// figure. One start per process (GTK starts once per process).
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/startup.h"
#include "platform/linux/gtk/gtk_host.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_gtk/desktop_session.h"

namespace quorix {
namespace {

using Steady = std::chrono::steady_clock;

// Forwards to the desktop host and notes when the main window's page has loaded.
class TimedHost final : public WebViewHost {
 public:
  explicit TimedHost(GtkHost& inner) : inner_(inner) {}
  std::optional<Steady::time_point> shown_at;

 protected:
  std::shared_ptr<WebViewWindow> create_window_impl(const WindowOptions& options,
                                                    WindowEvents events) override {
    inner_.set_bridge(bridge());
    events.loaded = [this, loaded = std::move(events.loaded)](WebViewWindow& window) {
      if (loaded) loaded(window);  // shows the window
      if (!shown_at) {
        shown_at = Steady::now();
        inner_.quit();
      }
    };
    return inner_.create_window(options, std::move(events));
  }
  void run_impl() override { inner_.run(); }
  void quit_impl() override { inner_.quit(); }
  std::string description_impl() const override { return inner_.description(); }
  bool has_native_windows_impl() const override { return true; }

 private:
  GtkHost& inner_;
};

}  // namespace
}  // namespace quorix

int main() {
  using namespace quorix;
  test::DesktopSession session;
  test::TempDir dir;
  SystemClock clock;
  const Steady::time_point start = Steady::now();
  std::string version;
  if (!GtkHost::usable(&version)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  GtkHost gtk(QUORIX_GUI_DIR);
  TimedHost host(gtk);
  ApiServices services;
  services.base_dir = dir.path();
  services.clock = &clock;
  services.start_daily_backup = false;
  StartupOptions options;
  options.components = runtime_components();
  options.clock = &clock;
  Startup startup(services, DesktopFacilities{&host}, options);
  startup._main_fast_path(WindowConfig{});
  if (!host.shown_at) {
    std::fprintf(stderr, "the window was never shown\n");
    return 1;
  }
  const double ms = std::chrono::duration<double, std::milli>(*host.shown_at - start).count();
  std::printf("start-up to the main window shown (WebKitGTK %s): %.1f ms\n", version.c_str(), ms);
  return 0;
}
