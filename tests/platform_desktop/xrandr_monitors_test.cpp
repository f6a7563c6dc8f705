/*
 * Checks how a desktop scale is read from X resources text and from a GDK scale string, then how
 * monitors are listed on a real X server. The scale tests are plain string calls. The fixture
 * tests change the shared session's server with xrdb and xrandr, build an XrandrMonitors on its
 * display and compare the records it returns. As that server outlives each test, TearDown undoes
 * those changes.
 */
#include "platform/linux/desktop/xrandr_monitors.h"

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"
#include "tests/platform_desktop/desktop_session.h"

namespace quorix {
namespace {

using test::DesktopSession;

// The expected scale is the dpi divided by 96: 120 / 96 = 1.25, and 100 / 96 = 1.0416..., kept as
// 1.042. Zero, negative and non-numeric values give nothing rather than 1.0.
TEST(DesktopScale, FromTheResourcesText) {
  struct Case {
    const char* resources;
    std::optional<double> scale;
  };
  const Case cases[] = {
      {"Xft.dpi:\t120\n", 1.25},
      {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
      {"Xft.dpi: 100", 1.042},                 // rounded to three decimals
      {"Xft.dpi:\t96\nXft.dpi:\t192\n", 2.0},  // the last setting wins
      {"Xft.antialias:\t1\n", std::nullopt},
      {"Xft.dpi:\tabc\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpi:\t-96\n", std::nullopt},
      {"Xft.dpinot:\t120\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scale_from_resources(c.resources), c.scale) << c.resources;
  }
}

TEST(DesktopScale, FromGdkScale) {
  EXPECT_EQ(scale_from_gdk_scale("2"), 2.0);
  // The whole string must be a positive integer, so "2x" is not read as 2 nor "1.5" as 1.
  for (const char* bad : {"", "0", "-1", "2x", "1.5", "abc"}) {
    EXPECT_EQ(scale_from_gdk_scale(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(scale_from_gdk_scale(nullptr), std::nullopt);
}

class XrandrMonitorsTest : public ::testing::Test {
 protected:
  static DesktopSession& session() { return DesktopSession::get(); }
  // Runs after tests that defined no monitor too; the exit codes are ignored, so a failed deletion
  // does not fail the test.
  void TearDown() override {
    session().x_server().run({"xrdb", "-remove"});
    session().x_server().run({"xrandr", "--delmonitor", "LEFT"});
    session().x_server().run({"xrandr", "--delmonitor", "RIGHT"});
  }
  void merge_resources(const std::string& text) {
    test::TempDir dir;
    test::write_text(dir / "resources", text);
    // With -nocpp, xrdb takes the text as it is, without running a C preprocessor. The folder can
    // go on return because run() has already given the exit code.
    ASSERT_EQ(session().x_server().run({"xrdb", "-nocpp", "-merge", (dir / "resources").string()}),
              0);
  }
};

TEST_F(XrandrMonitorsTest, OneScreenIsOneMonitorAtTheOrigin) {
  XrandrMonitors monitors(session().display());
  const std::vector<MonitorRecord> records = monitors.monitors();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].x, 0);
  EXPECT_EQ(records[0].y, 0);
  EXPECT_EQ(records[0].width, 640);
  EXPECT_EQ(records[0].height, 480);
  EXPECT_EQ(records[0].scale, 1.0);

  const std::optional<ScreenBounds> bounds = monitors.virtual_screen_bounds();
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->x, 0);
  EXPECT_EQ(bounds->y, 0);
  EXPECT_EQ(bounds->width, 640);
  EXPECT_EQ(bounds->height, 480);
}

// One XrandrMonitors serves both queries, so a scale cached at construction would fail the second
// check.
TEST_F(XrandrMonitorsTest, ScaleFollowsTheDesktopDpiAtEachQuery) {
  XrandrMonitors monitors(session().display());
  merge_resources("Xft.dpi: 120\n");
  std::vector<MonitorRecord> records = monitors.monitors();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].scale, 1.25);

  merge_resources("Xft.dpi: 96\n");
  records = monitors.monitors();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].scale, 1.0);
}

TEST_F(XrandrMonitorsTest, MonitorsDefinedOverTheScreenAreListed) {
  // The geometry reads width/mm x height/mm + x + y: 400 by 480 pixels at the origin. "none" ties
  // the monitor to no output.
  ASSERT_EQ(
      session().x_server().run({"xrandr", "--setmonitor", "LEFT", "400/100x480/100+0+0", "none"}),
      0);
  ASSERT_EQ(session().x_server().run(
                {"xrandr", "--setmonitor", "RIGHT", "240/60x300/75+400+100", "none"}),
            0);
  XrandrMonitors monitors(session().display());
  const std::vector<MonitorRecord> records = monitors.monitors();
  // Searches the records, so neither their order nor extra entries matter.
  const auto has = [&records](int x, int y, int width, int height) {
    for (const MonitorRecord& record : records) {
      if (record.x == x && record.y == y && record.width == width && record.height == height) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(has(0, 0, 400, 480));
  EXPECT_TRUE(has(400, 100, 240, 300));
}

TEST(XrandrMonitorsNoDisplay, NothingWithoutADisplay) {
  XrandrMonitors monitors(":987");
  EXPECT_TRUE(monitors.monitors().empty());
  EXPECT_FALSE(monitors.virtual_screen_bounds());
}

}  // namespace
}  // namespace quorix
