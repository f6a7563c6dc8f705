// The overlay service on its own, with a recording host: the page is told what its host says
// of listening, and once the service is stopped a window's late events change nothing.
#include "app/overlay_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/test/recording_host.h"
#include "support/json_file.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

TEST(OverlayServiceTest, AfterStopAWindowsLateEventsNeitherSaveNorSwitchOff) {
  TempDir dir;
  FakeClock clock;
  RecordingHost host;
  std::atomic<bool> listening{true};
  std::vector<std::string> journal;
  OverlayService overlay(
      dir.path(), clock, nullptr,
      OverlayHost{
          .log = [&](std::string_view text, std::string_view) { journal.emplace_back(text); },
          .web_view_host = [&]() -> WebViewHost* { return &host; },
          .listening = [&] { return listening.load(); },
      });
  overlay.start();
  overlay.set_enabled(true);
  auto window = host.last_window();
  ASSERT_TRUE(window);
  window->fire_loaded();
  EXPECT_EQ(window->calls_of("overlaySetListening"),
            (std::vector<std::string>{"overlaySetListening(true)"}));
  window->fire_moved(40, 50);
  const Json before = read_json_file(dir / "overlay_config.json");
  EXPECT_EQ(before, (Json{{"enabled", true}, {"x", 40}, {"y", 50}}));

  overlay.stop();
  window->fire_moved(300, 400);
  window->fire_closed();
  EXPECT_EQ(read_json_file(dir / "overlay_config.json"), before);
  EXPECT_EQ(overlay.get_state()["enabled"], true);
  EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace quorix::test
