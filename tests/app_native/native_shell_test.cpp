// The program's normal start-up on the desktop host with the real pages: the window shows the
// control panel, pushes reach it, its calls reach the controller and come back, and the overlay
// window opens.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/error_log.h"
#include "app/startup.h"
#include "platform/linux/desktop/cairo_image_layer.h"
#include "platform/linux/gtk/gtk_host.h"
#include "platform/linux/gtk/gtk_tray.h"
#include "support/json_file.h"
#include "tests/common/eventually.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_gtk/desktop_session.h"

namespace quorix::test {
namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(NativeShellTest, PanelOverlayAndBridgeOnTheDesktopHost) {
  DesktopSession session;
  TempDir dir;
  write_text(dir / "overlay_config.json", R"({"enabled": false})");
  SystemClock clock;
  ErrorLog error_log(dir / ERROR_LOG_FILE_NAME, clock);
  error_log.open();

  std::string version;
  ASSERT_TRUE(GtkHost::usable(&version));
  EXPECT_TRUE(parse_major_minor(version));
  GtkHost host(QUORIX_GUI_DIR);
  GtkTray tray([&host](std::function<void()> fn) { host.dispatch(std::move(fn)); });
  CairoImageLayer images;

  ApiServices services;
  services.base_dir = dir.path();
  services.clock = &clock;
  services.error_log = &error_log;
  services.start_speech_worker = false;
  services.start_daily_backup = false;
  StartupOptions options;
  options.components = runtime_components();
  // One component that cannot be installed: the check ends with an error line, which the page
  // shows and hands back through its bridge.
  options.components[6].test = [] { return false; };
  options.clock = &clock;
  std::ostringstream err;
  options.err = &err;
  Startup startup(services, DesktopFacilities{&host, nullptr, &tray, &images}, options);

  // Runs on the GTK thread, inside the loop, where the start-up's objects are settled.
  auto on_ui = [&host](std::function<Json()> work) {
    auto done = std::make_shared<std::promise<Json>>();
    std::future<Json> answer = done->get_future();
    host.dispatch([work, done] { done->set_value(work()); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return Json();
    return answer.get();
  };

  std::thread driver([&] {
    const auto log = [&] { return file_text(dir / "erreurs.log"); };
    // The check's failure line, pushed to the page and given back by it.
    EXPECT_TRUE(within_s(60, [&] {
      return log().find("Certaines dépendances n'ont pas pu être installées") != std::string::npos;
    })) << log();
    // A call from the page, answered by the controller, read by the page, which calls again.
    const std::string probe =
        "quorix.api.test_phrase('scanner').then(r => quorix.api.log_error('aller-retour ' + "
        "r.route + ' ' + r.keys))";
    on_ui([&] {
      startup.main_window()->evaluate_js(probe);
      return Json();
    });
    EXPECT_TRUE(
        within_s(20, [&] { return log().find("aller-retour command v") != std::string::npos; }));
    // The overlay window opens and its page loads.
    on_ui([&] { return startup.api()->overlay().set_enabled(true); });
    EXPECT_TRUE(within_s(20, [&] {
      return on_ui([&] { return startup.api()->overlay().get_state(); })["shown"] == true;
    }));
    EXPECT_EQ(read_json_file(dir / "overlay_config.json")["enabled"], true);
    // The window is shown with its title; the tray's quit entry ends the loop.
    on_ui([&] {
      startup.quit();
      return Json();
    });
  });
  EXPECT_EQ(startup._main_fast_path(WindowConfig{}), 0);
  driver.join();
  // Closed with the program: the overlay comes back at the next start.
  EXPECT_EQ(read_json_file(dir / "overlay_config.json")["enabled"], true);
  EXPECT_TRUE(std::filesystem::exists(dir / "window_config.json"));
}

}  // namespace
}  // namespace quorix::test
