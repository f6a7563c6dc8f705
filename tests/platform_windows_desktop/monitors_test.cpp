// The displays as Wine gives them from the stage's X screen, and the scale rule of the DPI
// query (real scaling needs a real Windows: docs/windows.md's manual list).
#include "platform/windows/win32_monitors.h"

#include <gtest/gtest.h>

#include "tests/platform_windows_desktop/wine_display.h"

namespace quorix {
namespace {

TEST(Win32MonitorsTest, ListsTheXScreenAsTheOnlyDisplayAndTheVirtualScreenAroundIt) {
  QUORIX_REQUIRE_WINE_SCREEN(screen);
  Win32Monitors monitors;
  const std::vector<MonitorRecord> records = monitors.monitors();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].x, 0);
  EXPECT_EQ(records[0].y, 0);
  EXPECT_EQ(records[0].width, screen->width);
  EXPECT_EQ(records[0].height, screen->height);
  // Wine answers the DPI query with 96 for every display.
  EXPECT_DOUBLE_EQ(records[0].scale, 1.0);

  const std::optional<ScreenBounds> bounds = monitors.virtual_screen_bounds();
  ASSERT_TRUE(bounds.has_value());
  EXPECT_EQ(bounds->x, 0);
  EXPECT_EQ(bounds->y, 0);
  EXPECT_EQ(bounds->width, screen->width);
  EXPECT_EQ(bounds->height, screen->height);
}

TEST(Win32MonitorsTest, ScaleIsTheHorizontalDpiOver96OnlyWhenTheQuerySucceeded) {
  struct Case {
    long result;
    unsigned dpi;
    double scale;
  };
  const long failed = static_cast<long>(0x80070057);  // E_INVALIDARG
  for (const Case& c : {Case{0, 96, 1.0}, Case{0, 120, 1.25}, Case{0, 144, 1.5}, Case{0, 192, 2.0},
                        Case{0, 0, 1.0}, Case{failed, 144, 1.0}, Case{1, 120, 1.0}}) {
    EXPECT_DOUBLE_EQ(scale_from_monitor_dpi(c.result, c.dpi), c.scale)
        << "result " << c.result << ", dpi " << c.dpi;
  }
}

}  // namespace
}  // namespace quorix
